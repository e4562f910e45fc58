/*
 * Shows the members heard in a table, sorted and filtered by OnAirSortModel over OnAirModel, and
 * fed by an OnAirWatcher that the window owns along with a WorkedLog and an Announcer. Each batch
 * reaches takeHits. While the window is visible and the pointer is over the table or a row is
 * selected, hits wait in m_waiting with a count shown in lblWaiting. showWaiting lets them in on
 * F5, on leaving the table, on clearing the selection and on hiding. New members bring a beep or a
 * notification, and screen-reader speech spaced by kSayGapMs. applySettings restarts the sources.
 */
#include "onair/OnAirWindow.h"

#include "onair/DesktopNotifier.h"
#include "onair/OnAirModel.h"
#include "onair/OnAirSortModel.h"
#include "onair/OnAirWatcher.h"
#include "onair/WorkedLog.h"
#include "shared/Accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSet>
#include <QShortcut>
#include <QStyle>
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
    lblLog = new QLabel(this);
    lblLog->setObjectName(QStringLiteral("lblLog"));
    lblLog->hide();
    // The state lines can be selected with the mouse, so an error text can be copied.
    for (QLabel *label : {lblUdp, lblCluster, lblLog}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }

    cbShow = new QComboBox(this);
    cbShow->setObjectName(QStringLiteral("cbShow"));
    // Index 0 shows all members and index 1 the needed ones only; the rest of the window reads the
    // index in those terms.
    cbShow->addItems({QStringLiteral("all members"), QStringLiteral("needed only")});
    auto *show = new QLabel(QStringLiteral("S&how:"), this);
    show->setBuddy(cbShow);
    auto *showLine = new QHBoxLayout;
    showLine->addWidget(show);
    showLine->addWidget(cbShow);
    showLine->addStretch();
    layout->addLayout(showLine);

    model = new OnAirModel(this);
    m_sorted = new OnAirSortModel(model, this);
    tblHeard = new QTableView(this);
    tblHeard->setObjectName(QStringLiteral("tblHeard"));
    tblHeard->setAccessibleName(QStringLiteral("Members heard"));
    tblHeard->setModel(m_sorted);
    // The indicator starts where the proxy's constructor sorted, by Time with the newest first, so
    // the header and the rows agree.
    tblHeard->horizontalHeader()->setSortIndicator(OnAirModel::Time, Qt::DescendingOrder);
    tblHeard->setSortingEnabled(true);
    // The table's accessible description states the order and follows each change of the sort
    // indicator.
    describeOrder();
    connect(tblHeard->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, &OnAirWindow::describeOrder);
    // Tab leaves the table for the controls below it; the arrows move in it.
    tblHeard->setTabKeyNavigation(false);
    tblHeard->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblHeard->setSelectionMode(QAbstractItemView::SingleSelection);
    tblHeard->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblHeard->verticalHeader()->hide();
    tblHeard->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    // Columns as wide as their longest usual text in the window's font; the
    // source (spotter and cluster) takes what is left.
    QHeaderView *header = tblHeard->horizontalHeader();
    header->setStretchLastSection(false);
    // Each column gets the wider of its header's own size hint and its sample text plus two
    // average characters, and the widths are summed for the window's size.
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
    // Source has no entry in the samples: it stretches over whatever width is left, and its sample
    // only adds to the starting window width.
    header->setSectionResizeMode(OnAirModel::Source, QHeaderView::Stretch);
    width += metrics.horizontalAdvance(QStringLiteral("VE6WZ-# via dxc.example.org:7300")) + padding;
    // The table's frame, the scroll bar and the window's margins.
    resize(std::max(820, width + 2 * tblHeard->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                             + layout->contentsMargins().left() + layout->contentsMargins().right()),
           420);
    layout->addWidget(tblHeard, 1);
    // A double-click maps the proxy row back to the model row before the member's number is read,
    // because sorting and filtering make the two rows differ.
    connect(tblHeard, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit memberChosen(model->hit(m_sorted->mapToSource(index).row()).zelmar);
    });
    // The filter handles Enter, Return and Space on the table and tracks the pointer entering and
    // leaving it.
    tblHeard->installEventFilter(this);
    // The window opens on the table, not on the filter above it.
    tblHeard->setFocus();
    // A cleared selection may end the holding, and the waiting rows are then let in.
    connect(tblHeard->selectionModel(), &QItemSelectionModel::selectionChanged, this, &OnAirWindow::releaseWhenFree);
    auto *refreshKey = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // F5 lets the waiting rows in at once, whatever holds the table.
    connect(refreshKey, &QShortcut::activated, this, &OnAirWindow::showWaiting);
    auto *closeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);

    // The waiting line shares the checkbox's line, so that it comes and goes
    // without moving the table.
    auto *bottom = new QHBoxLayout;
    chkKeepWatching = new QCheckBox(QStringLiteral("Keep watching when this window is closed"), this);
    chkKeepWatching->setObjectName(QStringLiteral("chkKeepWatching"));
    bottom->addWidget(chkKeepWatching);
    bottom->addStretch(1);
    lblWaiting = new QLabel(this);
    lblWaiting->setObjectName(QStringLiteral("lblWaiting"));
    bottom->addWidget(lblWaiting);
    layout->addLayout(bottom);
    // The tick writes straight into the kept settings and tells the owner.
    connect(chkKeepWatching, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.keepWatching = on;
        emit keepWatchingChanged(on);
    });

    m_worked = new WorkedLog(this);
    model->setWorkedLog(m_worked);
    connect(m_worked, &WorkedLog::changed, this, [this] {
        // A member worked while heard shows so at once.
        model->refreshStates();
        // The filter runs again, so rows that became needed, or stopped being needed, come and go.
        m_sorted->statesChanged();
    });
    connect(m_worked, &WorkedLog::stateChanged, this, &OnAirWindow::showStates);
    // Index 1 means needed only; the change reaches both the proxy and the owner.
    connect(cbShow, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_settings.neededOnly = index == 1;
        showNeededOnly(m_settings.neededOnly);
        emit neededOnlyChanged(m_settings.neededOnly);
    });

    m_announcer = new Announcer(this);
    // Spaces the screen-reader speech: while the gap runs, new members only gather, and the end of
    // the gap says them.
    m_sayGap = new QTimer(this);
    m_sayGap->setSingleShot(true);
    m_sayGap->setInterval(kSayGapMs);
    connect(m_sayGap, &QTimer::timeout, this, &OnAirWindow::sayNow);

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
    // The worked log is detached before the children are deleted. It was created before the
    // watcher, so as a child it is deleted first, while the watcher still points to it.
    m_watcher->stop();
    m_watcher->setWorkedLog(nullptr);
}

