#pragma once

#include <QObject>
#include <QPointer>

class RosterStore;
class OnAirWindow;
class QAction;
class QWidget;

// File > Members on the Air... (OnAir1) and Options > On the Air Settings...
// (OnAirSettings1): the window of members heard on the air, which follows
// every new roster of the store at once, and its settings dialog.
class OnAirLauncher : public QObject
{
    Q_OBJECT

public:
    // Windows open over `window`; the roster is the one of `store`, which
    // the window owns beside this object.
    OnAirLauncher(QWidget *window, RosterStore &store);

    // The two menu items, which run what they name; the window puts them in its menus.
    QAction *menuItem() const { return m_menuItem; }
    QAction *settingsItem() const { return m_settingsItem; }

    // Opens the window and starts watching; throws when the roster cannot be read.
    void run();
    void editSettings();

signals:
    // A member heard on the air was chosen, by Zelmar number.
    void memberChosen(qint64 zelmar);

private:
    QWidget *m_window;
    RosterStore &m_store;
    QAction *m_menuItem = nullptr;
    QAction *m_settingsItem = nullptr;
    QPointer<OnAirWindow> m_onAir; // made at the first use
};
