// File > Update Data against servers that fail in every way we know of, each a
// real HTTPS (or silent) server on 127.0.0.1. Whatever the server does, the
// user reads what went wrong, and the roster, the date and the data folder
// stay as they were.
#include "HttpsServer.h"
#include "MasterFileBuilder.h"
#include "Roster.h"
#include "TestSupport.h"
#include "ZipBuilder.h"

#include "app/Unit1.h"
#include "storage/DataUpdateFile.h"
#include "storage/Statements.h"
#include "update/DownloadWorker.h"

#include <httplib.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTcpServer>
#include <QtTest>

#include <chrono>
#include <thread>

namespace {

// Closes the query after reading, so the next statement starts on a closed query.
int memberCount(TForm1 &form)
{
    form.FDQuery1.Open(QString::fromLatin1(Statements::kCountMembers));
    const int n = form.FDQuery1.FieldByName(QStringLiteral("n")).AsString().toInt();
    form.FDQuery1.Close();
    return n;
}

} // namespace

class TestServerFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void faults_data();
    void faults();

private:
    QTemporaryDir m_dir;
    std::string m_archive;
    HttpsServer m_server;
    HttpsServer m_untrusted;
    // Trusted by the bundle below, but its certificate names only elsewhere.invalid, so only the
    // name check fails.
    HttpsServer m_mismatched{HttpsServer::Https, "DNS:elsewhere.invalid"};
    // The target of the https-to-http redirect; faults checks that it gets no request in any row.
    HttpsServer m_plain{HttpsServer::PlainHttp};
    RawTlsServer m_raw; // answers no server library would send
    // Listens on loopback and writes nothing, for the no-answer row.
    QTcpServer m_silent;
};

