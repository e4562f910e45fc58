#include "onair/OnAirWindow.h"

#include "onair/OnAirModel.h"
#include "onair/OnAirWatcher.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

OnAirWindow::OnAirWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("OnAirWindow"));
    setWindowTitle(QStringLiteral("Members on the Air"));

    auto *layout = new QVBoxLayout(this);
    lblUdp = new QLabel(this);
    lblUdp->setObjectName(QStringLiteral("lblUdp"));
    lblCluster = new QLabel(this);
    lblCluster->setObjectName(QStringLiteral("lblCluster"));
    for (QLabel *label : {lblUdp, lblCluster}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }

    model = new OnAirModel(this);
    tblHeard = new QTableView(this);
    tblHeard->setObjectName(QStringLiteral("tblHeard"));
    tblHeard->setAccessibleName(QStringLiteral("Members heard"));
    tblHeard->setAccessibleDescription(QStringLiteral("Newest first; double click a row to show the member"));
    tblHeard->setModel(model);
    tblHeard->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblHeard->setSelectionMode(QAbstractItemView::SingleSelection);
    tblHeard->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblHeard->verticalHeader()->hide();
    tblHeard->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    // Columns as wide as their longest usual text in the window's font; the
    // source (spotter and cluster) takes what is left.
    QHeaderView *header = tblHeard->horizontalHeader();
    header->setStretchLastSection(false);
    const struct
    {
        OnAirModel::Column column;
        const char *sample;
    } samples[] = {{OnAirModel::Time, "00:00:00"}, {OnAirModel::Callsign, "VE3ABC/QRP"},
                   {OnAirModel::Member, "1000000"}, {OnAirModel::Name, "Moira D'Angelo-Smith"},
                   {OnAirModel::Band, "70cm"},      {OnAirModel::Mode, "MFSK"},
                   {OnAirModel::Frequency, "144174.000"}, {OnAirModel::Snr, "-24"},
                   {OnAirModel::Count, "9999"}};
    const QFontMetrics metrics = tblHeard->fontMetrics();
    const int padding = 2 * metrics.averageCharWidth();
    int width = 0;
    for (const auto &s : samples) {
        const int w = std::max(header->sectionSizeHint(s.column),
                               metrics.horizontalAdvance(QString::fromLatin1(s.sample)) + padding);
        tblHeard->setColumnWidth(s.column, w);
        width += w;
    }
    header->setSectionResizeMode(OnAirModel::Source, QHeaderView::Stretch);
    width += metrics.horizontalAdvance(QStringLiteral("VE6WZ-# via dxc.example.org:7300")) + padding;
    // The table's frame, the scroll bar and the window's margins.
    resize(std::max(820, width + 2 * tblHeard->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                             + layout->contentsMargins().left() + layout->contentsMargins().right()),
           420);
    layout->addWidget(tblHeard, 1);
    connect(tblHeard, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit memberChosen(model->hit(index.row()).zelmar);
    });

    chkKeepWatching = new QCheckBox(QStringLiteral("Keep watching when this window is closed"), this);
    chkKeepWatching->setObjectName(QStringLiteral("chkKeepWatching"));
    layout->addWidget(chkKeepWatching);
    connect(chkKeepWatching, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.keepWatching = on;
        emit keepWatchingChanged(on);
    });

    m_watcher = new OnAirWatcher(this);
    connect(m_watcher, &OnAirWatcher::hitsArrived, this, &OnAirWindow::takeHits);
    connect(m_watcher, &OnAirWatcher::stateChanged, this, &OnAirWindow::showStates);
    // The decode count of the last 15 minutes also falls while nothing comes.
    auto *refresh = new QTimer(this);
    refresh->setInterval(5000);
    connect(refresh, &QTimer::timeout, this, &OnAirWindow::showStates);
    refresh->start();
    showStates();
}

OnAirWindow::~OnAirWindow()
{
    m_watcher->stop();
}

void OnAirWindow::startWatching(std::shared_ptr<const MemberRoster> roster, const OnAirSettings &settings)
{
    m_roster = std::move(roster);
    applySettings(settings);
}

void OnAirWindow::setRoster(std::shared_ptr<const MemberRoster> roster)
{
    m_roster = std::move(roster);
    m_watcher->setRoster(m_roster);
}

void OnAirWindow::applySettings(const OnAirSettings &settings)
{
    m_settings = settings;
    {
        const QSignalBlocker quiet(chkKeepWatching);
        chkKeepWatching->setChecked(settings.keepWatching);
    }
    m_watcher->stop();
    m_watcher->setRoster(m_roster);
    m_watcher->setHighlight(settings.highlight, settings.highlightBackground, settings.highlightForeground);
    QString error;
    const QHostAddress group = settings.udpGroup.isEmpty() ? QHostAddress() : QHostAddress(settings.udpGroup);
    m_watcher->startUdp(QHostAddress(settings.udpAddress), settings.udpPort, group, &error);
    if (!settings.clusterHost.isEmpty())
        m_watcher->startCluster(settings.clusterHost, settings.clusterPort, settings.clusterLogin);
    showStates();
    if (!error.isEmpty())
        lblUdp->setText(QStringLiteral("Decodes: %1").arg(error));
}

void OnAirWindow::stopWatching()
{
    m_watcher->stop();
    showStates();
}

bool OnAirWindow::watching() const
{
    return m_watcher->running();
}

void OnAirWindow::showStates()
{
    const QString udp = m_watcher->stateText(OnAirWatcher::Udp);
    const QString cluster = m_watcher->stateText(OnAirWatcher::Cluster);
    if (!udp.isEmpty() || !m_watcher->running())
        lblUdp->setText(QStringLiteral("Decodes: %1").arg(udp.isEmpty() ? QStringLiteral("not watching") : udp));
    lblCluster->setText(QStringLiteral("Cluster: %1")
                            .arg(cluster.isEmpty() ? (m_settings.clusterHost.isEmpty() ? QStringLiteral("none set")
                                                                                       : QStringLiteral("not watching"))
                                                   : cluster));
}

void OnAirWindow::takeHits(const QList<OnAirHit> &hits)
{
    const QList<OnAirHit> added = model->addHits(hits);
    if (!added.isEmpty())
        announce(added.last());
}

void OnAirWindow::announce(const OnAirHit &hit)
{
    if (m_settings.sound)
        QApplication::beep();
    if (m_settings.notify && QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!m_tray) {
            m_tray = new QSystemTrayIcon(QApplication::windowIcon(), this);
            m_tray->setToolTip(windowTitle());
        }
        m_tray->show();
        m_tray->showMessage(QStringLiteral("Member on the air"),
                            QStringLiteral("%1 (%2) %3 %4").arg(hit.call, hit.name, hit.band, hit.mode).simplified());
    }
}

void OnAirWindow::closeEvent(QCloseEvent *event)
{
    if (!chkKeepWatching->isChecked())
        stopWatching();
    event->accept();
}
