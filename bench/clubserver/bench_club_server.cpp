// What the club's server sends: bytes on the wire (TLS included) while
// zelmar update --if-newer runs RUNS times against an unchanged roster, then
// once after a change, beside plain updates that fetch the archive every time.
// A relay on 127.0.0.1 in front of a local HTTPS server counts every byte in
// both directions. The monthly figures for 1,000 / 10,000 / 100,000 copies
// checking daily are worked out from these counts.
#include "CliRunner.h"
#include "HttpsServer.h"
#include "MasterFileBuilder.h"
#include "ZipBuilder.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <mutex>

namespace {

QTextStream out(stdout);

// Forwards each connection to the server's port and counts what passes.
class CountingRelay : public QObject
{
public:
    // The counters are atomic because the relay thread adds to them while the main thread reads
    // and resets them.
    std::atomic<qint64> toServer{0};
    std::atomic<qint64> toClient{0};
    std::atomic<int> connections{0};

    CountingRelay(int target) : m_target(target) {}

    // Port 0 lets the system choose a free port, which is returned; a failure to listen aborts the
    // program.
    int listen()
    {
        m_listener = new QTcpServer(this);
        if (!m_listener->listen(QHostAddress::LocalHost, 0))
            qFatal("relay: cannot listen");
        connect(m_listener, &QTcpServer::newConnection, this, [this] {
            // Every pending connection is taken in a loop, since one signal can stand for several
            // connections.
            while (QTcpSocket *client = m_listener->nextPendingConnection()) {
                ++connections;
                // The server-side socket is a child of the client socket, so when the client is
                // deleted later the server socket goes with it.
                auto *server = new QTcpSocket(client);
                server->connectToHost(QHostAddress::LocalHost, quint16(m_target));
                connect(client, &QTcpSocket::readyRead, server, [this, client, server] {
                    const QByteArray bytes = client->readAll();
                    toServer += bytes.size();
                    server->write(bytes);
                });
                connect(server, &QTcpSocket::readyRead, client, [this, client, server] {
                    const QByteArray bytes = server->readAll();
                    toClient += bytes.size();
                    client->write(bytes);
                });
                // Closing either side closes the other. Only the client's disconnect schedules
                // deletion, which also removes its child server socket.
                connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
                connect(client, &QTcpSocket::disconnected, client, [client, server] {
                    server->disconnectFromHost();
                    client->deleteLater();
                });
            }
        });
        return m_listener->serverPort();
    }

