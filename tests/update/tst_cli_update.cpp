// zelmar update: the built tool downloading from a real HTTPS server on
// 127.0.0.1, and its failures.
#include "HttpsServer.h"
#include "CliRunner.h"
#include "MasterFileBuilder.h"
#include "ZipBuilder.h"

#include <httplib.h>

#include <QtTest>

#include <chrono>
#include <csignal>
#include <thread>

// Runs the built zelmar tool against one HTTPS server that every test function shares. init()
// gives each function a fresh temporary root and clears the server's request log, so request
// counts are per function.
class TestCliUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void downloadsAndImports();
    void failures_data();
    void failures();
    void stoppedDownload_data();
    void stoppedDownload();

private:
    CliRun zelmar(const QStringList &args, const QString &url, const QString &pingHost);
    // A path inside the current root. It is not created here.
    QString dataDir() const { return m_root->path() + QStringLiteral("/data"); }

    HttpsServer m_server;
    // Created in init() and deleted in cleanup(), so each test function starts with an empty root.
    QTemporaryDir *m_root = nullptr;
};

void TestCliUpdate::initTestCase()
{
    // The archive is built in a folder that is deleted when this function returns. Its bytes are
    // therefore copied into a string that the handler captures by value.
    QTemporaryDir build;
    const QString path = build.filePath(QStringLiteral("a.zip"));
    // Two members, with statuses 1 and 2, and an entry time of 23:30 on 5 March 2024. That entry
    // time matches the "Last update: March 05 2024" the tests expect.
    writeZip(path, {{QStringLiteral("zelmarmaster.csv"),
                     masterFileBytes({masterLine("1", "A1", "Ann", "E", "1"), masterLine("2", "B2", "Bo", "E", "2")}),
                     QDateTime(QDate(2024, 3, 5), QTime(23, 30))}});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::string archive = file.readAll().toStdString();
    m_server.routes().Get("/download/zelmarmaster.csv.zip", [archive](const httplib::Request &, httplib::Response &res) {
        res.set_content(archive, "application/zip");
    });
    // 20 KB/s for at most 20 s: alive and fast enough, but not done soon.
    m_server.routes().Get("/steady", [](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/zip", [](size_t offset, httplib::DataSink &sink) {
            // Returning false once offset reaches 400 KB ends the body. If the client has gone,
            // sink.write returns false and that ends it too.
            if (offset >= 400 * 1024)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return sink.write(std::string(1024, 'z').data(), 1024);
        });
    });
    m_server.routes().Get("/missing", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("no such file", "text/plain");
    });
    m_server.start();
}

void TestCliUpdate::init()
{
    m_root = new QTemporaryDir;
    QVERIFY(m_root->isValid());
    m_server.clearRequests();
}

void TestCliUpdate::cleanup()
{
    delete m_root;
}

// Each run gets the data folder on the command line, and the server URL, CA file and ping host
// through the environment. LC_ALL keeps the locale fixed for the text comparisons.
CliRun TestCliUpdate::zelmar(const QStringList &args, const QString &url, const QString &pingHost)
{
    return runCli(QStringLiteral(ZELMAR_CLI), QStringList{QStringLiteral("--data-dir"), dataDir()} + args,
                  {{QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")},
                   {QStringLiteral("ZELMAR_MASTER_URL"), url},
                   {QStringLiteral("ZELMAR_CA_FILE"), m_server.caFile()},
                   {QStringLiteral("ZELMAR_PING_HOST"), pingHost}});
}

void TestCliUpdate::downloadsAndImports()
{
    // localhost as the ping host lets the connection check pass. In failures(), the ".invalid"
    // host gives the no-connection message with no request made.
    const CliRun run = zelmar({QStringLiteral("update")}, m_server.url(QStringLiteral("/download/zelmarmaster.csv.zip")),
                           QStringLiteral("localhost"));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.out, QStringLiteral("Data import is complete\nMembers: 2\nLast update: March 05 2024\n"));
    QCOMPARE(run.err, QString()); // no bar when standard error is no terminal
    // The archive was fetched exactly once.
    QCOMPARE(m_server.requests(), QStringList{QStringLiteral("/download/zelmarmaster.csv.zip")});
    // Neither the extracted CSV nor the archive is left in the data folder after the import.
    QVERIFY(!QFile::exists(dataDir() + QStringLiteral("/zelmarmaster.csv")));
    QVERIFY(!QFile::exists(dataDir() + QStringLiteral("/zelmarmaster.csv.zip")));

    // A separate run with no URL or ping host shows that the import was stored.
    const CliRun status = zelmar({QStringLiteral("status")}, QString(), QString());
    QVERIFY2(status.out.contains(QStringLiteral("Members: 2\n")), qPrintable(status.out));
    QVERIFY2(status.out.contains(QStringLiteral("Last update: March 05 2024")), qPrintable(status.out));
}

