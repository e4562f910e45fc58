#include "onair/OnAirWindow.h"

#include "onair/OnAirModel.h"
#include "onair/OnAirWatcher.h"
#include "onair/WorkedLog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The rows of members needed, or all of them.
class NeededFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setNeededOnly(bool on)
    {
        m_on = on;
        invalidateRowsFilter();
    }
    void statesChanged()
    {
        if (m_on)
            invalidateRowsFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &) const override
    {
        return !m_on || static_cast<const OnAirModel *>(sourceModel())->needed(row);
    }

private:
    bool m_on = false;
};

} // namespace

OnAirWindow::OnAirWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("OnAirWindow"));
    setWindowTitle(QStringLiteral("Members on the Air"));

    auto *layout = new QVBoxLayout(this);
    lblUdp = new QLabel(this);
    lblUdp->setObjectName(QStringLiteral("lblUdp"));
    lblCluster = new QLabel(this);
    lblCluster->setObjectName(QStringLiteral("lblCluster"));
    lblLog = new QLabel(this);
    lblLog->setObjectName(QStringLiteral("lblLog"));
    lblLog->hide();
    for (QLabel *label : {lblUdp, lblCluster, lblLog}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }

    cbShow = new QComboBox(this);
    cbShow->setObjectName(QStringLiteral("cbShow"));
    cbShow->addItems({QStringLiteral("all members"), QStringLiteral("needed only")});
    auto *show = new QLabel(QStringLiteral("S&how:"), this);
    show->setBuddy(cbShow);
    auto *showLine = new QHBoxLayout;
    showLine->addWidget(show);
    showLine->addWidget(cbShow);
    showLine->addStretch();
    layout->addLayout(showLine);

    model = new OnAirModel(this);
    m_shown = new NeededFilter(this);
    m_shown->setSourceModel(model);
    tblHeard = new QTableView(this);
    tblHeard->setObjectName(QStringLiteral("tblHeard"));
    tblHeard->setAccessibleName(QStringLiteral("Members heard"));
    tblHeard->setAccessibleDescription(QStringLiteral("Newest first; double click a row to show the member"));
    tblHeard->setModel(m_shown);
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
                   {OnAirModel::Needed, "new on this band"},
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
            emit memberChosen(model->hit(m_shown->mapToSource(index).row()).zelmar);
    });

    chkKeepWatching = new QCheckBox(QStringLiteral("Keep watching when this window is closed"), this);
    chkKeepWatching->setObjectName(QStringLiteral("chkKeepWatching"));
    layout->addWidget(chkKeepWatching);
    connect(chkKeepWatching, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.keepWatching = on;
        emit keepWatchingChanged(on);
    });

    m_worked = new WorkedLog(this);
    model->setWorkedLog(m_worked);
    connect(m_worked, &WorkedLog::changed, this, [this] {
        // A member worked while heard shows so at once.
        model->refreshStates();
        static_cast<NeededFilter *>(m_shown)->statesChanged();
    });
    connect(m_worked, &WorkedLog::stateChanged, this, &OnAirWindow::showStates);
    connect(cbShow, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_settings.neededOnly = index == 1;
        showNeededOnly(m_settings.neededOnly);
        emit neededOnlyChanged(m_settings.neededOnly);
    });

    m_watcher = new OnAirWatcher(this);
    m_watcher->setWorkedLog(m_worked);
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
    m_watcher->setWorkedLog(nullptr);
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
    m_worked->setRoster(m_roster);
}

void OnAirWindow::showNeededOnly(bool on)
{
    static_cast<NeededFilter *>(m_shown)->setNeededOnly(on);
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
    m_watcher->setWorkedColors(settings.bandBackground, settings.bandForeground, settings.workedBackground,
                               settings.workedForeground);
    const WsjtxColor colors[3][2] = {{settings.highlightBackground, settings.highlightForeground},
                                     {settings.bandBackground, settings.bandForeground},
                                     {settings.workedBackground, settings.workedForeground}};
    model->setStateColors(colors);
    model->setNeeded({settings.neededMember, settings.neededBand, settings.neededYear});
    {
        const QSignalBlocker quiet(cbShow);
        cbShow->setCurrentIndex(settings.neededOnly ? 1 : 0);
    }
    showNeededOnly(settings.neededOnly);
    m_worked->setRoster(m_roster);
    m_worked->setPath(settings.logPath);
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
    const QString log = m_worked->stateText();
    lblLog->setVisible(!log.isEmpty());
    lblLog->setText(QStringLiteral("Log: %1").arg(log));
    lblCluster->setText(QStringLiteral("Cluster: %1")
                            .arg(cluster.isEmpty() ? (m_settings.clusterHost.isEmpty() ? QStringLiteral("none set")
                                                                                       : QStringLiteral("not watching"))
                                                   : cluster));
}

void OnAirWindow::takeHits(const QList<OnAirHit> &hits)
{
    const QList<OnAirHit> added = model->addHits(hits);
    // The newest member heard, or the newest needed one when only those are announced.
    for (auto it = added.crbegin(); it != added.crend(); ++it)
        if (!m_settings.announceNeededOnly || model->needed(*it)) {
            announce(*it);
            break;
        }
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