    // Reads both atomics and returns their sum: the traffic in both directions since the last
    // reset.
    qint64 total() const { return toServer + toClient; }
    // Called from the main thread between phases so that each phase's totals and connection count
    // start from zero.
    void reset()
    {
        toServer = 0;
        toClient = 0;
        connections = 0;
    }

private:
    int m_target;
    QTcpServer *m_listener = nullptr;
};

// The archive as a static file: stable validators, conditions honoured.
struct Archive
{
    // The mutex lets publish replace the archive on the main thread while the server's handler
    // thread may be reading it.
    std::mutex mutex;
    std::string bytes;
    std::string etag;
    std::string lastModified;
};

// Writes a zip holding one synthetic roster CSV to a.zip in folder and returns the file's bytes. A
// different firstNumber and time make the second archive differ from the first.
QByteArray makeArchive(const QString &folder, int members, int firstNumber, const QDateTime &time)
{
    const QString path = folder + QStringLiteral("/a.zip");
    writeZip(path, {{QStringLiteral("zelmarmaster.csv"), syntheticRoster(members, firstNumber), time}});
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the archive");
    return file.readAll();
}

// Uses decimal units. For example, 2.5e9 bytes prints as "2.50 GB", and anything under 1e9 prints
// in MB with one decimal.
QString mb(double bytes)
{
    if (bytes >= 1e12)
        return QString::number(bytes / 1e12, 'f', 2) + QStringLiteral(" TB");
    if (bytes >= 1e9)
        return QString::number(bytes / 1e9, 'f', 2) + QStringLiteral(" GB");
    return QString::number(bytes / 1e6, 'f', 1) + QStringLiteral(" MB");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString zelmarPath = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/app/zelmar");
    // RUNS in the environment sets the number of conditional checks; the default is 1000.
    const int runs = qEnvironmentVariableIsSet("RUNS") ? qEnvironmentVariableIntValue("RUNS") : 1000;
    const int members = 85000;
    QTemporaryDir dir;

    Archive archive;
    // Replaces the served body and both validators together under the lock, so the handler never
    // sees a new body with old validators.
    const auto publish = [&](const QByteArray &bytes, const char *etag, const char *lastModified) {
        std::lock_guard lock(archive.mutex);
        archive.bytes = bytes.toStdString();
        archive.etag = etag;
        archive.lastModified = lastModified;
    };
    publish(makeArchive(dir.path(), members, 1, QDateTime(QDate(2026, 12, 1), QTime(6, 0))), "\"roster-1\"",
            "Tue, 01 Dec 2026 06:00:00 GMT");

    HttpsServer server;
    server.routes().Get("/download/zelmarmaster.csv.zip", [&archive](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard lock(archive.mutex);
        res.set_header("ETag", archive.etag);
        res.set_header("Last-Modified", archive.lastModified);
        res.set_header("Cache-Control", "no-cache");
        // If-None-Match is compared whenever it is present. Only when it is absent is
        // If-Modified-Since used, and then as an exact string match with Last-Modified, not as a
        // date. For example, sending "Tue, 01 Dec 2026 06:00:00 GMT" gets a 304 until the second
        // publish.
        const bool match = req.has_header("If-None-Match")
            ? req.get_header_value("If-None-Match") == archive.etag
            : req.has_header("If-Modified-Since") && req.get_header_value("If-Modified-Since") == archive.lastModified;
        if (match) {
            res.status = 304;
            return;
        }
        res.set_content(archive.bytes, "application/zip");
    });
    server.start();

    // The relay is moved to its own thread so its sockets keep moving bytes while the main thread
    // is blocked waiting on each zelmar run.
    QThread relayThread;
    CountingRelay relay(server.port());
    relay.moveToThread(&relayThread);
    relayThread.start();
    int relayPort = 0;
    // listen runs on the relay thread, so the QTcpServer is created there. The blocking call
    // ensures relayPort is set before the URL below is built.
    QMetaObject::invokeMethod(&relay, [&] { relayPort = relay.listen(); }, Qt::BlockingQueuedConnection);

    const QString data = dir.filePath(QStringLiteral("quib"));
    // The URL points at the relay's port rather than the server's, so every byte zelmar sends or
    // receives is counted. The CA file lets it trust the local certificate.
    const QMap<QString, QString> env{
        {QStringLiteral("ZELMAR_MASTER_URL"),
         QStringLiteral("https://127.0.0.1:%1/download/zelmarmaster.csv.zip").arg(relayPort)},
        {QStringLiteral("ZELMAR_CA_FILE"), server.caFile()},
        {QStringLiteral("ZELMAR_PING_HOST"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")}};
    // Runs the command-line program against the temporary data folder with the environment above,
    // and aborts on any non-zero exit.
    const auto zelmar = [&](const QStringList &args) {
        const CliRun run = runCli(zelmarPath, QStringList{QStringLiteral("--data-dir"), data} + args, env);
        if (run.exitCode != 0)
            qFatal("zelmar %s failed: %s", qPrintable(args.join(QLatin1Char(' '))), qPrintable(run.err));
        return run;
    };

    // A plain update: the whole archive.
    zelmar({QStringLiteral("update")});
    // The first full download, handshakes included, becomes the per-day cost of a client that does
    // not use conditional requests.
    const qint64 full = relay.total();
    relay.reset();

    // Unchanged roster: every check answered 304.
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < runs; ++i) {
        const CliRun run = zelmar({QStringLiteral("update"), QStringLiteral("--if-newer")});
        // Each check must report that the roster is up to date; anything else aborts with the run
        // number and output.
        if (!run.out.startsWith(QStringLiteral("The roster is up to date")))
            qFatal("run %d: %s", i, qPrintable(run.out));
    }
    const double seconds = clock.elapsed() / 1000.0;
    const qint64 unchanged = relay.total();
    const int unchangedConnections = relay.connections;
    relay.reset();

    // One change: the next check fetches it whole.
    publish(makeArchive(dir.path(), members, 2, QDateTime(QDate(2026, 12, 8), QTime(6, 0))), "\"roster-2\"",
            "Tue, 08 Dec 2026 06:00:00 GMT");
    // After roster-2 is published, neither validator the client holds matches, so the handler
    // sends the full archive and the import must report completion.
    const CliRun changed = zelmar({QStringLiteral("update"), QStringLiteral("--if-newer")});
    if (!changed.out.startsWith(QStringLiteral("Data import is complete")))
        qFatal("after the change: %s", qPrintable(changed.out));
    const qint64 afterChange = relay.total();

    // The average bytes of one check answered 304, from the total over all runs.
    const double perCheck = double(unchanged) / runs;
    out << "archive " << archive.bytes.size() << " bytes (" << members << " members)\n"
        << "plain update: " << full << " bytes on the wire\n"
        << runs << " x update --if-newer, roster unchanged: " << unchanged << " bytes in " << unchangedConnections
        << " connections, " << QString::number(perCheck, 'f', 0) << " bytes a check ("
        << QString::number(seconds, 'f', 1) << " s)\n"
        << "update --if-newer after one change: " << afterChange << " bytes\n"
        << "a month of daily checks, the roster changing once (29 checks answered 304, one download):\n";
    for (const int copies : {1000, 10000, 100000}) {
        // A month is taken as 30 days: 29 checks answered 304 plus one changed download, against
        // 30 full downloads without conditions. For example, with perCheck 4000 and afterChange
        // 3,000,000, 1000 copies come to 1000 × 3,116,000 = 3.12 GB.
        const double with = copies * (29 * perCheck + double(afterChange));
        const double without = copies * 30.0 * double(full);
        out << "  " << copies << " copies: " << mb(with) << " with conditional requests, " << mb(without)
            << " without\n";
    }
    out.flush();
    // The relay thread is stopped and joined before relay and relayThread go out of scope at the
    // end of main.
    relayThread.quit();
    relayThread.wait();
    return 0;
}
