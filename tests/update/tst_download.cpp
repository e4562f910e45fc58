// The download worker and window against real HTTPS servers on 127.0.0.1.
#include "HttpsServer.h"
#include "TestSupport.h"

#include "update/DownloadWorker.h"
#include "update/FileDownload.h"

#include <httplib.h>

#include <QLabel>
#include <QPushButton>
#include <QMainWindow>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

enum class Target { Good, Untrusted, ClosedPort, NoAnswer };

struct Outcome
{
    QList<QPair<qint64, qint64>> progress;
    QStringList started;
    bool completed = false;
    QString requestError;
    bool downloadError = false;
    bool endedByException = false;
};

// Runs one worker to its end, the test's thread taking the notifications.
Outcome runWorker(const QString &url, const QString &file,
                  const std::function<void(DownloadWorker &)> &extra = {},
                  const DownloadWorker::Limits &limits = DownloadWorker::defaultLimits())
{
    Outcome o;
    // The lambdas below capture o by reference, and o outlives the worker, which is destroyed when
    // this function returns. Each connection uses the worker as its context object, and the worker
    // lives on this thread, so the notifications are delivered here.
    DownloadWorker worker(url, file, limits);
    QObject::connect(&worker, &DownloadWorker::transferStarted, &worker,
                     [&](const QString &u, const QString &f) { o.started << u << f; });
    QObject::connect(&worker, &DownloadWorker::receiveData, &worker,
                     [&](qint64 length, qint64 read) { o.progress.append({length, read}); });
    QObject::connect(&worker, &DownloadWorker::requestCompleted, &worker, [&] { o.completed = true; });
    QObject::connect(&worker, &DownloadWorker::requestError, &worker,
                     [&](const QString &message) { o.requestError = message; });
    QObject::connect(&worker, &DownloadWorker::downloadError, &worker, [&] { o.downloadError = true; });
    // Lets a test add its own connections before start, for example a handler that throws, so they
    // are in place before the first signal can be emitted.
    if (extra)
        extra(worker);
    QEventLoop loop;
    // finished is emitted from the worker's thread after every notification it queued, so the loop
    // quits only once all of them have been delivered.
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    // A backstop of 120 s ends the loop if finished never arrives. wait() below still blocks until
    // the thread really ends.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    worker.start();
    loop.exec();
    // The thread must have ended before endedByException is read and before the worker goes out of
    // scope.
    worker.wait();
    o.endedByException = worker.endedByException();
    return o;
}

} // namespace

// The servers and the temporary directory are shared by every slot and are built once in
// initTestCase. The slots up to defaultLimits drive DownloadWorker directly, and the rest drive
// TfrmFileDownload. The two atomics let a test hold the /slow handler and release it later.
class TestDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void transfers_data();
    void transfers();
    void knownLengthInBlocks();
    void userAgent();
    void rewritesLongerFile();
    void missingFolderSendsNoRequest();
    void failingHandlerEndsWorker();
    void unreadableCaFile();
    void paceAndSize_data();
    void paceAndSize();
    void defaultLimits();

    void windowLayout();
    void progressArithmetic_data();
    void progressArithmetic();
    void modalDownload_data();
    void modalDownload();
    void closeGuard();
    void cancel_data();
    void cancel();
    void failedWorkerLetsWindowClose();
    void oneTransferPerWindow();

private:
    QString url(Target target, const QString &path) const;

    // Every file a test writes or downloads goes here.
    QTemporaryDir m_dir;
    // 300000 bytes from a fixed seed. Several routes serve them, and downloaded files are compared
    // against them.
    QByteArray m_payload;
    HttpsServer m_server;
    HttpsServer m_untrusted;
    // Its request log shows whether any transfer was redirected from https to plain http.
    HttpsServer m_plain{HttpsServer::PlainHttp};
    QTcpServer m_silent; // takes connections and never answers
    // Read by the /slow handler on a server thread and written by the test thread, hence atomic.
    // While it is false, /slow keeps its request waiting.
    std::atomic<bool> m_releaseSlow{false};
    // Set by the /slow handler when a request reaches it, so a test knows the transfer is under
    // way before it acts.
    std::atomic<bool> m_slowArrived{false};
};

