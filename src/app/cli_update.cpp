// zelmar update: the update from the club's server, or with --from FILE from a
// local archive or master file, without windows.
#include "app/Cli.h"

#include "platform/Error.h"
#include "platform/Ping.h"
#include "roster/RosterStore.h"
#include "storage/DataFolder.h"
#include "storage/DataUpdateFile.h"
#include "storage/Database.h"
#include "storage/MemberDatabase.h"
#include "storage/Statements.h"
#include "update/ClubServer.h"
#include "update/DownloadWorker.h"
#include "update/MasterImport.h"
#include "update/RosterValidators.h"
#include "update/UpdateSequence.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>

#ifdef Q_OS_WIN
#include <io.h>
#include <cstdio>
#else
#include <unistd.h>
#endif

namespace {

// Ctrl+C: the update stops where it is, leaving roster, date and data folder
// as they were. A second Ctrl+C ends the program at once.
volatile std::sig_atomic_t interruptRequested = 0;

extern "C" void onInterrupt(int)
{
    interruptRequested = 1;
    std::signal(SIGINT, SIG_DFL);
}

class InterruptWatch
{
public:
    InterruptWatch()
    {
        interruptRequested = 0;
        m_previous = std::signal(SIGINT, onInterrupt);
    }
    ~InterruptWatch() { std::signal(SIGINT, m_previous == SIG_ERR ? SIG_DFL : m_previous); }
    InterruptWatch(const InterruptWatch &) = delete;
    InterruptWatch &operator=(const InterruptWatch &) = delete;

    static bool requested() { return interruptRequested != 0; }

private:
    void (*m_previous)(int) = SIG_DFL;
};

// The exit status of a run the user interrupted, as shells report SIGINT.
constexpr int kInterruptedStatus = 130;
const char *const kInterruptedMessage = "The update was cancelled: the roster and its date are unchanged";

bool stderrIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

// A one-line bar on standard error, redrawn only when what it shows changes.
class TerminalBar
{
public:
    explicit TerminalBar(QTextStream &err) : m_err(err), m_enabled(stderrIsTerminal()) {}
    ~TerminalBar() { finish(); }

    void show(const QString &what, qint64 done, qint64 total)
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

