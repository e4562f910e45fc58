// zelmar-demo-mirror: the club's master-file server in miniature, for the demo.
//
//   zelmar-demo-mirror --folder DIR [--members N] [--rate BYTES_PER_SECOND] [--again] [-- PROGRAM ARGS...]
//
// Writes a fictitious roster as DIR/mirror/zelmarmaster.csv.zip, serves it over
// HTTPS on 127.0.0.1 (a free port, a certificate made for this run), and runs
// PROGRAM with the data folder DIR/data and the overrides that point it at this
// server. When PROGRAM ends, the server stops and its exit status is returned.
// Without PROGRAM it serves until interrupted.
//
// The archive carries an ETag and a Last-Modified, and a conditional request
// for the archive already held is answered 304. SIGUSR1, or Enter in the
// mirror's terminal, publishes a newer roster (a few more members, dated now);
// with --again, PROGRAM is started once more when it ends after such a
// publication, so that the window's check at start can offer the newer roster.
//
// It also plays the air on 127.0.0.1 (a decoding program and a cluster, see
// DemoAir) and points the Members on the Air settings of DIR/data at it.
#include "DemoAir.h"
#include "DemoCertificate.h"
#include "DemoRoster.h"

#include <httplib.h>

#include "platform/IniFile.h"
#include "storage/DataFolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QTimeZone>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace {

const char kPath[] = "/download/zelmarmaster.csv.zip";

int usage()
{
    std::fputs("usage: zelmar-demo-mirror --folder DIR [--members N] [--rate BYTES_PER_SECOND] [--again]"
               " [-- PROGRAM ARGS...]\n",
               stderr);
    return 2;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

const char kHttpDate[] = "ddd, dd MMM yyyy hh:mm:ss 'GMT'";

// One published archive with its validators.
struct Published
{
    QByteArray archive;
    std::string etag; // quoted, strong
    QDateTime modified; // UTC, whole seconds
    int members = 0;
};

// The archive on offer now: read by the server's threads, replaced by a publication.
class Shelf
{
public:
    std::shared_ptr<const Published> current() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_current;
    }
    void publish(std::shared_ptr<const Published> published)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_current = std::move(published);
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const Published> m_current;
};

// Writes a roster of that many members dated `archived` (local time) and
// reads it back with its validators.
std::shared_ptr<const Published> makeArchive(const QString &path, int members, const QDateTime &archived)
{
    WriteDemoArchive(path, DemoMasterFile(members), archived);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    auto published = std::make_shared<Published>();
    published->archive = file.readAll();
    const QByteArray digest = QCryptographicHash::hash(published->archive, QCryptographicHash::Sha256).toHex();
    published->etag = '"' + digest.left(24).toStdString() + '"';
    QDateTime modified = archived.toUTC();
    modified.setTime(QTime(modified.time().hour(), modified.time().minute(), modified.time().second()));
    published->modified = modified;
    published->members = members;
    return published;
}

// Whether the request's conditions name the archive on offer: If-None-Match
// (weak tags match too) and, only without it, If-Modified-Since.
bool notModified(const httplib::Request &request, const Published &published)
{
    if (request.has_header("If-None-Match")) {
        const QList<QByteArray> tags = QByteArray::fromStdString(request.get_header_value("If-None-Match")).split(',');
        for (QByteArray tag : tags) {
            tag = tag.trimmed();
            if (tag.startsWith("W/"))
                tag = tag.mid(2);
            if (tag == "*" || tag.toStdString() == published.etag)
                return true;
        }
        return false;
    }
    if (request.has_header("If-Modified-Since")) {
        QDateTime since = QLocale::c().toDateTime(QString::fromStdString(request.get_header_value("If-Modified-Since")),
                                                  QString::fromLatin1(kHttpDate));
        since.setTimeZone(QTimeZone::utc());
        return since.isValid() && published.modified <= since;
    }
    return false;
}

// Serves the archive on the shelf in pieces, paced to rate bytes a second (0:
// at once), so that the download window has something to show.
void serveArchive(httplib::Server &server, const Shelf &shelf, qint64 rate)
{
    server.Get(kPath, [&shelf, rate](const httplib::Request &request, httplib::Response &response) {
        const std::shared_ptr<const Published> published = shelf.current();
        response.set_header("ETag", published->etag);
        response.set_header("Last-Modified",
                            QLocale::c().toString(published->modified, QString::fromLatin1(kHttpDate)).toStdString());
        if (notModified(request, *published)) {
            response.status = 304;
            return;
        }
        response.set_content_provider(
            size_t(published->archive.size()), "application/zip",
            [published, rate](size_t offset, size_t length, httplib::DataSink &sink) {
                const size_t piece = std::min<size_t>(length, 64 * 1024);
                if (rate > 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(qint64(piece) * 1000000 / rate));
                return sink.write(published->archive.constData() + offset, piece);
            });
    });
}

std::atomic<bool> g_publishAsked{false};

