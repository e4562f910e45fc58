#include "logcheck/LogCheckLauncher.h"

#include "logcheck/LogCheckWindow.h"
#include "roster/MemberRoster.h"
#include "roster/RosterStore.h"
#include "platform/Error.h"
#include "shared/Dialogs.h"
#include "shared/Placement.h"
#include "storage/Database.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>

LogCheckLauncher::LogCheckLauncher(QWidget *window, RosterStore &store)
    : QObject(window), m_window(window), m_store(store)
{
    setObjectName(QStringLiteral("LogCheckLauncher"));
    m_menuItem = new QAction(QStringLiteral("Check Log..."), this);
    m_menuItem->setObjectName(QStringLiteral("CheckLog1"));
    m_menuItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    m_menuItem->setShortcutContext(Qt::WindowShortcut);
    connect(m_menuItem, &QAction::triggered, this, [this] { RunHandler(m_window, [this] { run(); }); });
}

void LogCheckLauncher::run()
{
    if (!m_dialog) {
        // Made at the first use: a file dialog lists folders as it is built.
        m_dialog = new QFileDialog(m_window);
        m_dialog->setObjectName(QStringLiteral("OpenLogDialog"));
        m_dialog->setDirectory(QDir::homePath());
        // Qt's own dialog, so that it can be placed over the main window like the others.
        m_dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        PlaceCenteredWhenShown(m_dialog, m_window);
        KeepCompletionInDialog(m_dialog);
    }
    m_dialog->setWindowTitle(QStringLiteral("Check a log against the roster"));
    m_dialog->setAcceptMode(QFileDialog::AcceptOpen);
    m_dialog->setFileMode(QFileDialog::ExistingFile);
    m_dialog->setNameFilters({QStringLiteral("Logs (*.adi *.adif *.log *.cbr)"), QStringLiteral("ADIF (*.adi *.adif)"),
                              QStringLiteral("Cabrillo (*.log *.cbr)"), QStringLiteral("All Files (*)")});
    if (m_dialog->exec() != QDialog::Accepted || m_dialog->selectedFiles().isEmpty())
        return;
    const QString path = m_dialog->selectedFiles().first();
    if (!m_store.isOpen())
        throw ZelmarError(QStringLiteral("The member database is not open"));
    // The roster as it is now, also after another program's update.
    m_store.checkReplaced();
    if (!m_checkWindow) {
        m_checkWindow = new LogCheckWindow(m_window);
        PlaceCenteredWhenShown(m_checkWindow, m_window);
    }
    // A roster already in memory serves at once; otherwise it is read on
    // the reading thread, on a connection of its own (a large roster takes a
    // while). An update meanwhile puts a new file in place and never waits
    // for this one: the check reads the roster it opened, old or new.
    if (auto roster = m_store.loadedRoster()) {
        m_checkWindow->openLog(path, std::move(roster));
        m_checkWindow->show();
        m_checkWindow->raise();
        m_checkWindow->activateWindow();
        return;
    }
    const QString database = m_store.path();
    m_checkWindow->openLog(path, [database] {
        DbConnection connection;
        connection.Open(database);
        return MemberRoster::load(connection);
    });
    m_checkWindow->show();
    m_checkWindow->raise();
    m_checkWindow->activateWindow();
}