QString TestDownload::url(Target target, const QString &path) const
{
    switch (target) {
    case Target::Good: return m_server.url(path);
    case Target::Untrusted: return m_untrusted.url(path);
    case Target::ClosedPort: return QStringLiteral("https://127.0.0.1:%1%2").arg(closedPort()).arg(path);
    case Target::NoAnswer: return QStringLiteral("https://127.0.0.1:%1%2").arg(m_silent.serverPort()).arg(path);
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

void TestDownload::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The seed is fixed, so the payload is the same on every run.
    m_payload.resize(300000);
    QRandomGenerator gen(4711);
    for (char &c : m_payload)
        c = char(gen.bounded(256));
    // Each handler captures this std::string copy by value, so server threads never read m_payload
    // itself.
    const std::string payload = m_payload.toStdString();

    httplib::Server &s = m_server.routes();
    // Sends the whole payload with a Content-Length, the case of a known length.
    s.Get("/archive", [payload](const httplib::Request &, httplib::Response &res) {
        res.set_content(payload, "application/zip");
    });
    s.Get("/chunked", [payload](const httplib::Request &, httplib::Response &res) {
        // No length is stated. The payload goes out in pieces of up to 16384 bytes: 18 full pieces
        // make 294912 bytes and a last one of 5088, and the next call ends the body.
        res.set_chunked_content_provider("application/zip", [payload](size_t offset, httplib::DataSink &sink) {
            if (offset >= payload.size()) {
                sink.done();
                return true;
            }
            const size_t n = std::min<size_t>(16384, payload.size() - offset);
            return sink.write(payload.data() + offset, n);
        });
    });
    s.Get("/blocks", [](const httplib::Request &, httplib::Response &res) {
        // States 1000 bytes. Each call waits 30 ms and writes 250 bytes, so four blocks of 'a',
        // 'b', 'c' and 'd' arrive with pauses between them, which gives several progress reports.
        res.set_content_provider(1000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink &sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            const std::string block(250, char('a' + offset / 250));
            return sink.write(block.data(), block.size());
        });
    });
    s.Get("/zero-length", [](const httplib::Request &, httplib::Response &res) {
        // A stated length of 0, which the worker is expected to treat as no length.
        res.set_content("", "application/zip");
    });
    s.Get("/missing", [](const httplib::Request &, httplib::Response &res) {
        // An error status with an HTML body. The tests expect neither progress nor the payload to
        // be written.
        res.status = 404;
        res.set_content("<html><body>no such file</body></html>", "text/html");
    });
    s.Get("/short", [payload](const httplib::Request &, httplib::Response &res) {
        // States 305000 bytes but writes only the 300000 of the payload, then returns false and
        // drops the connection 5000 bytes short.
        res.set_content_provider(payload.size() + 5000, "application/zip",
                                 [payload](size_t offset, size_t, httplib::DataSink &sink) {
                                     if (offset >= payload.size())
                                         return false; // the connection drops mid-body
                                     return sink.write(payload.data() + offset, payload.size() - offset);
                                 });
    });
    // /r/N redirects to /r/N-1, and /r/0 redirects to /archive, so /r/4 reaches the archive after
    // 5 redirects and /r/5 needs 6.
    s.Get(R"(/r/(\d+))", [](const httplib::Request &req, httplib::Response &res) {
        const int left = std::stoi(req.matches[1]);
        if (left == 0)
            res.set_redirect("/archive");
        else
            res.set_redirect("/r/" + std::to_string(left - 1));
    });
    // An absolute http address on m_plain, so /insecure redirects from https down to plain http.
    const std::string plainArchive = m_plain.url(QStringLiteral("/archive")).toStdString();
    s.Get("/insecure", [plainArchive](const httplib::Request &, httplib::Response &res) {
        res.set_redirect(plainArchive);
    });
    s.Get("/agent", [](const httplib::Request &req, httplib::Response &res) {
        // Echoes the request's User-Agent header as the body, so the downloaded file holds what
        // the worker sent.
        res.set_content(req.get_header_value("User-Agent"), "text/plain");
    });
    s.Get("/slow", [this, payload](const httplib::Request &, httplib::Response &res) {
        // Signals arrival, then holds back even the headers. It polls every 10 ms for up to 3000
        // rounds, about 30 s, and then answers with the payload either way.
        m_slowArrived = true;
        for (int i = 0; i < 3000 && !m_releaseSlow; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content(payload, "application/zip");
    });
    // One byte every 50 ms, for at most 20 s: alive, but far too slow.
    s.Get("/trickle", [](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/zip", [](size_t offset, httplib::DataSink &sink) {
            // Returning false ends the connection after 400 bytes, so the client does not wait
            // forever.
            if (offset >= 400)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return sink.write("x", 1);
        });
    });
    // 20 KB every 100 ms for 1.5 s: slow, but fast enough.
    s.Get("/steady", [](const httplib::Request &, httplib::Response &res) {
        // 15 blocks of 20480 bytes make 307200. At one block per 100 ms, any half-second carries
        // about 100 KB, far above the 16 KB the trickle row's message names.
        res.set_content_provider(15 * 20480, "application/zip", [](size_t, size_t, httplib::DataSink &sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::string block(20480, 's');
            return sink.write(block.data(), block.size());
        });
    });
    // Headers, one block, then silence until the client goes (at most 20 s).
    const auto silentAfter = [](size_t length) {
        return [length](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(length, "application/zip", [](size_t offset, size_t, httplib::DataSink &sink) {
                if (offset == 0)
                    return sink.write("PK", 2);
                for (int i = 0; i < 2000 && sink.is_writable(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return false;
            });
        };
    };
    s.Get("/silent", silentAfter(1000));
    // One byte over kMaxBytes is stated, so a worker with the default bound can refuse from the
    // headers alone.
    s.Get("/huge", silentAfter(size_t(DownloadWorker::kMaxBytes) + 1));
    // The same payload is served here, so a download that wrongly succeeds would show in the
    // file's contents.
    m_untrusted.routes().Get("/archive", [payload](const httplib::Request &, httplib::Response &res) {
        res.set_content(payload, "application/zip");
    });
    m_plain.routes().Get("/archive", [payload](const httplib::Request &, httplib::Response &res) {
        res.set_content(payload, "application/zip");
    });
    // Listens on a free port. Nothing ever reads the connections it takes, so a client connects
    // but gets no TLS answer.
    QVERIFY(m_silent.listen(QHostAddress::LocalHost));
    m_server.start();
    m_untrusted.start();
    m_plain.start();
    // Trust is set through this variable. unreadableCaFile swaps it, and the Untrusted row expects
    // the other server's handshake to fail.
    qputenv("ZELMAR_CA_FILE", QFile::encodeName(m_server.caFile()));
}

void TestDownload::cleanupTestCase()
{
    // Lets any /slow handler still waiting answer now, rather than after its 30 s.
    m_releaseSlow = true;
}

// 5 redirects are the most that are followed; 6 (/r/5 plus the last hop)
// are one too many.
void TestDownload::transfers_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QString>("error"); // the message, or its start; empty: none
    // true when every progress pair should carry the payload size as its length. false rows expect
    // -1, or do not check progress.
    QTest::addColumn<bool>("knownLength");

    const int good = int(Target::Good);
    QTest::newRow("with length") << good << "/archive" << true << "" << true;
    QTest::newRow("chunked") << good << "/chunked" << true << "" << false;
    QTest::newRow("404") << good << "/missing" << false << "Not Found (404)" << false;
    // transfers compares only the start of the message, so each row lists just its stable
    // beginning.
    QTest::newRow("cut short") << good << "/short" << false
                               << "The download ended after 300000 of 305000 bytes: Connection closed" << false;
    QTest::newRow("5 redirects") << good << "/r/4" << true << "" << true;
    QTest::newRow("6 redirects") << good << "/r/5" << false << "Too many redirects" << false;
    QTest::newRow("https to http") << good << "/insecure" << false << "Insecure redirect" << false;
    // Only m_server's CA file is named in ZELMAR_CA_FILE.
    QTest::newRow("untrusted certificate") << int(Target::Untrusted) << "/archive" << false << "SSL handshake failed" << false;
    QTest::newRow("closed port") << int(Target::ClosedPort) << "/archive" << false << "Connection refused" << false;
}

