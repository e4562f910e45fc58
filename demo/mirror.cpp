// zelmar-demo-mirror: the club's master-file server in miniature, for the demo.
//
//   zelmar-demo-mirror --folder DIR [--members N] [--rate BYTES_PER_SECOND] [-- PROGRAM ARGS...]
//
// Writes a fictitious roster as DIR/mirror/zelmarmaster.csv.zip, serves it over
// HTTPS on 127.0.0.1 (a free port, a certificate made for this run), and runs
// PROGRAM with the data folder DIR/data and the overrides that point it at this
// server. When PROGRAM ends, the server stops and its exit status is returned.
// Without PROGRAM it serves until interrupted.
//
// It also plays the air on 127.0.0.1 (a decoding program and a cluster, see
// DemoAir) and points the Members on the Air settings of DIR/data at it.
#include "DemoAir.h"
#include "DemoCertificate.h"
#include "DemoRoster.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

namespace {

const char kPath[] = "/download/zelmarmaster.csv.zip";

int usage()
{
    std::fputs("usage: zelmar-demo-mirror --folder DIR [--members N] [--rate BYTES_PER_SECOND] [-- PROGRAM ARGS...]\n",
               stderr);
    return 2;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Serves the archive in pieces, paced to rate bytes a second (0: at once), so
// that the download window has something to show.
void serveArchive(httplib::Server &server, std::shared_ptr<const QByteArray> archive, qint64 rate)
{
    server.Get(kPath, [archive, rate](const httplib::Request &, httplib::Response &response) {
        response.set_content_provider(
            size_t(archive->size()), "application/zip",
            [archive, rate](size_t offset, size_t length, httplib::DataSink &sink) {
                const size_t piece = std::min<size_t>(length, 64 * 1024);
                if (rate > 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(qint64(piece) * 1000000 / rate));
                return sink.write(archive->constData() + offset, piece);
            });
    });
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString folder;
    int members = 85000;
    qint64 rate = 0;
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
        WriteDemoArchive(archivePath, DemoMasterFile(members),
                         QDateTime(QDate::currentDate(), QTime(6, 0)));
        QFile archiveFile(archivePath);
        if (!archiveFile.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + archivePath.toStdString());
        auto archive = std::make_shared<const QByteArray>(archiveFile.readAll());

        const DemoCertificate certificate;
        const QString caFile = QDir(mirror).filePath(QStringLiteral("authority.pem"));
        writeFile(caFile, certificate.authorityPem());

        httplib::SSLServer server(certificate.certificate(), certificate.key());
        if (!server.is_valid())
            throw std::runtime_error("cannot set up the HTTPS server");
        serveArchive(server, archive, rate);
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
        std::fprintf(stderr,
                     "demo: %d fictitious members at %s\ndemo: data folder %s\n"
                     "demo: decodes sent to 127.0.0.1:%d, a cluster at 127.0.0.1:%d\n",
                     members, qPrintable(url), qPrintable(QDir::toNativeSeparators(data)), air.udpPort(),
                     air.clusterPort());
        std::fflush(stderr);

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
        child.setInputChannelMode(QProcess::ForwardedInputChannel);
        child.setWorkingDirectory(root.path());
        // The air plays in this event loop while the program runs.
        QObject::connect(&child, &QProcess::finished, &app, [&](int code, QProcess::ExitStatus how) {
            status = how == QProcess::NormalExit ? code : 128;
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
