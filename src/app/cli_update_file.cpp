// zelmar update --from FILE: the update from a local archive or master file,
// run by zelmar itself, and what the download in zelmar-update shares with it.
#include "app/CliUpdate.h"

#include "platform/Error.h"
#include "roster/RosterStore.h"
#include "storage/Database.h"
#include "storage/Statements.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <memory>

#ifdef Q_OS_WIN
#include <io.h>
#include <cstdio>
#else
#include <unistd.h>
#endif

namespace {

volatile std::sig_atomic_t interruptRequested = 0;

extern "C" void onInterrupt(int)
{
    interruptRequested = 1;
    std::signal(SIGINT, SIG_DFL);
}

bool stderrIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

// Import progress on the bar, one redraw every few hundred lines.
ImportProgress barProgress(TerminalBar &bar)
{
    struct Count
    {
        int total = 0;
        int done = 0;
    };
    auto count = std::make_shared<Count>();
    ImportProgress progress;
    progress.begin = [count](int lineCount) { count->total = lineCount; };
    progress.step = [count, &bar] {
        // Before the commit a cancel leaves the old roster whole.
        if (InterruptWatch::requested())
            throw ZelmarError(QString::fromLatin1(kInterruptedMessage));
        ++count->done;
        if (count->done % 256 == 0 || count->done == count->total)
            bar.show(QStringLiteral("Importing  "), count->done, count->total);
    };
    progress.end = [&bar] { bar.finish(); };
    return progress;
}

// A file named .zip is an archive whatever it holds (an empty or damaged one
// is an error, never a master file); so is any file that starts like one.
bool isZipArchive(const QString &path)
{
    if (path.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ZelmarError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    return file.read(2) == QByteArrayLiteral("PK");
}

} // namespace

InterruptWatch::InterruptWatch()
{
    interruptRequested = 0;
    m_previous = std::signal(SIGINT, onInterrupt);
}

InterruptWatch::~InterruptWatch()
{
    std::signal(SIGINT, m_previous == SIG_ERR ? SIG_DFL : m_previous);
}

bool InterruptWatch::requested()
{
    return interruptRequested != 0;
}

TerminalBar::TerminalBar(QTextStream &err) : m_err(err), m_enabled(stderrIsTerminal()) {}

void TerminalBar::show(const QString &what, qint64 done, qint64 total)
{
    if (!m_enabled)
        return;
    QString line;
    if (total > 0) {
        const int percent = int(qBound(qint64(0), 100 * done / total, qint64(100)));
        const int filled = percent * kWidth / 100;
        line = QStringLiteral("%1 [%2%3] %4%")
                   .arg(what, QString(filled, QLatin1Char('#')), QString(kWidth - filled, QLatin1Char('.')))
                   .arg(percent, 3);
    } else {
        line = QStringLiteral("%1 %2").arg(what).arg(done);
    }
    if (line == m_line)
        return;
    m_line = line;
    m_err << '\r' << line << Qt::flush;
}

void TerminalBar::finish()
{
    if (!m_line.isEmpty())
        m_err << '\n' << Qt::flush;
    m_line.clear();
}

ImportFileStep cliImporter(RosterStore &store, TerminalBar &bar)
{
    return [&store, &bar](const QString &masterFile, const BeforeCommit &beforeCommit) {
        store.importMaster(masterFile, barProgress(bar), beforeCommit);
    };
}

std::function<void(const QString &)> cliDateKeeper(QString &date)
{
    return [&date](const QString &text) { date = text; };
}

bool cliImportInterruptible(CliStreams &io, const std::function<void()> &import)
{
    try {
        import();
    } catch (const ZelmarError &) {
        if (!InterruptWatch::requested())
            throw;
        cliFail(io, QString::fromLatin1(kInterruptedMessage), kInterruptedStatus);
        return false;
    }
    return true;
}

int cliReportComplete(DbQuery &query, CliStreams &io, const QString &date)
{
    query.Open(QString::fromLatin1(Statements::kCountMembers));
    const QString members = query.FieldByName(QStringLiteral("n")).AsString();
    query.Close();
    io.out << "Data import is complete" << '\n'
           << "Members: " << members << '\n'
           << "Last update: " << date << Qt::endl;
    return 0;
}

int cliUpdateFromFile(const QStringList &args, CliStreams &io)
{
    if (args.size() != 2 || args.at(1).isEmpty())
        return cliFail(io, QStringLiteral("usage: zelmar update --from FILE"), 2);
    const QString source = QFileInfo(args.at(1)).absoluteFilePath();
    if (!QFileInfo(source).isFile())
        return cliFail(io, QStringLiteral("\"%1\" is not a file").arg(args.at(1)));
    const bool zip = isZipArchive(source);

    DbConnection connection;
    DbQuery query(connection);
    RosterStore store(connection, query);
    store.open(); // a first run makes the folder and the schema
    bool finished = false;
    QString date;
    const auto importSource = [&] {
        const InterruptWatch interrupt;
        TerminalBar bar(io.err);
        UpdateSteps steps;
        steps.importFile = cliImporter(store, bar);
        steps.setDate = cliDateKeeper(date);
        finished = cliImportInterruptible(io, [&] {
            if (zip) {
                steps.deleteArchive = false; // the user's own copy stays
                ImportFromArchive(source, steps);
            } else {
                // A plain master file is the user's: read in place, never deleted.
                ImportMasterWithDate(source, LastUpdateText(source), steps);
            }
        });
    };
    store.runUpdate(importSource, source);
    if (!finished)
        return kInterruptedStatus;
    return cliReportComplete(query, io, date);
}