void TestDownload::transfers()
{
    QFETCH(int, target);
    QFETCH(QString, path);
    QFETCH(bool, completed);
    QFETCH(QString, error);
    QFETCH(bool, knownLength);

    const QString file = m_dir.filePath(QStringLiteral("transfer.zip"));
    // The old contents let failure rows check that the payload never replaced them, and success
    // rows that they were overwritten.
    writeFile(file, QByteArray("old contents"));
    // Clears m_plain's log, so the last check sees only this row's requests.
    m_plain.clearRequests();
    const QString address = url(Target(target), path);
    const Outcome o = runWorker(address, file);

    QCOMPARE(o.started, QStringList({address, file}));
    QCOMPARE(o.completed, completed);
    QVERIFY(!o.downloadError);
    QVERIFY(!o.endedByException);
    if (completed) {
        QVERIFY2(o.requestError.isEmpty(), qPrintable(o.requestError));
        QCOMPARE(readFile(file), m_payload);
        const qint64 length = knownLength ? m_payload.size() : -1;
        // At least the opening (length, 0) report and the final one, which carries the full count.
        QVERIFY(o.progress.size() >= 2);
        QCOMPARE(o.progress.first(), qMakePair(length, qint64(0)));
        QCOMPARE(o.progress.last(), qMakePair(length, qint64(m_payload.size())));
        for (const auto &p : o.progress)
            QCOMPARE(p.first, length);
    } else {
        // With an empty error, startsWith is true for any message, but only completed rows have an
        // empty error.
        QVERIFY2(o.requestError.startsWith(error), qPrintable(o.requestError));
        if (path == QLatin1String("/short")) // what arrived is kept, but it is no success
            QCOMPARE(readFile(file), m_payload);
        else
            QVERIFY(readFile(file) != m_payload);
        // An error status must not produce progress reports for its HTML body.
        if (path == QLatin1String("/missing"))
            QVERIFY(o.progress.isEmpty()); // no progress for an error status
    }
    QVERIFY(m_plain.requests().isEmpty()); // never downgraded to plain http
}

