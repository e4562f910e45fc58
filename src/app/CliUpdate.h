#pragma once

// What the two sides of zelmar update share: zelmar runs an update from a
// local file itself (it needs no network), the helper zelmar-update runs the
// download from the club's server.
#include "app/Cli.h"
#include "update/MasterImport.h"
#include "update/UpdateSequence.h"

#include <QString>
#include <QTextStream>

#include <functional>

class DbQuery;
class RosterStore;

// Ctrl+C: the update stops where it is, leaving roster, date and data folder
// as they were. A second Ctrl+C ends the program at once.
class InterruptWatch
{
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch &) = delete;
    InterruptWatch &operator=(const InterruptWatch &) = delete;

    static bool requested();

private:
    void (*m_previous)(int);
};

// The exit status of a run the user interrupted, as shells report SIGINT.
inline constexpr int kInterruptedStatus = 130;
inline constexpr const char *kInterruptedMessage = "The update was cancelled: the roster and its date are unchanged";

// A one-line bar on standard error, redrawn only when what it shows changes.
class TerminalBar
{
public:
    explicit TerminalBar(QTextStream &err);
    ~TerminalBar() { finish(); }
    TerminalBar(const TerminalBar &) = delete;
    TerminalBar &operator=(const TerminalBar &) = delete;

    void show(const QString &what, qint64 done, qint64 total);
    void finish();

private:
    static constexpr int kWidth = 40;
    QTextStream &m_err;
    const bool m_enabled;
    QString m_line;
};

// Imports a master file into the roster, with progress on the bar.
ImportFileStep cliImporter(RosterStore &store, TerminalBar &bar);
// Keeps the new date (already in data.t) for the closing lines.
std::function<void(const QString &)> cliDateKeeper(QString &date);
// Runs an import; false (after saying so) when Ctrl+C stopped it.
bool cliImportInterruptible(CliStreams &io, const std::function<void()> &import);
// The closing lines of a complete update.
int cliReportComplete(DbQuery &query, CliStreams &io, const QString &date);

// update --from FILE: a local zip archive or master file.
int cliUpdateFromFile(const QStringList &args, CliStreams &io);
