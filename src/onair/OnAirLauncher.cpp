/*
 * Builds the two menu actions and, on the first run, the on-air window, which is kept until it is
 * destroyed and is made again on the next run after that. Each run passes the store's current
 * roster to the window. A window already watching gets it as a new roster; any other window starts
 * watching with the saved settings. A replaced roster in the store also reaches a watching window
 * at once, and the window's two checkbox changes are written back to the settings file.
 */
#include "onair/OnAirLauncher.h"

#include "roster/MemberRoster.h"
#include "onair/OnAirSettings.h"
#include "onair/OnAirSettingsDialog.h"
#include "onair/OnAirWindow.h"
#include "platform/Error.h"
#include "shared/Dialogs.h"
#include "shared/Placement.h"
#include "roster/RosterStore.h"

#include <QAction>

OnAirLauncher::OnAirLauncher(QWidget *window, RosterStore &store)
    : QObject(window), m_window(window), m_store(store)
{
    // A new roster reaches a window that watches at once: new members are
    // found, removed ones no longer, and silent keys lose their highlight.
    connect(&store, &RosterStore::replaced, this, [this] {
        // A window that is not watching gets the roster only when run starts it.
        if (m_onAir && m_onAir->watching())
            RunHandler(m_window, [this] { m_onAir->setRoster(m_store.roster()); });
    });
    setObjectName(QStringLiteral("OnAirLauncher"));
    m_menuItem = new QAction(QStringLiteral("Members on the Air..."), this);
    m_menuItem->setObjectName(QStringLiteral("OnAir1"));
    m_menuItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    m_menuItem->setShortcutContext(Qt::WindowShortcut);
    connect(m_menuItem, &QAction::triggered, this, [this] { RunHandler(m_window, [this] { run(); }); });
    m_settingsItem = new QAction(QStringLiteral("On the Air Settings..."), this);
    m_settingsItem->setObjectName(QStringLiteral("OnAirSettings1"));
    connect(m_settingsItem, &QAction::triggered, this, [this] { RunHandler(m_window, [this] { editSettings(); }); });
}

void OnAirLauncher::run()
{
    if (!m_store.isOpen())
        throw ZelmarError(QStringLiteral("The member database is not open"));
    m_store.checkReplaced();
    auto roster = m_store.roster();
    // m_onAir is a QPointer, so it reads null again once the window is deleted, and a new window
    // is made here.
    if (!m_onAir) {
        m_onAir = new OnAirWindow(m_window);
        PlaceCenteredWhenShown(m_onAir, m_window);
        connect(m_onAir, &OnAirWindow::memberChosen, this, &OnAirLauncher::memberChosen);
        connect(m_onAir, &OnAirWindow::keepWatchingChanged, this, [this](bool on) {
            RunHandler(m_window, [on] {
                // Each toggle reads the whole settings file, changes one value and saves, so the
                // other values stay as they were saved.
                OnAirSettings settings = OnAirSettings::read();
                settings.keepWatching = on;
                settings.save();
            });
        });
        connect(m_onAir, &OnAirWindow::neededOnlyChanged, this, [this](bool on) {
            RunHandler(m_window, [on] {
                OnAirSettings settings = OnAirSettings::read();
                settings.neededOnly = on;
                settings.save();
            });
        });
    }
    if (m_onAir->watching())
        m_onAir->setRoster(std::move(roster));
    else
        m_onAir->startWatching(std::move(roster), OnAirSettings::read());
    m_onAir->show();
    m_onAir->raise();
    m_onAir->activateWindow();
}

void OnAirLauncher::editSettings()
{
    OnAirSettingsDialog dialog(m_window);
    PlaceCenteredWhenShown(&dialog, m_window);
    dialog.setSettings(OnAirSettings::read());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Sources that run take the new values at once.
    if (m_onAir && m_onAir->watching())
        m_onAir->applySettings(dialog.settings());
}
