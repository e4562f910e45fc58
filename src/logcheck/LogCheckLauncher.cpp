#include "logcheck/LogCheckLauncher.h"

#include "logcheck/LogCheckWindow.h"
#include "logcheck/MemberRoster.h"
#include "platform/Error.h"
#include "shared/Dialogs.h"
#include "shared/Placement.h"
#include "storage/Database.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>

LogCheckLauncher::LogCheckLauncher(QWidget *window, DbConnection &roster)
    : QObject(window), m_window(window), m_roster(roster)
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
    if (!m_roster.Connected())
        throw ZelmarError(QStringLiteral("The member database is not open"));
    if (!m_checkWindow) {
        m_checkWindow = new LogCheckWindow(m_window);
        PlaceCenteredWhenShown(m_checkWindow, m_window);
    }
    // The roster is read on the reading thread, on a connection of its own
    // that reads the file the window has open: a large roster takes a while.
    const QString database = m_roster.DatabaseName();
    m_checkWindow->openLog(path, [database] {
        DbConnection connection;
        connection.Open(database);
        return MemberRoster::load(connection);
    });
    m_checkWindow->show();
    m_checkWindow->raise();
    m_checkWindow->activateWindow();
}