void TestServerFaults::initTestCase()
{
    QApplication::setApplicationDisplayName(QStringLiteral("Zelmar Member Lookup"));
    QVERIFY(m_dir.isValid());
    // Short limits, so that a stalled or silent server fails in moments; the
    // real ones are checked in the download test.
    DownloadWorker::Limits limits;
    // With a 3 s time-out, a server that sends nothing fails in seconds, and the message quotes "3
    // seconds".
    limits.timeoutMs = 3000;
    limits.stallWindowMs = 3000;
    // A 1 MiB cap stops the oversize route after about 16 of its 64 KiB blocks.
    limits.maxBytes = 1024 * 1024;
    limits.rateGraceMs = 4000;
    // The 6 s deadline ends the steady route, which would otherwise send for 15 s.
    limits.deadlineMs = 6000;
    DownloadWorker::setDefaultLimits(limits);

    const QString zip = m_dir.filePath(QStringLiteral("good.zip"));
    // The archive holds one member, while each row starts with five, so an import that went
    // through would change the count.
    writeZip(zip, {{QStringLiteral("zelmarmaster.csv"),
                    masterFileBytes({masterLine(QStringLiteral("9"), QStringLiteral("K9NEW"), QStringLiteral("NEW"),
                                                QStringLiteral("2030-01-01"), QStringLiteral("1"))}),
                    QDateTime(QDate(2024, 3, 5), QTime(23, 30))}});
    m_archive = readFile(zip).toStdString();
    // Captured by value, each handler keeps its own copy for the threads it runs on.
    const std::string archive = m_archive;

    httplib::Server &s = m_server.routes();
    s.Get("/404", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("<html><body>Not here</body></html>", "text/html");
    });
    s.Get("/500", [](const httplib::Request &, httplib::Response &res) {
        res.status = 500;
        res.set_content("<html><body>Broken</body></html>", "text/html");
    });
    // Half the archive, then the connection drops: with a stated length,
    // without one (the end of the connection ends the body), and chunked.
    s.Get("/cut", [archive](const httplib::Request &, httplib::Response &res) {
        // The stated length is the whole archive, but half is written on the first call and false
        // is returned on the next, so the body ends short.
        res.set_content_provider(archive.size(), "application/zip", [archive](size_t offset, size_t, httplib::DataSink &sink) {
            if (offset > 0)
                return false;
            return sink.write(archive.data(), archive.size() / 2);
        });
    });
    s.Get("/no-length", [archive](const httplib::Request &, httplib::Response &res) {
        // No length is stated: half the archive then done(), so the transfer ends cleanly and only
        // the zip check shows it is not whole.
        res.set_content_provider("application/zip", [archive](size_t offset, httplib::DataSink &sink) {
            if (offset == 0)
                sink.write(archive.data(), archive.size() / 2);
            sink.done();
            return true;
        });
    });
    s.Get("/chunked", [archive](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/zip", [archive](size_t offset, httplib::DataSink &sink) {
            // The chunked variant stops after the first half and closes without the final chunk.
            if (offset > 0)
                return false;
            return sink.write(archive.data(), archive.size() / 2);
        });
    });
    // Redirects to itself on every request, so only the client's redirect limit ends it.
    s.Get("/loop", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/loop"); });
    const std::string plain = m_plain.url(QStringLiteral("/archive")).toStdString();
    // Redirects from https to the plain server, which must receive nothing.
    s.Get("/to-http", [plain](const httplib::Request &, httplib::Response &res) { res.set_redirect(plain); });
    // One byte every 50 ms, for at most 20 s.
    s.Get("/trickle", [](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/zip", [](size_t offset, httplib::DataSink &sink) {
            // 400 bytes at 50 ms each would take 20 s, far under 16 KB in 3 s, so the stall rule
            // fires first.
            if (offset >= 400)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return sink.write("P", 1);
        });
    });
    s.Get("/oversize", [](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/zip", [](size_t offset, httplib::DataSink &sink) {
            // 64 blocks of 64 KiB make 4 MiB, four times the cap.
            if (offset >= 4 * 1024 * 1024)
                return false;
            const std::string block(65536, 'Z');
            return sink.write(block.data(), block.size());
        });
    });
    // A 200 with an HTML page: the status passes, so only the zip check can fail it.
    s.Get("/html", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<!DOCTYPE html><html><body>Please log in</body></html>", "text/html");
    });
    // Answers whose body never ends: only what can be quoted is read.
    const auto endless = [](int status) {
        return [status](const httplib::Request &, httplib::Response &res) {
            res.status = status;
            res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink &sink) {
                if (offset >= size_t(64) << 20) // a bound for the test, far past any the client keeps
                    return false;
                const std::string block(16384, 'E');
                return sink.write(block.data(), block.size());
            });
        };
    };
    s.Get("/401-endless", endless(401));
    s.Get("/404-endless", endless(404));
    // A reason body of two lines; the expected message joins them with a space into one quoted
    // line.
    s.Get("/401-says", [](const httplib::Request &, httplib::Response &res) {
        res.status = 401;
        res.set_content("Please log in\nwith your club account", "text/plain");
    });
    // Only 200 is the file: a partial or a choice of answers with the archive is not.
    for (const int status : {206, 300}) {
        s.Get("/" + std::to_string(status), [archive, status](const httplib::Request &, httplib::Response &res) {
            res.status = status;
            res.set_content(archive, "application/zip");
        });
    }
    // Alive and fast enough for the stall rule, too slow on average: 8 KB/s.
    s.Get("/slow-steady", [](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/zip", [](size_t offset, httplib::DataSink &sink) {
            if (offset >= 80 * 1024)
                return false;
            // 1 KB per 125 ms is 8 KB/s; the whole 80 KB would take 10 s.
            std::this_thread::sleep_for(std::chrono::milliseconds(125));
            return sink.write(std::string(1024, 'S').data(), 1024);
        });
    });
    // Fast enough for every rule but the deadline: 40 KB/s for up to 15 s.
    s.Get("/endless-steady", [](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/zip", [](size_t offset, httplib::DataSink &sink) {
            if (offset >= 600 * 1024)
                return false;
            // 2 KB per 50 ms is 40 KB/s; 600 KB would take 15 s.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return sink.write(std::string(2048, 'D').data(), 2048);
        });
    });
    // Compressed by the server although the client asked for the file as stored.
    s.Get("/gzip", [archive](const httplib::Request &, httplib::Response &res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(archive, "application/zip");
    });

    m_raw.on("/endless-headers", [](const RawTlsServer::Write &write) {
        // One status line and then up to 100000 header lines of about 1 KB each, never the empty
        // line, stopping at the first failed write.
        if (!write("HTTP/1.1 200 OK\r\n"))
            return;
        for (int i = 0; i < 100000; ++i) {
            if (!write("X-Junk-" + std::to_string(i) + ": " + std::string(1000, 'j') + "\r\n"))
                return;
        }
    });
    m_raw.on("/slow-headers", [](const RawTlsServer::Write &write) {
        if (!write("HTTP/1.1 200 OK\r\nX-Slow: "))
            return;
        // An unfinished header grows by one byte every 50 ms, at most 400 bytes over 20 s.
        for (int i = 0; i < 400 && write("s"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    m_raw.on("/huge-length", [archive](const RawTlsServer::Write &write) {
        // The stated length is larger than a 64-bit unsigned value can hold.
        write("HTTP/1.1 200 OK\r\nContent-Length: 100000000000000000000\r\nConnection: close\r\n\r\n" + archive);
    });
    m_raw.on("/negative-length", [archive](const RawTlsServer::Write &write) {
        write("HTTP/1.1 200 OK\r\nContent-Length: -5\r\nConnection: close\r\n\r\n" + archive);
    });
    m_raw.on("/two-lengths", [archive](const RawTlsServer::Write &write) {
        // Two Content-Length headers that disagree: the archive's real size and 5.
        write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(archive.size())
              + "\r\nContent-Length: 5\r\nConnection: close\r\n\r\n" + archive);
    });
    m_raw.on("/escapes", [](const RawTlsServer::Write &write) {
        write("HTTP/1.1 403 \x1b]0;owned\x07\x1b[2J\x1b[31mGo away\r\nContent-Length: 0\r\n\r\n");
    });
    // Answers with a line that is not an HTTP status line.
    m_raw.on("/not-http", [](const RawTlsServer::Write &write) { write("SSH-2.0-OpenSSH_9.2\r\n\r\n"); });

    for (HttpsServer *other : {&m_untrusted, &m_mismatched, &m_plain}) {
        // Every other server offers the good archive, so each of their rows fails on the
        // connection alone.
        other->routes().Get("/archive", [archive](const httplib::Request &, httplib::Response &res) {
            res.set_content(archive, "application/zip");
        });
    }
    QVERIFY(m_silent.listen(QHostAddress::LocalHost));
    m_server.start();
    m_untrusted.start();
    m_mismatched.start();
    m_plain.start();
    m_raw.start();

    // Both the club's server and the mismatched one are trusted; only the
    // mismatched one's name is wrong.
    const QString trusted = m_dir.filePath(QStringLiteral("trusted.pem"));
    // The untrusted server's authority is left out; the raw server's is in, so its answers get
    // past the handshake.
    writeFile(trusted, readFile(m_server.caFile()) + readFile(m_mismatched.caFile()) + readFile(m_raw.caFile()));
    qputenv("ZELMAR_CA_FILE", QFile::encodeName(trusted));
    qputenv("ZELMAR_PING_HOST", "localhost");
}

void TestServerFaults::cleanupTestCase()
{
    // Passes a default-constructed Limits, replacing the short limits set in initTestCase.
    DownloadWorker::setDefaultLimits({});
}

void TestServerFaults::faults_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("message"); // a part of the one message shown

    // Builds an address on the main server for a route path.
    const auto at = [this](const char *path) { return m_server.url(QString::fromLatin1(path)); };
    QTest::newRow("404") << at("/404") << "Not Found (404)";
    QTest::newRow("500") << at("/500") << "Internal Server Error (500)";
    // Only the start is fixed, because the byte count follows in the message.
    QTest::newRow("cut body") << at("/cut") << "The download ended after";
    // Without a length the end of the connection is the end of the body: the
    // archive's own structure shows that it is not whole.
    QTest::newRow("no length, cut") << at("/no-length") << "zelmarmaster.csv.zip\" is not a valid zip archive";
    // Integer half of the archive's size: an archive of 301 bytes gives 150.
    QTest::newRow("chunked, cut") << at("/chunked") << QStringLiteral("The download ended after %1 bytes: Connection closed").arg(m_archive.size() / 2);
    QTest::newRow("redirect loop") << at("/loop") << "Too many redirects";
    QTest::newRow("https to http") << at("/to-http") << "Insecure redirect";
    QTest::newRow("untrusted certificate") << m_untrusted.url(QStringLiteral("/archive")) << "SSL handshake failed";
    QTest::newRow("mismatched certificate") << m_mismatched.url(QStringLiteral("/archive")) << "SSL handshake failed";
    // The listening port of the silent server, which accepts nothing and writes nothing.
    QTest::newRow("no answer") << QStringLiteral("https://127.0.0.1:%1/archive").arg(m_silent.serverPort())
                               << "The download timed out: no data arrived for 3 seconds";
    QTest::newRow("trickle") << at("/trickle") << "The download stalled: less than 16 KB arrived in 3 seconds";
    QTest::newRow("oversize") << at("/oversize") << "The download stopped: the file is larger than 1 MB";
    QTest::newRow("html instead of a zip") << at("/html") << "zelmarmaster.csv.zip\" is not a valid zip archive";
    // The server controls how much it sends and how fast; never the memory taken.
    QTest::newRow("401, endless body") << at("/401-endless") << "Unauthorized (401): \"EEEE";
    QTest::newRow("404, endless body") << at("/404-endless") << "Not Found (404)";
    QTest::newRow("401 quoted") << at("/401-says") << "Unauthorized (401): \"Please log in with your club account\"";
    QTest::newRow("headers past 64 KB") << m_raw.url(QStringLiteral("/endless-headers"))
                                        << "The download stopped: the server's answer never finished its headers (more than 64 KB";
    QTest::newRow("headers that trickle") << m_raw.url(QStringLiteral("/slow-headers"))
                                          << "stalled: less than 16 KB arrived in 3 seconds; the server's answer never finished its headers";
    QTest::newRow("too slow on average") << at("/slow-steady") << "The download is too slow: ";
    QTest::newRow("past the deadline") << at("/endless-steady") << "The download did not finish in 6 seconds and was stopped";
    QTest::newRow("206 with the archive") << at("/206") << "The server did not send the file: Partial Content (206)";
    QTest::newRow("300 with the archive") << at("/300") << "The server did not send the file: Multiple Choice (300)";
    // The client must reject the length rather than read the body that follows it.
    QTest::newRow("length 10^20") << m_raw.url(QStringLiteral("/huge-length"))
                                  << "the server's answer states an impossible length (\"100000000000000000000\")";
    QTest::newRow("length -5") << m_raw.url(QStringLiteral("/negative-length")) << "states an impossible length (\"-5\")";
    QTest::newRow("two lengths") << m_raw.url(QStringLiteral("/two-lengths")) << "states an impossible length";
    QTest::newRow("gzip unasked") << at("/gzip") << "the server sent the file encoded (gzip)";
    QTest::newRow("escape sequences in the reason") << m_raw.url(QStringLiteral("/escapes"))
                                                    << "\\u001B]0;owned\\u0007\\u001B[2J\\u001B[31mGo away (403)";
    QTest::newRow("not HTTP") << m_raw.url(QStringLiteral("/not-http")) << "the server's answer is not an HTTP answer";
}

void TestServerFaults::faults()
{
    QFETCH(QString, url);
    QFETCH(QString, message);

    TempDataFolder folder;
    // Five members and an old date, both checked again after the failed update.
    createNumberedRoster(5);
    DataUpdateFile::write(QStringLiteral("January 01 2020"));
    TForm1 form;
    form.show();
    QTRY_VERIFY(form.activationCompleted());
    // Taken after the window has started, including hidden entries, so any file left behind by the
    // update shows.
    const QStringList before = QDir(folder.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    qputenv("ZELMAR_MASTER_URL", url.toUtf8());
    // Clears the plain server's log, so the later check sees only this row's requests.
    m_plain.clearRequests();
    DialogRecorder dialogs;
    // The checks follow with no wait, so the update has run to its end by the time trigger
    // returns.
    form.UpdateData1->trigger();

    // One clear message, never the closing one.
    QCOMPARE(dialogs.shown.size(), 1);
    const QString shown = dialogs.shown.first().text;
    QVERIFY2(shown.contains(message), qPrintable(shown));
    // More than 12 characters rules out a bare status word, and a cancel text must not stand in
    // for the reason.
    QVERIFY2(shown.size() > 12 && !shown.contains(QLatin1String("Operation canceled")), qPrintable(shown));
    // Outside text never reaches the user raw: no control character at all.
    for (const QChar c : shown)
        QVERIFY2(c.category() != QChar::Other_Control || c == QLatin1Char('\n'), qPrintable(shown));
    // The endless bodies must not end up quoted in full.
    QVERIFY2(shown.size() < 1000, "the message quotes too much");
    const ShownDialog &d = dialogs.shown.first();
    // Shown either as an error box or as a message of error type.
    QVERIFY(d.kind == ShownDialog::ErrorBox || d.type == int(mtError));
    // No row, the redirect one included, may reach the plain server.
    QVERIFY(m_plain.requests().isEmpty());

    // Roster, date and data folder as they were.
    QCOMPARE(memberCount(form), 5);
    QCOMPARE(form.GetDataUpdate(), QStringLiteral("January 01 2020"));
    QCOMPARE(DataUpdateFile::read(), QStringLiteral("January 01 2020"));
    QCOMPARE(QDir(folder.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    // The busy cursor must be gone once the update ends.
    QVERIFY(!QApplication::overrideCursor());
}

QTEST_MAIN(TestServerFaults)
#include "tst_server_faults.moc"