void TestDownload::knownLengthInBlocks()
{
    const QString file = m_dir.filePath(QStringLiteral("blocks.bin"));
    const Outcome o = runWorker(m_server.url(QStringLiteral("/blocks")), file);
    QVERIFY(o.completed);
    QCOMPARE(o.progress.first(), qMakePair(qint64(1000), qint64(0)));
    QCOMPARE(o.progress.last(), qMakePair(qint64(1000), qint64(1000)));
    // Each report must carry strictly more bytes than the one before. With four 250-byte blocks,
    // reads rise in steps up to 1000.
    for (qsizetype i = 1; i < o.progress.size(); ++i)
        QVERIFY(o.progress[i].second > o.progress[i - 1].second);
    QCOMPARE(readFile(file).size(), 1000);

    // A stated length of 0 counts as no length.
    const Outcome empty = runWorker(m_server.url(QStringLiteral("/zero-length")), file);
    QVERIFY(empty.completed);
    // Exactly one report: no length (-1) and nothing read.
    QCOMPARE(empty.progress, (QList<QPair<qint64, qint64>>{{-1, 0}}));
    QCOMPARE(readFile(file), QByteArray());
}

void TestDownload::userAgent()
{
    const QString file = m_dir.filePath(QStringLiteral("agent.txt"));
    QVERIFY(runWorker(m_server.url(QStringLiteral("/agent")), file).completed);
    // /agent echoed the header, so the file must hold exactly this string.
    QCOMPARE(readFile(file),
             QByteArray("Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 7.0; InfoPath.3; .NET CLR 3.1.40767; "
                        "Trident/6.0; en-IN)"));
}

void TestDownload::rewritesLongerFile()
{
    const QString file = m_dir.filePath(QStringLiteral("longer.bin"));
    // 5000 bytes of 'x' come before a 1000-byte download. The file must be truncated, not written
    // over in place, so no 'x' may remain.
    writeFile(file, QByteArray(5000, 'x'));
    QVERIFY(runWorker(m_server.url(QStringLiteral("/blocks")), file).completed);
    const QByteArray got = readFile(file);
    QCOMPARE(got.size(), 1000);
    QVERIFY(!got.contains('x'));
}

void TestDownload::missingFolderSendsNoRequest()
{
    m_server.clearRequests();
    // The parent folders do not exist, so the local file cannot be opened.
    const QString file = m_dir.filePath(QStringLiteral("no/such/folder/file.zip"));
    const Outcome o = runWorker(m_server.url(QStringLiteral("/archive")), file);
    // This failure goes through downloadError, not requestError. No request reaches the server and
    // no file is created.
    QVERIFY(o.downloadError);
    QVERIFY(!o.completed);
    QVERIFY(o.requestError.isEmpty());
    QVERIFY(m_server.requests().isEmpty());
    QVERIFY(!QFileInfo::exists(file));
}

void TestDownload::failingHandlerEndsWorker()
{
    m_server.clearRequests();
    const QString file = m_dir.filePath(QStringLiteral("never.zip"));
    const Outcome o = runWorker(m_server.url(QStringLiteral("/archive")), file, [](DownloadWorker &worker) {
        // A handler that throws when the transfer starts. The worker must end with
        // endedByException set, before it sends any request.
        QObject::connect(&worker, &DownloadWorker::transferStarted, &worker,
                         [] { throw std::runtime_error("refused"); });
    });
    QVERIFY(o.endedByException);
    QVERIFY(!o.completed && !o.downloadError && o.requestError.isEmpty());
    QVERIFY(m_server.requests().isEmpty());
}

void TestDownload::unreadableCaFile()
{
    const QByteArray trusted = qgetenv("ZELMAR_CA_FILE");
    // A path in m_dir that was never written, so no certificate can be read.
    qputenv("ZELMAR_CA_FILE", QFile::encodeName(m_dir.filePath(QStringLiteral("none.pem"))));
    const Outcome o = runWorker(m_server.url(QStringLiteral("/archive")), m_dir.filePath(QStringLiteral("ca.zip")));
    // Restored before the checks, so a failing QVERIFY cannot leave later tests with the
    // unreadable path.
    qputenv("ZELMAR_CA_FILE", trusted);
    QVERIFY(!o.completed);
    QVERIFY2(o.requestError.startsWith(QStringLiteral("No trusted certificate could be read from")),
             qPrintable(o.requestError));
}