void OnAirWindow::startWatching(std::shared_ptr<const MemberRoster> roster, const OnAirSettings &settings)
{
    // startWatching only keeps the roster; applySettings hands it to the watcher and the log and
    // starts the sources.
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
    m_sorted->setNeededOnly(on);
}

void OnAirWindow::applySettings(const OnAirSettings &settings)
{
    m_settings = settings;
    {
        // Signals are blocked so that restoring the tick does not send keepWatchingChanged back to
        // the owner.
        const QSignalBlocker quiet(chkKeepWatching);
        chkKeepWatching->setChecked(settings.keepWatching);
    }
    // Every source is stopped first, so that only the new values take effect when they start
    // again.
    m_watcher->stop();
    m_watcher->setRoster(m_roster);
    m_watcher->setHighlight(settings.highlight, settings.highlightBackground, settings.highlightForeground);
    m_watcher->setWorkedColors(settings.bandBackground, settings.bandForeground, settings.workedBackground,
                               settings.workedForeground);
    // Three pairs of background and text colour, in the order highlight, band, worked.
    const WsjtxColor colors[3][2] = {{settings.highlightBackground, settings.highlightForeground},
                                     {settings.bandBackground, settings.bandForeground},
                                     {settings.workedBackground, settings.workedForeground}};
    model->setStateColors(colors);
    model->setNeeded({settings.neededMember, settings.neededBand, settings.neededYear});
    {
        // The combo box is blocked so that it sends no neededOnlyChanged; the proxy is set
        // directly on the next line instead.
        const QSignalBlocker quiet(cbShow);
        cbShow->setCurrentIndex(settings.neededOnly ? 1 : 0);
    }
    showNeededOnly(settings.neededOnly);
    m_worked->setRoster(m_roster);
    m_worked->setPath(settings.logPath);
    QString error;
    // An empty group gives a null address, meaning no multicast group.
    const QHostAddress group = settings.udpGroup.isEmpty() ? QHostAddress() : QHostAddress(settings.udpGroup);
    m_watcher->startUdp(QHostAddress(settings.udpAddress), settings.udpPort, group, &error);
    // The cluster starts only when a host is set.
    if (!settings.clusterHost.isEmpty())
        m_watcher->startCluster(settings.clusterHost, settings.clusterPort, settings.clusterLogin);
    showStates();
    // The UDP error is written after showStates, which would otherwise put its own text in that
    // line.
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
    // The decodes line is left as it is when UDP has no state text but another source runs, so an
    // error written by applySettings stays in view.
    if (!udp.isEmpty() || !m_watcher->running())
        lblUdp->setText(QStringLiteral("Decodes: %1").arg(udp.isEmpty() ? QStringLiteral("not watching") : udp));
    const QString log = m_worked->stateText();
    lblLog->setVisible(!log.isEmpty());
    lblLog->setText(QStringLiteral("Log: %1").arg(log));
    // Without a state text, the cluster line tells apart a host not set and a cluster that is not
    // running.
    lblCluster->setText(QStringLiteral("Cluster: %1")
                            .arg(cluster.isEmpty() ? (m_settings.clusterHost.isEmpty() ? QStringLiteral("none set")
                                                                                       : QStringLiteral("not watching"))
                                                   : cluster));
}

