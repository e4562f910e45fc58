#pragma once

#include <QObject>
#include <QString>

class DbConnection;
class QFileDialog;
class QWidget;

// File > Export Call History...: a save dialog offering the call history and
// the callsign list, the file written from the roster, a message with the count.
class CallHistoryExport : public QObject
{
    Q_OBJECT

public:
    explicit CallHistoryExport(QWidget *window);

    // Asks for the file and writes it; an error ends the run with the file
    // as it was.
    void run(DbConnection &connection, const QString &rosterDate);

    static inline const QString kCallHistoryFilter = QStringLiteral("Call history (*.txt)");
    static inline const QString kCallsFilter = QStringLiteral("Callsign list (*.scp)");

private:
    QWidget *m_window;
    QFileDialog *m_dialog = nullptr; // made on first use, kept: it proposes the last file
};
