// zelmar update: the update from the club's server, without windows.
#include "app/Cli.h"

#include "platform/Ping.h"
#include "storage/DataFolder.h"
#include "storage/DataUpdateFile.h"
#include "storage/Database.h"
#include "storage/MemberDatabase.h"
#include "storage/Statements.h"
#include "update/ClubServer.h"
#include "update/DownloadWorker.h"
#include "update/UpdateSequence.h"

#include <QEventLoop>

#include <unistd.h>

namespace {

// A one-line bar on standard error, redrawn only when what it shows changes.
class TerminalBar
{
public:
    explicit TerminalBar(QTextStream &err) : m_err(err), m_enabled(::isatty(STDERR_FILENO) == 1) {}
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

// Runs the download worker to its end; returns the failure's message, or an
// empty text when the archive is complete and closed.
QString download(const QString &url, const QString &archive, TerminalBar &bar)
{
    DownloadWorker worker(url, archive);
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
    worker.start();
    loop.exec();
    worker.wait();
    bar.finish();
    if (failure.isEmpty() && worker.endedByException())
        failure = QStringLiteral("Downoad Error");
    return failure;
}

} // namespace

int cliUpdateDownload(const QStringList &args, CliStreams &io)
{
    if (!args.isEmpty())
        return cliFail(io, QStringLiteral("update takes no arguments other than --from FILE"), 2);
    if (!PingHost(ClubPingHost()))
        return cliFail(io, QString::fromLatin1(kNoConnectionMessage));

    DbConnection connection;
    DbQuery query(connection);
    MemberDatabase::open(connection, query); // a first run makes the folder and the schema

    TerminalBar bar(io.err);
    const QString archive = DataFolder::file(QString::fromLatin1(DataFolder::kArchive));
    const QString failure = download(MasterFileUrl(), archive, bar);
    if (!failure.isEmpty())
        return cliFail(io, failure);

    int total = 0;
    int done = 0;
    QString date;
    UpdateSteps steps;
    steps.progress.begin = [&](int lineCount) { total = lineCount; };
    steps.progress.step = [&] {
        ++done;
        if (done % 256 == 0 || done == total)
            bar.show(QStringLiteral("Importing  "), done, total);
    };
    steps.progress.end = [&] { bar.finish(); };
    steps.setDate = [&](const QString &text) {
        DataUpdateFile::write(text);
        date = text;
    };
    ImportFromArchive(connection, query, archive, steps);
    query.Open(QString::fromLatin1(Statements::kCountMembers));
    const QString members = query.FieldByName(QStringLiteral("n")).AsString();
    query.Close();
    io.out << "Data import is complete" << '\n'
           << "Members: " << members << '\n'
           << "Last update: " << date << Qt::endl;
    return 0;
}
