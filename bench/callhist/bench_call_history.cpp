// Call history and callsign list exports of an 85,000-member and a
// 1,000,000-member roster: read, sorted and written whole (goals 0.1 s and
// 1 s), beside the sqlite3 tool writing the sorted callsigns of the same table.
#include "Roster.h"
#include "TestSupport.h"

#include "export/CallHistory.h"
#include "storage/DataFolder.h"
#include "storage/Database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

QTextStream out(stdout);

// Sorts a copy of the samples and returns the middle one; with the five samples every caller
// passes, that is index 2, the third smallest time.
double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

QString ms(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" ms");
}

// Callsigns in mixed case and shared by several members, some blank, names
// of two words with now and then an apostrophe, one in twenty a silent key.
void createMixedRoster(int count)
{
    std::vector<RosterRow> rows;
    rows.reserve(size_t(count));
    for (int i = 1; i <= count; ++i) {
        // The letter is picked from "KWNAG" by i % 5, the digit is i % 10, and the tail is i / 7
        // in base 36, upper-cased. For example, i = 23 gives 'A' (index 3), then 3, then 23 / 7 =
        // 3, so the callsign is "A33".
        QVariant callsign = QStringLiteral("%1%2%3").arg(QChar(u"KWNAG"[i % 5])).arg(i % 10).arg(QString::number(i / 7, 36).toUpper());
        // The blank test comes first, so a number divisible by both 50 and 9 (for example 450) is
        // blank and is not lower-cased.
        if (i % 50 == 0)
            callsign = QVariant();
        else if (i % 9 == 0)
            callsign = callsign.toString().toLower();
        // Every fortieth name holds a backslash before its apostrophe, exactly as the string
        // literal has it.
        const QString name = i % 40 == 0 ? QStringLiteral("O\\'Neil Member%1").arg(i) : QStringLiteral("Member%1 Name").arg(i);
        rows.push_back({i, callsign, name, QStringLiteral("2030-12-31"), i % 20 == 0 ? 2 : 1});
    }
    createRoster(rows);
}

// Returns -1 when no sqlite3 executable is found on the path, and the caller then prints nothing
// for it. Otherwise it returns the median of five timed runs, each writing its output to file.
double sqlite3Tool(const QString &database, const QString &file)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (tool.isEmpty())
        return -1;
    std::vector<double> samples;
    for (int run = 0; run < 5; ++run) {
        QProcess process;
        process.setStandardOutputFile(file);
        QElapsedTimer clock;
        clock.start();
        // The query upper-cases and trims each callsign, drops blank ones, and groups them so that
        // spellings differing only in case or surrounding spaces make one line. It then sorts the
        // result by that callsign.
        process.start(tool, {database, QStringLiteral("select upper(trim(callsign)), min(zelmar) from members "
                                                      "where trim(callsign) <> '' group by 1 order by 1")});
        // A timeout of -1 waits without limit, so each sample covers the whole run from process
        // start to exit.
        process.waitForFinished(-1);
        samples.push_back(clock.nsecsElapsed() / 1e6);
    }
    return median(samples);
}

#ifdef ZELMAR_CLI
// The command as a user runs it, process start and all.
double cliExport(const QString &dataDir, const QString &flag, const QString &file)
{
    std::vector<double> samples;
    for (int run = 0; run < 5; ++run) {
        QProcess process;
        QElapsedTimer clock;
        clock.start();
        process.start(QStringLiteral(ZELMAR_CLI),
                      {QStringLiteral("--data-dir"), dataDir, QStringLiteral("export"), flag, file});
        process.waitForFinished(-1);
        samples.push_back(clock.nsecsElapsed() / 1e6);
        if (process.exitCode() != 0)
            return -1;
    }
    return median(samples);
}
#endif

// Builds a roster of the given size, times five rounds of the two exports and of the plain roster
// read, and prints one line with the medians. goalMs is only printed.
void exportRoster(int members, double goalMs)
{
    TempDataFolder folder;
    createMixedRoster(members);
    const QString database = DataFolder::file(QString::fromLatin1(DataFolder::kDatabase));
    const QString target = folder.root() + QStringLiteral("/history.txt");
    const QString calls = folder.root() + QStringLiteral("/calls.scp");
    DbConnection connection;
    connection.Open(database);
    // There is one sample vector per measured step; lines keeps the line count of the last history
    // write for the report.
    std::vector<double> history, list, read;
    qint64 lines = 0;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        // The date text is the same fixed string on every run, so each run writes the same input.
        lines = CallHistory::load(connection).write(CallHistory::Kind::CallHistory, target, QStringLiteral("Dec 13 2026"));
        history.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        // The callsign list is loaded with its own kind before it is written, unlike the history
        // load above.
        CallHistory::load(connection, CallHistory::Kind::Calls).write(CallHistory::Kind::Calls, calls, QStringLiteral("Dec 13 2026"));
        list.push_back(clock.nsecsElapsed() / 1e6);
        // The roster read alone.
        clock.restart();
        CallHistory loaded = CallHistory::load(connection);
        read.push_back(clock.nsecsElapsed() / 1e6);
    }
    // The byte count comes from the history file as the last timed run left it, before the
    // command-line runs below write over it.
    out << members << " members (" << lines << " lines, " << QFileInfo(target).size() << " bytes): call history "
        << ms(median(history)) << ", callsign list " << ms(median(list)) << " (goal " << ms(goalMs)
        << "); the roster read alone " << ms(median(read));
#ifdef ZELMAR_CLI
    // folder.folder() is passed as --data-dir, and the output goes to the same target and calls
    // paths used above.
    out << "; zelmar export --call-history " << ms(cliExport(folder.folder(), QStringLiteral("--call-history"), target))
        << ", --calls " << ms(cliExport(folder.folder(), QStringLiteral("--calls"), calls));
#endif
    // The tool writes into tool.txt in the same folder. A negative result means sqlite3 was not
    // found.
    const double tool = sqlite3Tool(database, folder.root() + QStringLiteral("/tool.txt"));
    if (tool >= 0)
        out << "; sqlite3 tool, sorted distinct callsigns to a file " << ms(tool);
    out << " (medians of 5)\n";
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Each roster gets its own temporary data folder, created and dropped inside exportRoster.
    exportRoster(85000, 100);
    exportRoster(1000000, 1000);
    return 0;
}
