// zelmar update: the update from the club's server, without windows (with
// --from FILE, the update from a local file, as zelmar itself runs it).
#include "app/CliUpdate.h"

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
#include <QTimer>

namespace {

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
    steps.importFile = cliImporter(store, bar);
    steps.setDate = cliDateKeeper(date);
    steps.validators = answer.validators;
    if (!cliImportInterruptible(io, [&] { ImportFromArchive(archive, steps); }))
        return kInterruptedStatus;
    return cliReportComplete(query, io, date);
}

} // namespace

// Without --from it downloads from the club's server.
int cliUpdate(const QStringList &args, CliStreams &io)
{
    if (!args.isEmpty() && args.first() == QLatin1String("--from"))
        return cliUpdateFromFile(args, io);
    return updateFromServer(args, io);
}