void askToPublish(int)
{
    g_publishAsked = true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString folder;
    int members = 85000;
    qint64 rate = 0;
    bool again = false;
    QStringList program;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        bool ok = true;
        if (arg == QLatin1String("--") && !args.isEmpty()) {
            program = args;
            break;
        } else if (arg == QLatin1String("--folder") && !args.isEmpty()) {
            folder = args.takeFirst();
        } else if (arg == QLatin1String("--members") && !args.isEmpty()) {
            members = args.takeFirst().toInt(&ok);
            ok = ok && members > 0;
        } else if (arg == QLatin1String("--again")) {
            again = true;
        } else if (arg == QLatin1String("--rate") && !args.isEmpty()) {
            rate = args.takeFirst().toLongLong(&ok);
            ok = ok && rate >= 0;
        } else {
            ok = false;
        }
        if (!ok)
            return usage();
    }
    if (folder.isEmpty())
        return usage();

    try {
        const QDir root(QDir(folder).absolutePath());
        const QString mirror = root.filePath(QStringLiteral("mirror"));
        if (!QDir().mkpath(mirror))
            throw std::runtime_error("cannot create " + mirror.toStdString());
        const QString archivePath = QDir(mirror).filePath(QStringLiteral("zelmarmaster.csv.zip"));
        // The club's file of this morning.
        Shelf shelf;
        shelf.publish(makeArchive(archivePath, members, QDateTime(QDate::currentDate(), QTime(6, 0))));

        const DemoCertificate certificate;
        const QString caFile = QDir(mirror).filePath(QStringLiteral("authority.pem"));
        writeFile(caFile, certificate.authorityPem());

        httplib::SSLServer server(certificate.certificate(), certificate.key());
        if (!server.is_valid())
            throw std::runtime_error("cannot set up the HTTPS server");
        serveArchive(server, shelf, rate);
        const int port = server.bind_to_any_port("127.0.0.1");
        if (port <= 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        const QString url = QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(QLatin1String(kPath));
        std::thread listener([&server] { server.listen_after_bind(); });

        const QString data = root.filePath(QStringLiteral("data"));
        DemoAir air;
        QString error;
        if (!air.start(&error) || !air.writeSettings(data, &error))
            throw std::runtime_error("cannot play the air: " + error.toStdString());
        // The window's check at start is on, so that a newer roster is offered.
        IniFile(QDir(data).filePath(QString::fromLatin1(DataFolder::kSettings)))
            .WriteString(QStringLiteral("RosterCheck"), QStringLiteral("AtStart"), QStringLiteral("1"));
        // The mirror reads its terminal only when it has one; otherwise its
        // input goes to PROGRAM.
        const bool keys = !program.isEmpty() && isatty(STDIN_FILENO);
        std::fprintf(stderr,
                     "demo: %d fictitious members at %s\ndemo: data folder %s\n"
                     "demo: decodes sent to 127.0.0.1:%d, a cluster at 127.0.0.1:%d\n"
                     "demo: %s to publish a newer roster\n",
                     members, qPrintable(url), qPrintable(QDir::toNativeSeparators(data)), air.udpPort(),
                     air.clusterPort(),
                     qPrintable(keys ? QStringLiteral("press Enter here (or send SIGUSR1 to %1)").arg(getpid())
                                     : QStringLiteral("send SIGUSR1 to %1").arg(getpid())));
        std::fflush(stderr);

        int publications = 0;
        bool publishedSinceStart = false;
        const auto publish = [&] {
            const std::shared_ptr<const Published> before = shelf.current();
            // Dated now, and always after the one it replaces.
            QDateTime now = QDateTime::currentDateTime();
            if (now.toUTC() <= before->modified)
                now = before->modified.addSecs(1).toLocalTime();
            shelf.publish(makeArchive(archivePath, members + 25 * ++publications, now));
            publishedSinceStart = true;
            std::fprintf(stderr, "demo: a newer roster of %d members is published%s\n", shelf.current()->members,
                         again && !program.isEmpty() ? "; close the window and it starts again to offer it" : "");
            std::fflush(stderr);
        };
        std::signal(SIGUSR1, askToPublish);
        QTimer signalPoll;
        QObject::connect(&signalPoll, &QTimer::timeout, &app, [&] {
            if (g_publishAsked.exchange(false))
                publish();
        });
        signalPoll.start(200);
        std::unique_ptr<QSocketNotifier> terminal;
        if (keys) {
            terminal = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
            QObject::connect(terminal.get(), &QSocketNotifier::activated, &app, [&] {
                char line[256];
                const ssize_t n = ::read(STDIN_FILENO, line, sizeof line);
                if (n <= 0)
                    terminal->setEnabled(false);
                else if (std::memchr(line, '\n', size_t(n)))
                    publish();
            });
        }

        int status = 0;
        if (program.isEmpty()) {
            app.exec(); // until interrupted
            server.stop();
            listener.join();
            return 0;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZELMAR_DATA_DIR"), data);
        environment.insert(QStringLiteral("ZELMAR_MASTER_URL"), url);
        environment.insert(QStringLiteral("ZELMAR_CA_FILE"), caFile);
        environment.insert(QStringLiteral("ZELMAR_PING_HOST"), QStringLiteral("127.0.0.1"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.setInputChannelMode(keys ? QProcess::ManagedInputChannel : QProcess::ForwardedInputChannel);
        child.setWorkingDirectory(root.path());
        // The air plays in this event loop while the program runs.
        QObject::connect(&child, &QProcess::finished, &app, [&](int code, QProcess::ExitStatus how) {
            status = how == QProcess::NormalExit ? code : 128;
            if (again && publishedSinceStart) {
                publishedSinceStart = false;
                std::fputs("demo: starting it again\n", stderr);
                child.start(program.first(), program.mid(1));
                return;
            }
            app.quit();
        });
        QObject::connect(&child, &QProcess::errorOccurred, &app, [&](QProcess::ProcessError e) {
            if (e != QProcess::FailedToStart)
                return;
            std::fprintf(stderr, "demo: cannot start %s: %s\n", qPrintable(program.first()),
                         qPrintable(child.errorString()));
            status = 127;
            app.quit();
        });
        child.start(program.first(), program.mid(1));
        if (keys)
            child.closeWriteChannel();
        app.exec();
        server.stop();
        listener.join();
        std::fputs("demo: mirror stopped\n", stderr);
        return status;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zelmar-demo-mirror: %s\n", e.what());
        return 1;
    }
}
