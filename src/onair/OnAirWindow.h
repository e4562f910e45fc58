#pragma once

#include "onair/OnAirHit.h"
#include "onair/OnAirSettings.h"

#include <QSet>
#include <QWidget>

#include <memory>

class Announcer;
class DesktopNotifier;
class MemberRoster;
class OnAirModel;
class OnAirSortModel;
class OnAirWatcher;
class QCheckBox;
class QComboBox;
class QLabel;
class QTableView;
class QTimer;
class WorkedLog;

// Members on the Air: the members heard by the decoding program and on the
// cluster, newest first or by the column clicked, with a line per source
// saying how it is doing. Rows never move under the user: while the pointer
// is over the table or a row is selected, new hits wait until F5, the
// pointer leaving or the selection going. The sources run while the window
// is open, and after it closes only when "Keep watching when this window is
// closed" is ticked.
class OnAirWindow : public QWidget
{
    Q_OBJECT

public:
    explicit OnAirWindow(QWidget *parent = nullptr);
    ~OnAirWindow() override;

    // Starts (or restarts) the sources of the settings against the roster.
    void startWatching(std::shared_ptr<const MemberRoster> roster, const OnAirSettings &settings);
    void stopWatching();
    bool watching() const;
    // New settings: the sources start again with them; the rows stay.
    void applySettings(const OnAirSettings &settings);
    // A new roster after an update.
    void setRoster(std::shared_ptr<const MemberRoster> roster);

    OnAirWatcher *watcher() const { return m_watcher; }
    WorkedLog *workedLog() const { return m_worked; }

    QLabel *lblUdp = nullptr;
    QLabel *lblCluster = nullptr;
    QLabel *lblLog = nullptr; // the user's log, hidden when none is set
    QComboBox *cbShow = nullptr; // all members / needed only
    QTableView *tblHeard = nullptr;
    QCheckBox *chkKeepWatching = nullptr;
    QLabel *lblWaiting = nullptr; // "3 new — press F5 or move the pointer away"
    OnAirModel *model = nullptr;

    // Shows the hits that wait, whatever holds them.
    void showWaiting();

signals:
    // A double click, Enter or Space on a row: show this member in the main window.
    void memberChosen(qint64 zelmar);
    // The "keep watching" tick changed; the owner keeps it in the settings.
    void keepWatchingChanged(bool on);
    // "Show: needed only" was chosen or left; kept in the settings too.
    void neededOnlyChanged(bool on);

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void takeHits(const QList<OnAirHit> &hits);
    // Whether new hits must wait: the window shows, and the pointer is over
    // the table or a row is selected.
    bool holding() const;
    void releaseWhenFree();
    // The table's description: its order, and what Enter does.
    void describeOrder();
    void chooseCurrent();
    // Counts the rows the waiting hits will make, from the hit at `from` on.
    void countWaiting(qsizetype from);
    void showStates();
    void showNeededOnly(bool on);
    void announce(const OnAirHit &hit);
    // Tells a screen reader of members newly heard: at once, then at most once
    // per kSayGapMs, a burst summed up.
    void sayHeard(const QList<OnAirHit> &fresh);
    void sayNow();
    bool announcing() const;

    OnAirWatcher *m_watcher = nullptr;
    WorkedLog *m_worked = nullptr;
    OnAirSettings m_settings;
    std::shared_ptr<const MemberRoster> m_roster;
    DesktopNotifier *m_notifier = nullptr;
    OnAirSortModel *m_sorted = nullptr;
    bool m_pointerOver = false;
    QList<OnAirHit> m_waiting; // bounded by kMaxWaiting, the oldest dropped
    int m_waitingRows = 0; // of them, those that will make rows
    QSet<QString> m_waitingKeys; // the rows they make
    static constexpr qsizetype kMaxWaiting = 40000;
    Announcer *m_announcer = nullptr;
    QTimer *m_sayGap = nullptr;
    QSet<qint64> m_unsaid; // members heard since the last announcement
    OnAirHit m_lastUnsaid;

public:
    static constexpr int kSayGapMs = 4000;
    // "Member on the air: K1ABC, John Smith, 20m FT8".
    static QString announcement(const OnAirHit &hit);
};
