/*
 * Runs the call-history export from its menu action. The constructor makes the action as a child
 * of this object, which is in turn a child of the window. run checks that the database is open,
 * makes the save dialog on first use and keeps it, asks for a file and a kind, loads the roster
 * for that kind, writes the file and reports how many lines were written.
 */
#include "export/CallHistoryExport.h"

#include "export/CallHistory.h"
#include "platform/Error.h"
#include "shared/Dialogs.h"
#include "shared/Placement.h"
#include "storage/Database.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>

CallHistoryExport::CallHistoryExport(QWidget *window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("CallHistoryExport"));
    m_menuItem = new QAction(QStringLiteral("Export Call History..."), this);
    m_menuItem->setObjectName(QStringLiteral("ExportCallHistory1"));
}

void CallHistoryExport::run(DbConnection &connection, const QString &rosterDate)
{
    if (!connection.Connected())
        throw ZelmarError(QStringLiteral("The member database is not open"));
    // Made once and kept, so each later run opens on the file and folder chosen last time.
    if (!m_dialog) {
        m_dialog = new QFileDialog(m_window);
        m_dialog->setObjectName(QStringLiteral("CallHistoryDialog"));
        m_dialog->setWindowTitle(QStringLiteral("Export Call History"));
        m_dialog->setAcceptMode(QFileDialog::AcceptSave);
        m_dialog->setFileMode(QFileDialog::AnyFile);
        // As the other export: these files are refreshed in place, again and
        // again, and the old one stays whole until the new one is.
        m_dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
        // Qt's own dialog, placed over the main window like the others.
        m_dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        // The call history filter comes first and is the starting choice, which matches the "txt"
        // default suffix below.
        m_dialog->setNameFilters({kCallHistoryFilter, kCallsFilter});
        m_dialog->setDefaultSuffix(QStringLiteral("txt"));
        m_dialog->setDirectory(QDir::homePath());
        // Keeps the suffix matching the filter, so a name typed without an extension gets .scp for
        // the callsign list and .txt otherwise.
        connect(m_dialog, &QFileDialog::filterSelected, m_dialog, [this](const QString &filter) {
            m_dialog->setDefaultSuffix(filter == kCallsFilter ? QStringLiteral("scp") : QStringLiteral("txt"));
        });
        PlaceCenteredWhenShown(m_dialog, m_window);
    }
    // On a cancel, or when no file is chosen, nothing is read or written and no message is shown.
    if (m_dialog->exec() != QDialog::Accepted || m_dialog->selectedFiles().isEmpty())
        return;
    const QString path = m_dialog->selectedFiles().first();
    // Any filter other than the callsign list means the full call history.
    const auto kind = m_dialog->selectedNameFilter() == kCallsFilter ? CallHistory::Kind::Calls
                                                                     : CallHistory::Kind::CallHistory;
    // Load and write errors leave run before the message, so the count appears only after a file
    // has been written.
    CallHistory history = CallHistory::load(connection, kind);
    const qint64 written = history.write(kind, path, rosterDate);
    ShowCenteredMessage(m_window,
                        QStringLiteral("%1 members written to %2").arg(written).arg(QDir::toNativeSeparators(path)),
                        mtInformation, mbOKOnly);
}