void TestCliUpdate::failures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("pingHost");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("requests");

    QTest::newRow("404") << "/missing" << "localhost" << "zelmar: Not Found (404): \"no such file\"\n" << 1;
    // Names under .invalid never resolve, so the tool stops before reaching the server, and the
    // row expects zero requests.
    QTest::newRow("no connection")
        << "/download/zelmarmaster.csv.zip" << "zelmar-international.invalid"
        << "zelmar: An internet connection to the Zelmar International server is not available at this time.  "
           "Please try again later\n"
        << 0;
}

void TestCliUpdate::failures()
{
    QFETCH(QString, path);
    QFETCH(QString, pingHost);
    QFETCH(QString, message);
    QFETCH(int, requests);

    const CliRun run = zelmar({QStringLiteral("update")}, m_server.url(path), pingHost);
    QVERIFY(run.exitCode != 0);
    QCOMPARE(run.err, message);
    QCOMPARE(run.out, QString());
    QCOMPARE(m_server.requests().size(), requests);
    const CliRun status = zelmar({QStringLiteral("status")}, QString(), QString());
    // This folder is fresh for each function and the update failed, so nothing was ever imported.
    QVERIFY2(status.out.contains(QStringLiteral("Last update: never")), qPrintable(status.out));
}

// Ctrl+C and the overall deadline (shortened through ZELMAR_DOWNLOAD_LIMITS)
// end a download that would go on: a clear message, the roster and date as
// they were, nothing left in the data folder.
void TestCliUpdate::stoppedDownload_data()
{
    QTest::addColumn<bool>("interrupt");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // 130 is the shell convention of 128 plus SIGINT (2).
    QTest::newRow("Ctrl+C") << true << 130
                            << "zelmar: The update was cancelled: the roster and its date are unchanged\n";
    QTest::newRow("deadline") << false << 1 << "zelmar: The download did not finish in 1500 ms and was stopped\n";
}

void TestCliUpdate::stoppedDownload()
{
    QFETCH(bool, interrupt);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // An update that succeeds comes first, giving a roster and date that the stopped download must
    // leave unchanged.
    QCOMPARE(zelmar({QStringLiteral("update")}, m_server.url(QStringLiteral("/download/zelmarmaster.csv.zip")),
                    QStringLiteral("localhost"))
                 .exitCode,
             0);
    // Hidden entries are included, so a leftover temporary file would show in the final
    // comparison.
    const QStringList before = QDir(dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Cleared so the wait below sees only the /steady request.
    m_server.clearRequests();

    // QProcess is used directly because the tool must be signalled while it runs.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removing the variable keeps any inherited value from competing with the --data-dir argument.
    env.remove(QStringLiteral("ZELMAR_DATA_DIR"));
    env.insert(QStringLiteral("ZELMAR_MASTER_URL"), m_server.url(QStringLiteral("/steady")));
    env.insert(QStringLiteral("ZELMAR_CA_FILE"), m_server.caFile());
    env.insert(QStringLiteral("ZELMAR_PING_HOST"), QStringLiteral("localhost"));
    // Only the deadline row shortens the limit. The Ctrl+C row relies on the signal arriving long
    // before the body ends.
    if (!interrupt)
        env.insert(QStringLiteral("ZELMAR_DOWNLOAD_LIMITS"), QStringLiteral("deadline=1500"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ZELMAR_CLI), {QStringLiteral("--data-dir"), dataDir(), QStringLiteral("update")});
    QVERIFY(process.waitForStarted());
    if (interrupt) {
        // The first request shows the download has begun. The further 300 ms puts SIGINT in the
        // middle of the slow body.
        QTRY_VERIFY_WITH_TIMEOUT(!m_server.requests().isEmpty(), 10000);
        QTest::qWait(300); // well into the body
        ::kill(pid_t(process.processId()), SIGINT);
    }
    // 15 s leaves room above the 1500 ms deadline and stays well below the time the full body
    // would take.
    QVERIFY(process.waitForFinished(15000));
    // NormalExit shows the tool caught SIGINT and returned its own code instead of being killed by
    // the signal.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), message);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());

    const CliRun status = zelmar({QStringLiteral("status")}, QString(), QString());
    QVERIFY2(status.out.contains(QStringLiteral("Members: 2\n")), qPrintable(status.out));
    QVERIFY2(status.out.contains(QStringLiteral("Last update: March 05 2024")), qPrintable(status.out));
    // The folder holds exactly the entries it held before, so no partial download or temporary
    // file remains.
    QCOMPARE(QDir(dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

// A main with no GUI: the tests need an event loop and QProcess but no widgets.
QTEST_GUILESS_MAIN(TestCliUpdate)
#include "tst_cli_update.moc"