void TestDownload::paceAndSize_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("windowMs");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<QString>("error"); // empty: completes

    const int good = int(Target::Good);
    const qint64 max = DownloadWorker::kMaxBytes;
    // The silent TCP server takes the connection but never answers, so the 500 ms without data
    // runs out first.
    QTest::newRow("no answer") << int(Target::NoAnswer) << "/archive" << 500 << 60000 << max
                               << "The download timed out: no data arrived for 500 ms";
    QTest::newRow("silent after the headers") << good << "/silent" << 500 << 60000 << max
                                              << "The download timed out: no data arrived for 500 ms";
    // 20 bytes a second against a 1000 ms window: the connection stays alive but is too slow.
    QTest::newRow("trickle") << good << "/trickle" << 60000 << 1000 << max
                             << "The download stalled: less than 16 KB arrived in 1 second";
    QTest::newRow("steady") << good << "/steady" << 60000 << 500 << max << "";
    // /blocks ends in about 120 ms, four waits of 30 ms, well before one 2000 ms window has
    // passed, and is expected to complete.
    QTest::newRow("shorter than a stretch") << good << "/blocks" << 60000 << 2000 << max << "";
    // A stated 300000 bytes exceeds the 65536 bound, so the transfer stops on the header.
    QTest::newRow("stated length past the bound") << good << "/archive" << 60000 << 60000 << qint64(65536)
                                                  << "The download stopped: the file is larger than 64 KB";
    // No length is stated here, so the bound can only be hit while bytes are being counted.
    QTest::newRow("chunked past the bound") << good << "/chunked" << 60000 << 60000 << qint64(65536)
                                            << "The download stopped: the file is larger than 64 KB";
    // The bound equals the payload size exactly, and the row expects success, so reaching the
    // bound exactly is allowed.
    QTest::newRow("at the bound") << good << "/archive" << 60000 << 60000 << qint64(300000) << "";
}

void TestDownload::paceAndSize()
{
    QFETCH(int, target);
    QFETCH(QString, path);
    QFETCH(int, timeoutMs);
    QFETCH(int, windowMs);
    QFETCH(qint64, maxBytes);
    QFETCH(QString, error);

    // Default-constructed limits with three fields set; stallMinBytes keeps the struct's own
    // default.
    DownloadWorker::Limits limits;
    limits.timeoutMs = timeoutMs;
    limits.stallWindowMs = windowMs;
    limits.maxBytes = maxBytes;
    const QString file = m_dir.filePath(QStringLiteral("pace.zip"));
    const Outcome o = runWorker(url(Target(target), path), file, {}, limits);
    QCOMPARE(o.requestError, error);
    QCOMPARE(o.completed, error.isEmpty());
    QVERIFY(!o.downloadError && !o.endedByException);
    QVERIFY(QFileInfo(file).size() <= maxBytes); // nothing past the bound is stored
}

void TestDownload::defaultLimits()
{
    const DownloadWorker::Limits limits = DownloadWorker::defaultLimits();
    QCOMPARE(limits.timeoutMs, 60000);
    QCOMPARE(limits.stallWindowMs, 60000);
    QCOMPARE(limits.stallMinBytes, qint64(16 * 1024));
    QCOMPARE(limits.maxBytes, qint64(256) * 1024 * 1024);

    // A worker made the ordinary way refuses a stated 256 MB and one byte at
    // once, before its body arrives.
    const QString file = m_dir.filePath(QStringLiteral("huge.zip"));
    // Built without a Limits argument, so the default bounds apply.
    DownloadWorker worker(m_server.url(QStringLiteral("/huge")), file);
    QString error;
    QObject::connect(&worker, &DownloadWorker::requestError, &worker, [&](const QString &m) { error = m; });
    worker.start();
    // No runWorker loop here. QTRY processes events while it polls, which also delivers the queued
    // requestError.
    QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), 10000);
    QCOMPARE(error, QStringLiteral("The download stopped: the file is larger than 256 MB"));
    // Size 0 means nothing was stored. QFileInfo also reports 0 for a file that does not exist.
    QCOMPARE(QFileInfo(file).size(), 0);
}