void OnAirWindow::takeHits(const QList<OnAirHit> &hits)
{
    // Members newly heard that will show: all of them, or the needed ones
    // with "needed only"; of those the sound and notification take the
    // newest, or the newest needed one when only those are announced.
    QList<OnAirHit> fresh;
    const OnAirHit *alert = nullptr;
    // Repeats never count as newly heard, and with needed only, members not needed are skipped
    // because the table will not show them.
    for (const OnAirHit &hit : hits) {
        if (hit.repeat)
            continue;
        const bool needed = model->needed(hit);
        if (m_sorted->neededOnly() && !needed)
            continue;
        fresh << hit;
        // alert ends at the last qualifying hit, which is the newest in the batch; it points into
        // hits, which outlives every use of it below.
        if (!m_settings.announceNeededOnly || needed)
            alert = &hit;
    }
    // Once any hit waits, later batches wait behind it even after the holding has ended, so the
    // rows go in in their order; the release at the end then lets them all in together.
    if (holding() || !m_waiting.isEmpty()) {
        const qsizetype from = m_waiting.size();
        m_waiting << hits;
        // Past kMaxWaiting, the oldest hits are dropped and the rows are counted again from the
        // start, since the dropped hits may have been counted; otherwise only the newly appended
        // hits are counted.
        if (m_waiting.size() > kMaxWaiting) {
            m_waiting.remove(0, m_waiting.size() - kMaxWaiting);
            countWaiting(0);
        } else {
            countWaiting(from);
        }
    } else {
        model->addHits(hits);
    }
    // The sound and the notification go out once per batch, for a single member.
    if (alert)
        announce(*alert);
    if (!fresh.isEmpty())
        sayHeard(fresh);
    // The counts of the state lines agree with the rows.
    showStates();
    // When nothing holds the table, every waiting hit goes in now.
    if (!holding())
        showWaiting();
}

bool OnAirWindow::announcing() const
{
    // -1 follows whether a screen reader is active at this moment; 0 and 1 turn speaking off and
    // on.
    return m_settings.announce < 0 ? QAccessible::isActive() : m_settings.announce != 0;
}

QString OnAirWindow::announcement(const OnAirHit &hit)
{
    QString text = QStringLiteral("Member on the air: %1").arg(hit.call);
    if (!hit.name.isEmpty())
        text += QStringLiteral(", ") + hit.name;
    // Band and mode are joined with a space and simplified, so a missing one leaves no stray
    // space: band 20m and mode FT8 with no name give "Member on the air: <call>, 20m FT8".
    const QString where = QStringList{hit.band, hit.mode}.join(u' ').simplified();
    if (!where.isEmpty())
        text += QStringLiteral(", ") + where;
    if (hit.silentKey())
        text += QStringLiteral(", silent key");
    return text;
}

void OnAirWindow::sayHeard(const QList<OnAirHit> &fresh)
{
    // Nothing gathers while speaking is off, so turning it on later does not bring up old members.
    if (!announcing())
        return;
    // Every fresh member is added to the unsaid ones, and the last hit of the list is kept for the
    // case where one alone is said.
    for (const OnAirHit &hit : fresh)
        m_unsaid.insert(hit.zelmar);
    m_lastUnsaid = fresh.last();
    // With no gap running, the batch is said at once; otherwise the end of the gap says everything
    // that gathered.
    if (!m_sayGap->isActive())
        sayNow();
}

void OnAirWindow::sayNow()
{
    if (m_unsaid.isEmpty())
        return;
    // A single unsaid member is said in full, and more than one are said as a count, such as "3
    // members on the air".
    m_announcer->announce(m_unsaid.size() == 1 ? announcement(m_lastUnsaid)
                                               : QStringLiteral("%1 members on the air").arg(m_unsaid.size()));
    m_unsaid.clear();
    // The gap restarts only after something is said. A gap that ends with nothing gathered leaves
    // the timer stopped, so the next batch is said at once.
    m_sayGap->start();
}

