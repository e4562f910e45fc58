// zelmar update --if-newer against real HTTPS servers on 127.0.0.1: one that
// honours conditional requests, one that ignores them, one that answers 304
// to anything; the stored validators and what a 304 leaves alone.
#include "CliRunner.h"
#include "HttpsServer.h"
#include "MasterFileBuilder.h"
#include "TestSupport.h"
#include "ZipBuilder.h"

#include "storage/DataFolder.h"
#include "update/RosterValidators.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QtTest>

#include <mutex>

namespace {

// The archive a server offers, with its validators, and what requests said.
struct Offer
{
    // The server's handlers lock this while they record a request and read the offer, and publish
    // locks it while it replaces the archive and its validators.
    std::mutex mutex;
    std::string bytes;
    std::string etag;
    std::string lastModified;
    // Each request appends one pair. A header that is absent reads as an empty string, so a
    // request without conditions is recorded as two empty strings.
    QList<QPair<QString, QString>> conditions; // If-None-Match, If-Modified-Since of each request
};

// Writes a zip with the single entry zelmarmaster.csv, built from the lines and dated noon of the
// given day, to folder/a.zip, and returns its bytes. Each call overwrites the file there.
QByteArray archiveBytes(const QString &folder, const QStringList &lines, const QDate &date)
{
    const QString path = folder + QStringLiteral("/a.zip");
    writeZip(path, {{QStringLiteral("zelmarmaster.csv"), masterFileBytes(lines), QDateTime(date, QTime(12, 0))}});
    return readFile(path);
}

// What must not change when the server says nothing changed.
QByteArray folderState(const QString &folder)
{
    // Hashes the name, the modification time in milliseconds and the content of every file, hidden
    // ones included, in name order. Rewriting a file with the same bytes still changes the result
    // through its time.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        hash.addData(info.fileName().toUtf8());
        hash.addData(QByteArray::number(info.lastModified().toMSecsSinceEpoch()));
        hash.addData(readFile(info.filePath()));
    }
    return hash.result();
}

} // namespace

class TestIfNewer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void honouringServer();
    void ignoringServer();
    void notModifiedWithoutConditions_data();
    void notModifiedWithoutConditions();
    void otherImportDropsTheValidators();

private:
    // Runs the CLI against the given server path with this test's data folder.
    CliRun zelmar(const QStringList &args, const QString &path);
    void publish(const QStringList &lines, const QDate &date, const char *etag, const char *lastModified);
    QString dataDir() const { return m_root->path() + QStringLiteral("/data"); }

    HttpsServer m_server;
    Offer m_offer;
    // Made fresh in init and deleted in cleanup, so each test function starts with an empty data
    // folder.
    QTemporaryDir *m_root = nullptr;
};

void TestIfNewer::initTestCase()
{
    // serve(true) answers matching conditions with 304. serve(false) records the conditions and
    // sends the validators, but always answers 200 with the archive.
    const auto serve = [this](bool honour) {
        return [this, honour](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(m_offer.mutex);
            const std::string match = req.get_header_value("If-None-Match");
            const std::string since = req.get_header_value("If-Modified-Since");
            // Recorded before any decision, so the tests see the conditions even when the answer
            // is 200.
            m_offer.conditions.append({QString::fromStdString(match), QString::fromStdString(since)});
            res.set_header("ETag", m_offer.etag);
            res.set_header("Last-Modified", m_offer.lastModified);
            // As static servers do: the entity tag decides when it is sent.
            const bool same = req.has_header("If-None-Match") ? match == m_offer.etag
                                                              : !since.empty() && since == m_offer.lastModified;
            // When If-None-Match is present it decides alone: a request carrying "v0" and the
            // current date gets 200. A 304 sends the validators but no body.
            if (honour && same) {
                res.status = 304;
                return;
            }
            res.set_content(m_offer.bytes, "application/zip");
        };
    };
    m_server.routes().Get("/download/zelmarmaster.csv.zip", serve(true));
    m_server.routes().Get("/ignoring.zip", serve(false));
    // Answers 304 to every request and sends neither validators nor a body.
    m_server.routes().Get("/confused.zip", [](const httplib::Request &, httplib::Response &res) { res.status = 304; });
    // Started once for all test functions, after its three routes are registered.
    m_server.start();
}