void TestDownload::windowLayout()
{
    QMainWindow owner;
    QPalette pal = owner.palette();
    // An unusual colour, so inheriting the owner's palette can be detected.
    pal.setColor(QPalette::Window, QColor(0x12, 0x34, 0x56));
    owner.setPalette(pal);

    // The one-argument constructor leaves both request fields empty.
    TfrmFileDownload plain(&owner);
    QCOMPARE(plain.palette().color(QPalette::Window), QColor(0x12, 0x34, 0x56));
    QVERIFY(plain.req_url.isEmpty() && plain.req_filename.isEmpty());

    TfrmFileDownload w(&owner, QStringLiteral("https://a/b"), QStringLiteral("/c/d"));
    QCOMPARE(w.req_url, QStringLiteral("https://a/b"));
    QCOMPARE(w.req_filename, QStringLiteral("/c/d"));
    QCOMPARE(w.palette().color(QPalette::Window), QColor(0x12, 0x34, 0x56));
    QCOMPARE(w.windowTitle(), QStringLiteral("File Downloader"));
    // The designed 645 x 122 and a row for Cancel below everything designed.
    QCOMPARE(w.size(), QSize(645, 158));
    QCOMPARE(w.btnCancel->text(), QStringLiteral("Cancel"));
    QVERIFY(w.btnCancel->geometry().top() > w.ProgressBar1->geometry().bottom());
    QVERIFY(w.rect().contains(w.btnCancel->geometry()));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                 | Qt::WindowContextHelpButtonHint)));
    QCOMPARE(w.font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(w.font().pixelSize(), 16);
    QCOMPARE(w.TotalBytes, 0);
    QCOMPARE(w.LastWorkCount, 0);
    QVERIFY(!w.Finished);

    // Each label's expected position and initial text, checked in the loop below.
    const struct
    {
        QLabel *label;
        QPoint pos;
        const char *text;
    } labels[] = {
        {w.Label1, {18, 24}, "Requested File: "}, {w.reqFile, {137, 24}, "RemoteFileName"},
        {w.Label2, {21, 49}, "Local Filename:"}, {w.lclFile, {144, 49}, "Localfilename"},
        {w.Label3, {47, 72}, "Total Bytes:"},    {w.lblTotalBytes, {144, 72}, "0"},
        {w.Label4, {360, 72}, "Bytes Transfered:"}, {w.lblTransfered, {490, 72}, "0"},
    };
    for (const auto &l : labels) {
        QCOMPARE(l.label->pos(), l.pos);
        QCOMPARE(l.label->text(), QString::fromLatin1(l.text));
    }
    QCOMPARE(w.ProgressBar1->geometry(), QRect(8, 97, 629, 17));
    QCOMPARE(w.ProgressBar1->minimum(), 0);
    QCOMPARE(w.ProgressBar1->maximum(), 100);
    QCOMPARE(w.ProgressBar1->value(), 0);
}

void TestDownload::progressArithmetic_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("read");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("transferred");

    // The bar shows read * 100 / length truncated: 250 of 1000 gives 25, and 999 of 1000 gives
    // 99.9, shown as 99.
    QTest::newRow("0 of 1000") << qint64(1000) << qint64(0) << 0 << "1000" << "0";
    QTest::newRow("250 of 1000") << qint64(1000) << qint64(250) << 25 << "1000" << "250";
    QTest::newRow("999 of 1000") << qint64(1000) << qint64(999) << 99 << "1000" << "999";
    QTest::newRow("1000 of 1000") << qint64(1000) << qint64(1000) << 100 << "1000" << "1000";
    // The bar is capped at 100 while the transferred label still shows 1500.
    QTest::newRow("past the length") << qint64(1000) << qint64(1500) << 100 << "1000" << "1500";
    // Both values exceed the 32-bit range, and 3000000000 * 100 / 6000000000 gives 50.
    QTest::newRow("beyond 32 bits") << qint64(6000000000) << qint64(3000000000) << 50 << "6000000000"
                                    << "3000000000";
    // With no length, the bar stays at 0 and both labels show "0", even after 5000 or 30000000
    // bytes.
    QTest::newRow("no length, first") << qint64(-1) << qint64(0) << 0 << "0" << "0";
    QTest::newRow("no length, later") << qint64(-1) << qint64(5000) << 0 << "0" << "0";
    QTest::newRow("no length, long") << qint64(-1) << qint64(30000000) << 0 << "0" << "0";
}

void TestDownload::progressArithmetic()
{
    QFETCH(qint64, length);
    QFETCH(qint64, read);
    QFETCH(int, bar);
    QFETCH(QString, total);
    QFETCH(QString, transferred);

    // A window with no owner, used only to call the handler directly.
    TfrmFileDownload w(nullptr);
    bool abort = false;
    // The handler can set abort. No row here expects it to be set.
    w.NetHTTPRequest1ReceiveData(length, read, abort);
    QVERIFY(!abort);
    QCOMPARE(w.ProgressBar1->value(), bar);
    QCOMPARE(w.TotalBytes, length);
    QCOMPARE(w.LastWorkCount, read);
    QCOMPARE(w.lblTotalBytes->text(), total);
    QCOMPARE(w.lblTransfered->text(), transferred);
}