bool OnAirWindow::holding() const
{
    // A hidden window never holds, so rows go straight in while it is away.
    return isVisible() && (m_pointerOver || tblHeard->selectionModel()->hasSelection());
}

void OnAirWindow::hideEvent(QHideEvent *event)
{
    // Nothing moves under anyone while the window is away: rows come straight in.
    m_pointerOver = false;
    // The waiting rows are let in as the window hides, and m_pointerOver is reset first so the
    // window does not hold again when it is shown.
    showWaiting();
    QWidget::hideEvent(event);
}

void OnAirWindow::releaseWhenFree()
{
    if (!holding())
        showWaiting();
}

void OnAirWindow::showWaiting()
{
    // std::exchange hands every waiting hit to the model and leaves m_waiting empty, and the count
    // and the label are reset along with it.
    if (!m_waiting.isEmpty())
        model->addHits(std::exchange(m_waiting, {}));
    m_waitingRows = 0;
    m_waitingKeys.clear();
    lblWaiting->clear();
}

void OnAirWindow::countWaiting(qsizetype from)
{
    // Counting from 0 starts the tally afresh; a later from counts only the hits appended since
    // then.
    if (from == 0) {
        m_waitingRows = 0;
        m_waitingKeys.clear();
    }
    // A hit makes a row unless it repeats one shown or one made before it here.
    for (qsizetype i = from; i < m_waiting.size(); ++i) {
        const OnAirHit &hit = m_waiting.at(i);
        const QString key = OnAirModel::key(hit);
        if (hit.repeat && (m_waitingKeys.contains(key) || model->hasRowFor(hit)))
            continue;
        // With needed only, a hit of a member who is not needed makes no visible row and is not
        // counted.
        if (m_sorted->neededOnly() && !model->needed(hit))
            continue;
        m_waitingKeys.insert(key);
        ++m_waitingRows;
    }
    // The label is empty when no row would be made, such as for a batch made up only of repeats of
    // rows already shown.
    lblWaiting->setText(m_waitingRows > 0
                            ? QStringLiteral("%1 new \u2014 press F5 or move the pointer away").arg(m_waitingRows)
                            : QString());
}

void OnAirWindow::describeOrder()
{
    const QHeaderView *header = tblHeard->horizontalHeader();
    const int column = header->sortIndicatorSection();
    // Only Time in descending order reads as newest first; any other column or order is named by
    // the column's header text.
    const QString order = column == OnAirModel::Time && header->sortIndicatorOrder() == Qt::DescendingOrder
        ? QStringLiteral("Newest first")
        : QStringLiteral("Sorted by %1").arg(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    tblHeard->setAccessibleDescription(order + QStringLiteral("; Enter shows the member"));
}

void OnAirWindow::chooseCurrent()
{
    // The current row decides the member, not the selection, and the proxy index is mapped to the
    // model row first.
    const QModelIndex current = tblHeard->currentIndex();
    if (current.isValid())
        emit memberChosen(model->hit(m_sorted->mapToSource(current).row()).zelmar);
}

bool OnAirWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tblHeard && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad bit is masked off so that the keypad's Enter counts as plain; with Shift or
        // Ctrl held, the key goes to the table as usual.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)) {
            chooseCurrent();
            // The key is consumed, so the table does not also act on it.
            return true;
        }
    }
    if (watched == tblHeard) {
        // Enter and Leave track the pointer over the table for the holding, and leaving may
        // release the waiting rows.
        if (event->type() == QEvent::Enter) {
            m_pointerOver = true;
        } else if (event->type() == QEvent::Leave) {
            m_pointerOver = false;
            releaseWhenFree();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OnAirWindow::announce(const OnAirHit &hit)
{
    if (m_settings.sound)
        QApplication::beep();
    if (m_settings.notify) {
        // The notifier is created on the first notification and kept for later ones.
        if (!m_notifier)
            m_notifier = new DesktopNotifier(this);
        // The text is simplified so that an empty band or mode leaves no doubled spaces.
        m_notifier->notify(QStringLiteral("Member on the air"),
                           QStringLiteral("%1 (%2) %3 %4").arg(hit.call, hit.name, hit.band, hit.mode).simplified());
    }
}

void OnAirWindow::closeEvent(QCloseEvent *event)
{
    // Unless Keep watching is ticked, closing the window stops every source.
    if (!chkKeepWatching->isChecked())
        stopWatching();
    event->accept();
}
