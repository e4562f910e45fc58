#pragma once

#include "onair/OnAirSettings.h"

#include <QWidget>

#include <memory>

class MemberRoster;
class OnAirModel;
class OnAirWatcher;
class QCheckBox;
class QComboBox;
class QLabel;
class QSortFilterProxyModel;
class WorkedLog;
class QSystemTrayIcon;
class QTableView;
struct OnAirHit;

// Members on the Air: the members heard by the decoding program and on the
// cluster, newest first, with a line per source saying how it is doing. The
// sources run while the window is open, and after it closes only when
// "Keep watching when this window is closed" is ticked.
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
    OnAirModel *model = nullptr;

signals:
    // A double click on a row: show this member in the main window.
    void memberChosen(qint64 zelmar);
    // The "keep watching" tick changed; the owner keeps it in the settings.
    void keepWatchingChanged(bool on);
    // "Show: needed only" was chosen or left; kept in the settings too.
    void neededOnlyChanged(bool on);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void takeHits(const QList<OnAirHit> &hits);
    void showStates();
    void showNeededOnly(bool on);
    void announce(const OnAirHit &hit);

    OnAirWatcher *m_watcher = nullptr;
    WorkedLog *m_worked = nullptr;
    QSortFilterProxyModel *m_shown = nullptr;
    OnAirSettings m_settings;
    std::shared_ptr<const MemberRoster> m_roster;
    QSystemTrayIcon *m_tray = nullptr;
};
