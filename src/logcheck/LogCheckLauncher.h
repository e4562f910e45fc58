#pragma once

#include <QObject>
#include <QPointer>

class RosterStore;
class LogCheckWindow;
class QAction;
class QFileDialog;
class QWidget;

// File > Check Log...: asks for a log (OpenLogDialog), then checks it against
// the roster in the log-check window (LogCheck), which is kept for the next one.
class LogCheckLauncher : public QObject
{
    Q_OBJECT

public:
    // Dialog and window open over `window`; the roster is the one of
    // `store`, which the window owns beside this object.
    LogCheckLauncher(QWidget *window, RosterStore &store);

    // The menu item CheckLog1, Ctrl+L, which runs the check; the window puts
    // it in its menu.
    QAction *menuItem() const { return m_menuItem; }
    // Asks for a log and starts its check; throws when the roster is not open.
    void run();

private:
    QWidget *m_window;
    RosterStore &m_store;
    QAction *m_menuItem = nullptr;
    QFileDialog *m_dialog = nullptr; // made at the first use, then kept: it opens where the last log was
    QPointer<LogCheckWindow> m_checkWindow;
};