void TestDownload::modalDownload_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message"); // empty: none; "?": any
    QTest::addColumn<QString>("total");

    const QString file = m_dir.filePath(QStringLiteral("modal.zip"));
    QTest::newRow("complete") << m_server.url(QStringLiteral("/archive")) << file << ""
                              << QString::number(m_payload.size());
    // No length is stated, so the totals shown stay "0".
    QTest::newRow("no length") << m_server.url(QStringLiteral("/chunked")) << file << "" << "0";
    QTest::newRow("404") << m_server.url(QStringLiteral("/missing")) << file << "Not Found (404)" << "0";
    // "?" because the refusal text comes from the system; only a non-empty message is required.
    QTest::newRow("closed port") << url(Target::ClosedPort, QStringLiteral("/archive")) << file << "?"
                                 << "0";
    // The parent folder is missing, so the worker's downloadError path shows this fixed text.
    QTest::newRow("missing folder") << m_server.url(QStringLiteral("/archive"))
                                    << m_dir.filePath(QStringLiteral("gone/modal.zip")) << "Downoad Error"
                                    << "0";
}

void TestDownload::modalDownload()
{
    QFETCH(QString, address);
    QFETCH(QString, file);
    QFETCH(QString, message);
    QFETCH(QString, total);

    QMainWindow owner;
    owner.setGeometry(60, 80, 700, 400); // wholly on the screen: the window centres over it
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    // Records each message dialog shown during the test: its owner, its type and its text.
    DialogRecorder dialogs;
    // Created on the heap so the window can be deleted below before the test ends.
    auto *w = new TfrmFileDownload(&owner, address, file);
    // Turns null when the window is destroyed, which the last check relies on.
    QPointer<TfrmFileDownload> alive(w);
    QRect placed;
    // Runs once exec has shown the window, capturing where it was placed, to check that it is
    // centred over the owner.
    QTimer::singleShot(0, w, [w, &placed] { placed = w->frameGeometry(); });
    // Returns when the window closes itself at the end of the transfer.
    w->exec();

    QVERIFY(w->Finished);
    QVERIFY(!w->isVisible());
    QVERIFY(w->WaitForWorker(30000));
    QCOMPARE(w->reqFile->text(), address);
    QCOMPARE(w->lclFile->text(), file);
    QCOMPARE(w->lblTotalBytes->text(), total);
    // The transferred label ends equal to the total: 300000 for the full archive, "0" wherever no
    // length was known.
    QCOMPARE(w->lblTransfered->text(), total);
    QCOMPARE(placed.center(), owner.frameGeometry().center());
    if (message.isEmpty()) {
        QCOMPARE(dialogs.shown.size(), 0);
        QVERIFY(!w->TransferFailed());
        QCOMPARE(readFile(file), m_payload);
        // 100 when a length was known, 0 for the chunked download.
        QCOMPARE(w->ProgressBar1->value(), total == QLatin1String("0") ? 0 : 100);
    } else {
        QCOMPARE(dialogs.shown.size(), 1);
        const ShownDialog &d = dialogs.shown.first();
        QCOMPARE(d.owner, w);
        QCOMPARE(d.type, int(mtError));
        if (message != QLatin1String("?"))
            QCOMPARE(d.text, message);
        QVERIFY(!d.text.isEmpty());
        QVERIFY(w->TransferFailed());
        QCOMPARE(w->ProgressBar1->value(), 0);
    }
    // The window goes first; its worker must not need it any more.
    delete w;
    // Lets any queued signals from the worker arrive after the window is gone.
    QTest::qWait(50);
    QVERIFY(!alive);
}

void TestDownload::closeGuard()
{
    // Earlier tests may have released /slow, so both flags are reset.
    m_releaseSlow = false;
    m_slowArrived = false;
    QMainWindow owner;
    owner.show();
    DialogRecorder dialogs;
    const QString file = m_dir.filePath(QStringLiteral("slow.zip"));
    TfrmFileDownload w(&owner, m_server.url(QStringLiteral("/slow")), file);
    w.setModal(true);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The server now holds the request, so the transfer is under way.
    QTRY_VERIFY_WITH_TIMEOUT(m_slowArrived.load(), 10000);

    // FormCloseQuery refuses while the transfer runs.
    QVERIFY(!w.FormCloseQuery());
    w.close(); // the close box and Alt+F4 arrive as a close event
    QVERIFY(w.isVisible());
    QTest::qWait(300); // long enough for a cancel to have been seen
    QVERIFY(w.isVisible());

    m_releaseSlow = true;
    // Once released, the transfer completes and the window closes itself without any dialog.
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 30000);
    QVERIFY(w.Finished);
    QVERIFY(w.WaitForWorker(30000));
    QCOMPARE(readFile(file), m_payload);
    QCOMPARE(dialogs.shown.size(), 0);
}

