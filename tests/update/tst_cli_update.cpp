// zelmar update: the built tool downloading from a real HTTPS server on
// 127.0.0.1, and its failures.
#include "HttpsServer.h"
#include "CliRunner.h"
#include "MasterFileBuilder.h"
#include "ZipBuilder.h"

#include <httplib.h>

#include <QtTest>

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

private:
    CliRun zelmar(const QStringList &args, const QString &url, const QString &pingHost);
    QString dataDir() const { return m_root->path() + QStringLiteral("/data"); }

    HttpsServer m_server;
    QTemporaryDir *m_root = nullptr;
};

void TestCliUpdate::initTestCase()
{
    QTemporaryDir build;
    const QString path = build.filePath(QStringLiteral("a.zip"));
    writeZip(path, {{QStringLiteral("zelmarmaster.csv"),
                     masterFileBytes({masterLine("1", "A1", "Ann", "E", "1"), masterLine("2", "B2", "Bo", "E", "2")}),
                     QDateTime(QDate(2024, 3, 5), QTime(23, 30))}});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::string archive = file.readAll().toStdString();
    m_server.routes().Get("/download/zelmarmaster.csv.zip", [archive](const httplib::Request &, httplib::Response &res) {
        res.set_content(archive, "application/zip");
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
    const CliRun run = zelmar({QStringLiteral("update")}, m_server.url(QStringLiteral("/download/zelmarmaster.csv.zip")),
                           QStringLiteral("localhost"));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.out, QStringLiteral("Data import is complete\nMembers: 2\nLast update: March 05 2024\n"));
    QCOMPARE(run.err, QString()); // no bar when standard error is no terminal
    QCOMPARE(m_server.requests(), QStringList{QStringLiteral("/download/zelmarmaster.csv.zip")});
    QVERIFY(!QFile::exists(dataDir() + QStringLiteral("/zelmarmaster.csv")));
    QVERIFY(!QFile::exists(dataDir() + QStringLiteral("/zelmarmaster.csv.zip")));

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

    QTest::newRow("404") << "/missing" << "localhost" << "zelmar: Not Found (404)\n" << 1;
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
    QVERIFY2(status.out.contains(QStringLiteral("Last update: never")), qPrintable(status.out));
}

QTEST_GUILESS_MAIN(TestCliUpdate)
#include "tst_cli_update.moc"
