// The servers bench/download.sh runs zelmar update against: the club's
// archive of a synthetic roster, and answers that would cost a careless client
// its memory (bodies and headers that never end). Prints the trusted
// certificates' file and one "NAME URL" line per answer, then serves until
// its standard input closes.
#include "HttpsServer.h"
#include "MasterFileBuilder.h"
#include "TestSupport.h"
#include "ZipBuilder.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

// A body that never ends (up to 64 GB), as fast as the client takes it.
httplib::Server::Handler endless(int status)
{
    return [status](const httplib::Request &, httplib::Response &res) {
        res.status = status;
        res.set_chunked_content_provider("text/html", [](size_t offset, httplib::DataSink &sink) {
            if (offset >= (size_t(64) << 30))
                return false;
            static const std::string block(65536, 'E');
            return sink.write(block.data(), block.size());
        });
    };
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("zelmarmaster.csv.zip"));
    writeZip(zip, {{QStringLiteral("zelmarmaster.csv"), syntheticRoster(lines), QDateTime(QDate(2024, 3, 5), QTime(23, 30))}});
    const std::string archive = readFile(zip).toStdString();

    HttpsServer server;
    httplib::Server &s = server.routes();
    s.Get("/archive", [archive](const httplib::Request &, httplib::Response &res) {
        res.set_content(archive, "application/zip");
    });
    s.Get("/401-endless", endless(401));
    s.Get("/404-endless", endless(404));
    s.Get("/200-endless", endless(200));
    RawTlsServer raw;
    raw.on("/endless-headers", [](const RawTlsServer::Write &write) {
        if (!write("HTTP/1.1 200 OK\r\n"))
            return;
        const std::string line = "X-Junk: " + std::string(1000, 'j') + "\r\n";
        while (write(line)) {
        }
    });
    raw.on("/slow-headers", [](const RawTlsServer::Write &write) {
        if (!write("HTTP/1.1 200 OK\r\n"))
            return;
        while (write("X-Slow: ssssssssssssssssssssssssssssssssssssssss\r\n"))
            std::this_thread::sleep_for(std::chrono::milliseconds(150)); // 300 bytes a second
    });
    server.start();
    raw.start();

    const QString trusted = dir.filePath(QStringLiteral("trusted.pem"));
    writeFile(trusted, readFile(server.caFile()) + readFile(raw.caFile()));
    std::cout << "ca " << trusted.toStdString() << '\n';
    for (const char *path : {"/archive", "/401-endless", "/404-endless", "/200-endless"})
        std::cout << (path + 1) << ' ' << server.url(QString::fromLatin1(path)).toStdString() << '\n';
    for (const char *path : {"/endless-headers", "/slow-headers"})
        std::cout << (path + 1) << ' ' << raw.url(QString::fromLatin1(path)).toStdString() << '\n';
    std::cout << "ready" << std::endl;

    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    return 0;
}