// Cancel and Esc stop a transfer that is under way (here before the server
// has answered at all): the window says so and closes, and the transfer
// counts as failed.
void TestDownload::cancel_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel button") << false;
    QTest::newRow("Esc") << true;
}

void TestDownload::cancel()
{
    QFETCH(bool, escape);
    m_releaseSlow = false;
    m_slowArrived = false;
    QMainWindow owner;
    owner.show();
    DialogRecorder dialogs;
    const QString file = m_dir.filePath(QStringLiteral("cancelled.zip"));
    TfrmFileDownload w(&owner, m_server.url(QStringLiteral("/slow")), file);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY_WITH_TIMEOUT(m_slowArrived.load(), 10000);
    QVERIFY(w.btnCancel->isEnabled());
    if (escape)
        QTest::keyClick(&w, Qt::Key_Escape);
    else
        QTest::mouseClick(w.btnCancel, Qt::LeftButton);
    // The window closes within 5 s while the server is still holding the request, so a cancel does
    // not wait for the server to answer.
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 5000);
    // Released only now, so the handler thread can finish.
    m_releaseSlow = true;
    QVERIFY(w.Finished && w.TransferFailed() && w.CancelRequested());
    QVERIFY(!w.btnCancel->isEnabled());
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown.first().text, QStringLiteral("The download was cancelled"));
    QCOMPARE(dialogs.shown.first().type, int(mtInformation));
    QVERIFY(w.WaitForWorker(30000));
    // The local file exists but holds nothing, because no body ever arrived.
    QCOMPARE(readFile(file), QByteArray());
}

void TestDownload::failedWorkerLetsWindowClose()
{
    // A worker that fails before it can report anything...
    DownloadWorker failed(m_server.url(QStringLiteral("/archive")), m_dir.filePath(QStringLiteral("f")));
    // The throwing handler makes this worker end with an exception before it reports anything.
    QObject::connect(&failed, &DownloadWorker::transferStarted, &failed, [] { throw std::runtime_error("x"); });
    failed.start();
    QTRY_VERIFY(failed.isFinished());
    QVERIFY(failed.endedByException());

    // ...still lets its window close, which refuses while a transfer runs.
    m_releaseSlow = false;
    m_slowArrived = false;
    QMainWindow owner;
    owner.show();
    DialogRecorder dialogs;
    TfrmFileDownload w(&owner, m_server.url(QStringLiteral("/slow")), m_dir.filePath(QStringLiteral("g")));
    w.show();
    QTRY_VERIFY_WITH_TIMEOUT(m_slowArrived.load(), 10000);
    w.close();
    QVERIFY(w.isVisible());
    // The window is handed this failed worker directly, as if its own transfer had ended this way.
    // It then counts the transfer as failed and closes.
    w.QueryFinished(&failed);
    QVERIFY(w.Finished);
    QVERIFY(w.TransferFailed());
    QVERIFY(!w.isVisible());
    m_releaseSlow = true;
    // The window's own worker is still waiting on /slow, so it is released and then waited for.
    QVERIFY(w.WaitForWorker(30000));
}

// Showing the window again (restored from the task bar, hidden and shown)
// starts no second transfer.
void TestDownload::oneTransferPerWindow()
{
    m_releaseSlow = false;
    m_slowArrived = false;
    m_server.clearRequests();
    QMainWindow owner;
    owner.show();
    DialogRecorder dialogs;
    const QString file = m_dir.filePath(QStringLiteral("once.zip"));
    TfrmFileDownload w(&owner, m_server.url(QStringLiteral("/slow")), file);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY_WITH_TIMEOUT(m_slowArrived.load(), 10000);
    // Minimising, restoring, hiding and showing each give the window fresh show events.
    w.showMinimized();
    QTest::qWait(50);
    w.showNormal();
    QTest::qWait(50);
    w.hide();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Time for any second request to have reached the server.
    QTest::qWait(200);

    m_releaseSlow = true;
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 30000);
    QVERIFY(w.WaitForWorker(30000));
    // Exactly one request was made, despite the repeated shows.
    QCOMPARE(m_server.requests(), QStringList{QStringLiteral("/slow")});
    QCOMPARE(readFile(file), m_payload);
    QCOMPARE(dialogs.shown.size(), 0);
}

// Creates the application and runs the private slots in the order they are declared.
QTEST_MAIN(TestDownload)
#include "tst_download.moc"