void TestIfNewer::init()
{
    m_root = new QTemporaryDir;
    QVERIFY(m_root->isValid());
    // Every test function starts from two members dated 5 March 2024, with the entity tag "v1" and
    // that day as Last-Modified.
    publish({masterLine("1", "A1", "Ann", "E", "1"), masterLine("2", "B2", "Bo", "E", "2")}, QDate(2024, 3, 5),
            "\"v1\"", "Tue, 05 Mar 2024 12:00:00 GMT");
}

void TestIfNewer::cleanup()
{
    delete m_root;
}

void TestIfNewer::publish(const QStringList &lines, const QDate &date, const char *etag, const char *lastModified)
{
    // The zip is built inside m_root, so it goes with the temporary folder. The bytes are made
    // before the lock is taken.
    const QByteArray bytes = archiveBytes(m_root->path(), lines, date);
    std::lock_guard lock(m_offer.mutex);
    m_offer.bytes = bytes.toStdString();
    m_offer.etag = etag;
    m_offer.lastModified = lastModified;
    // Clearing here means the tests see only the requests made after the latest publish.
    m_offer.conditions.clear();
}

CliRun TestIfNewer::zelmar(const QStringList &args, const QString &path)
{
    return runCli(QStringLiteral(ZELMAR_CLI), QStringList{QStringLiteral("--data-dir"), dataDir()} + args,
                  {{QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")},
                   {QStringLiteral("ZELMAR_MASTER_URL"), m_server.url(path)},
                   {QStringLiteral("ZELMAR_CA_FILE"), m_server.caFile()},
                   {QStringLiteral("ZELMAR_PING_HOST"), QStringLiteral("localhost")}});
}

void TestIfNewer::honouringServer()
{
    const QString path = QStringLiteral("/download/zelmarmaster.csv.zip");
    const QStringList ifNewer{QStringLiteral("update"), QStringLiteral("--if-newer")};
    using Conditions = QList<QPair<QString, QString>>;

    // Nothing stored yet: a plain update, which keeps the validators.
    CliRun run = zelmar(ifNewer, path);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.out, QStringLiteral("Data import is complete\nMembers: 2\nLast update: March 05 2024\n"));
    // One request with neither header, since no validators were stored before this first run.
    QCOMPARE(m_offer.conditions, (Conditions{{QString(), QString()}}));

    // Unchanged: one conditional request, a 304, nothing touched.
    const QByteArray before = folderState(dataDir());
    m_offer.conditions.clear();
    run = zelmar(ifNewer, path);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("The roster is up to date (March 05 2024)\n"));
    QCOMPARE(run.err, QString());
    QCOMPARE(m_offer.conditions,
             (Conditions{{QStringLiteral("\"v1\""), QStringLiteral("Tue, 05 Mar 2024 12:00:00 GMT")}}));
    QCOMPARE(folderState(dataDir()), before);

    // Changed: the whole update, and the new validators are sent next time.
    publish({masterLine("1", "A1", "Ann", "E", "1"), masterLine("2", "B2", "Bo", "E", "2"),
             masterLine("3", "C3", "Cy", "E", "1")},
            QDate(2024, 4, 9), "\"v2\"", "Tue, 09 Apr 2024 12:00:00 GMT");
    // The stored "v1" no longer matches "v2", so the server answers 200 and the whole import runs.
    run = zelmar(ifNewer, path);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.out, QStringLiteral("Data import is complete\nMembers: 3\nLast update: April 09 2024\n"));
    m_offer.conditions.clear();
    run = zelmar(ifNewer, path);
    QCOMPARE(run.out, QStringLiteral("The roster is up to date (April 09 2024)\n"));
    // value(0) gives an empty pair if no request was recorded, so a missing request fails the
    // compare instead of failing on an index.
    QCOMPARE(m_offer.conditions.value(0).first, QStringLiteral("\"v2\""));

    // A plain update still sends no conditions and fetches the whole file.
    m_offer.conditions.clear();
    // Validators are stored at this point, yet a plain update does not send them.
    run = zelmar({QStringLiteral("update")}, path);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(m_offer.conditions, (Conditions{{QString(), QString()}}));
}