    void finish()
    {
        if (!m_line.isEmpty())
            m_err << '\n' << Qt::flush;
        m_line.clear();
    }

private:
    static constexpr int kWidth = 40;
    QTextStream &m_err;
    const bool m_enabled;
    QString m_line;
};

// What the server said besides the archive.
struct Answer
{
    bool notModified = false;
    RosterValidators validators;
};

// Runs the download worker to its end; returns the failure's message, or an
// empty text when the archive is complete and closed (or, to conditions,
// the server answered that it has not changed).
QString download(const QString &url, const QString &archive, TerminalBar &bar,
                 const RosterValidators &conditions = {}, Answer *answer = nullptr)
{
    DownloadWorker worker(url, archive);
    worker.setConditions(conditions.etag, conditions.lastModified);
    QString failure;
    qint64 read = 0;
    QObject::connect(&worker, &DownloadWorker::receiveData, &worker, [&](qint64 length, qint64 count) {
        read = count;
        bar.show(QStringLiteral("Downloading"), count, length);
    });
    QObject::connect(&worker, &DownloadWorker::requestError, &worker,
                     [&](const QString &message) { failure = message; });
    QObject::connect(&worker, &DownloadWorker::downloadError, &worker,
                     [&] { failure = QStringLiteral("Downoad Error"); });
    QEventLoop loop;
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer interrupt;
    QObject::connect(&interrupt, &QTimer::timeout, &worker, [&worker] {
        if (InterruptWatch::requested())
            worker.cancel();
    });
    interrupt.start(50);
    worker.start();
    loop.exec();
    worker.wait();
    bar.finish();
    if (failure.isEmpty() && worker.endedByException())
        failure = QStringLiteral("Downoad Error");
    if (answer) {
        answer->notModified = worker.notModified();
        answer->validators = RosterValidators::fromHeaders(worker.responseEtag(), worker.responseLastModified());
    }
    return failure;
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

// Imports a master file into the roster, with progress on the bar.
ImportFileStep importer(RosterStore &store, TerminalBar &bar)
{
    return [&store, &bar](const QString &masterFile, const BeforeCommit &beforeCommit) {
        store.importMaster(masterFile, barProgress(bar), beforeCommit);
    };
}

// Keeps the new date (already in data.t) for the closing lines.
std::function<void(const QString &)> dateKeeper(QString &date)
{
    return [&date](const QString &text) { date = text; };
}

// Runs an import; false (after saying so) when Ctrl+C stopped it.
bool importInterruptible(CliStreams &io, const std::function<void()> &import)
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

int reportComplete(DbQuery &query, CliStreams &io, const QString &date)
{
    query.Open(QString::fromLatin1(Statements::kCountMembers));
    const QString members = query.FieldByName(QStringLiteral("n")).AsString();
    query.Close();
    io.out << "Data import is complete" << '\n'
           << "Members: " << members << '\n'
           << "Last update: " << date << Qt::endl;
    return 0;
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

int fetchAndImport(RosterStore &store, DbQuery &query, bool ifNewer, CliStreams &io);

int updateFromServer(const QStringList &args, CliStreams &io)
{
    const bool ifNewer = args == QStringList{QStringLiteral("--if-newer")};
    if (!args.isEmpty() && !ifNewer)
        return cliFail(io, QStringLiteral("update takes no arguments other than --from FILE or --if-newer"), 2);
    if (!PingHost(ClubPingHost()))
        return cliFail(io, QString::fromLatin1(kNoConnectionMessage));

    DbConnection connection;
    DbQuery query(connection);
    RosterStore store(connection, query);
    store.open(); // a first run makes the folder and the schema
    int status = 0;
    store.runUpdate([&] { status = fetchAndImport(store, query, ifNewer, io); });
    return status;
}

// The update's body: the download, then the import.
int fetchAndImport(RosterStore &store, DbQuery &query, bool ifNewer, CliStreams &io)
{
    const InterruptWatch interrupt;
    TerminalBar bar(io.err);
    const QString archive = DataFolder::file(QString::fromLatin1(DataFolder::kArchive));
    // Only the values of the roster as it is now: after another import they
    // no longer describe it.
    const RosterValidators conditions =
        ifNewer ? RosterValidators::read(MemberDatabase::rosterStamp(query)) : RosterValidators();
    Answer answer;
    const QString failure = download(MasterFileUrl(), archive, bar, conditions, &answer);
    if (InterruptWatch::requested())
        return cliFail(io, QString::fromLatin1(kInterruptedMessage), kInterruptedStatus);
    if (!failure.isEmpty())
        return cliFail(io, failure);
    if (answer.notModified) {
        io.out << "The roster is up to date ("
               << (DataUpdateFile::exists() ? DataUpdateFile::read() : QStringLiteral("never updated")) << ")"
               << Qt::endl;
        return 0;
    }

    QString date;
    UpdateSteps steps;
    steps.importFile = importer(store, bar);
    steps.setDate = dateKeeper(date);
    steps.validators = answer.validators;
    if (!importInterruptible(io, [&] { ImportFromArchive(archive, steps); }))
        return kInterruptedStatus;
    return reportComplete(query, io, date);
}

int updateFromFile(const QStringList &args, CliStreams &io)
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
        steps.importFile = importer(store, bar);
        steps.setDate = dateKeeper(date);
        finished = importInterruptible(io, [&] {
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
    return reportComplete(query, io, date);
}

} // namespace

// Without --from it downloads from the club's server.
int cliUpdate(const QStringList &args, CliStreams &io)
{
    if (!args.isEmpty() && args.first() == QLatin1String("--from"))
        return updateFromFile(args, io);
    return updateFromServer(args, io);
}
