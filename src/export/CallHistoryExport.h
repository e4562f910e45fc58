#pragma once

#include <QObject>
#include <QString>

class DbConnection;
class QAction;
class QFileDialog;
class QWidget;

// File > Export Call History... (ExportCallHistory1): a save dialog offering
// the call history and the callsign list, the file written from the roster, a
// message with the count.
class CallHistoryExport : public QObject
{
    Q_OBJECT

public:
    explicit CallHistoryExport(QWidget *window);

    // The menu item; the window puts it in its menu and runs the export from it.
    QAction *menuItem() const { return m_menuItem; }

    // Asks for the file and writes it; an error ends the run with the file
    // as it was. Throws when the roster is not open.
    void run(DbConnection &connection, const QString &rosterDate);

    static inline const QString kCallHistoryFilter = QStringLiteral("Call history (*.txt)");
    static inline const QString kCallsFilter = QStringLiteral("Callsign list (*.scp)");

private:
    QWidget *m_window;
    QAction *m_menuItem = nullptr;
    QFileDialog *m_dialog = nullptr; // made on first use, kept: it proposes the last file
};