void TestIfNewer::ignoringServer()
{
    // A server that ignores the conditions answers 200: a 200 is a 200.
    const QString path = QStringLiteral("/ignoring.zip");
    // The first plain update stores the "v1" validators.
    QCOMPARE(zelmar({QStringLiteral("update")}, path).exitCode, 0);
    const CliRun run = zelmar({QStringLiteral("update"), QStringLiteral("--if-newer")}, path);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.out, QStringLiteral("Data import is complete\nMembers: 2\nLast update: March 05 2024\n"));
    // The if-newer run did send the stored tag. This server answered 200 anyway, and the full
    // import above followed.
    QCOMPARE(m_offer.conditions.last().first, QStringLiteral("\"v1\""));
}

void TestIfNewer::notModifiedWithoutConditions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("update") << QStringList{QStringLiteral("update")};
    // With nothing stored, --if-newer sends an unconditional request too, so a 304 is just as
    // confused here.
    QTest::newRow("--if-newer, nothing stored") << QStringList{QStringLiteral("update"), QStringLiteral("--if-newer")};
}

void TestIfNewer::notModifiedWithoutConditions()
{
    // A 304 to a request that asked for the file is the server's confusion,
    // never "up to date".
    QFETCH(QStringList, args);
    const CliRun run = zelmar(args, QStringLiteral("/confused.zip"));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QStringLiteral("zelmar: The server answered 304 Not Modified to a request without conditions\n"));
    QCOMPARE(run.out, QString());
    // Nothing is written to the data folder: no roster, no validators, no downloaded archive.
    QVERIFY(!QFile::exists(dataDir() + QStringLiteral("/data.t")));
    QVERIFY(!QFile::exists(dataDir() + QStringLiteral("/validators.t")));
    QVERIFY(!QFile::exists(dataDir() + QStringLiteral("/zelmarmaster.csv.zip")));
}

void TestIfNewer::otherImportDropsTheValidators()
{
    // After an import from a local file the roster is no longer the
    // server's archive: the next check must not call it up to date.
    const QString path = QStringLiteral("/download/zelmarmaster.csv.zip");
    QCOMPARE(zelmar({QStringLiteral("update")}, path).exitCode, 0);
    const QString local = m_root->path() + QStringLiteral("/mine.csv");
    writeFile(local, masterFileBytes({masterLine("9", "Z9", "Zoe", "E", "1")}));
    // This run reads the local file, so it is given no server path.
    QCOMPARE(zelmar({QStringLiteral("update"), QStringLiteral("--from"), local}, QString()).exitCode, 0);

    m_offer.conditions.clear();
    const CliRun run = zelmar({QStringLiteral("update"), QStringLiteral("--if-newer")}, path);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // "Members: 2" shows that the server's archive was fetched in full again and replaced the
    // one-member local roster.
    QVERIFY2(run.out.startsWith(QStringLiteral("Data import is complete\nMembers: 2\n")), qPrintable(run.out));
    // An empty pair: the request after the local import carried neither validator.
    QCOMPARE(m_offer.conditions.value(0), (QPair<QString, QString>()));
}

QTEST_GUILESS_MAIN(TestIfNewer)
#include "tst_if_newer.moc"
