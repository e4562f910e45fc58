// zelmar update --from: the built tool run on a zip archive and on a plain
// master file, then status; and failing runs.
#include "CliRunner.h"
#include "MasterFileBuilder.h"
#include "ZipBuilder.h"

#include "update/MasterImport.h"

#include <QtTest>

class TestCliUpdateFrom : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fromZipArchive();
    void fromPlainMasterFile();
    void failingRuns_data();
    void failingRuns();

private:
    CliRun zelmar(const QStringList &args);
    QString dataDir() const { return m_root->path() + QStringLiteral("/data"); }

    QTemporaryDir *m_root = nullptr;
};

void TestCliUpdateFrom::init()
{
    m_root = new QTemporaryDir;
    QVERIFY(m_root->isValid());
}

void TestCliUpdateFrom::cleanup()
{
    delete m_root;
}

CliRun TestCliUpdateFrom::zelmar(const QStringList &args)
{
    return runCli(QStringLiteral(ZELMAR_CLI), QStringList{"--data-dir", dataDir()} + args,
                  {{QStringLiteral("TZ"), QStringLiteral("Pacific/Auckland")},
                   {QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")}});
}

void TestCliUpdateFrom::fromZipArchive()
{
    const QString archive = m_root->path() + QStringLiteral("/club copy.zip");
    writeZip(archive, {{"zelmarmaster.csv",
                        masterFileBytes({masterLine("1", "A1", "Ann", "E", "1"), kSkipMarker,
                                         masterLine("2", "B2", "O'Hara", "E", "2"),
                                         masterLine("3", "C3", "Cy", "E", "1")}),
                        QDateTime(QDate(2024, 3, 5), QTime(23, 30))}});
    const CliRun run = zelmar({"update", "--from", archive});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.startsWith("Data import is complete\nMembers: 3\n"), qPrintable(run.out));
    QCOMPARE(run.err, QString());
    QVERIFY(QFile::exists(archive));                              // the user's copy stays
    QVERIFY(!QFile::exists(dataDir() + "/zelmarmaster.csv"));     // the extracted file goes

    const CliRun status = zelmar({"status"});
    QCOMPARE(status.exitCode, 0);
    QVERIFY2(status.out.contains("Members: 3\n"), qPrintable(status.out));
    QVERIFY2(status.out.contains("Last update: March 05 2024"), qPrintable(status.out));
}

void TestCliUpdateFrom::fromPlainMasterFile()
{
    const QString plain = m_root->path() + QStringLiteral("/roster.txt");
    {
        QFile file(plain);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(masterFileBytes({masterLine("7", "Z7", "Zoë", "E", "1"), masterLine("8", "Z8", "Ed", "E", "1")},
                                   MasterEncoding::Utf16LeBom));
        QVERIFY(file.setFileTime(QDateTime(QDate(2022, 7, 1), QTime(12, 0)), QFileDevice::FileModificationTime));
    }
    const CliRun run = zelmar({"update", "--from", plain});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.startsWith("Data import is complete\nMembers: 2\n"), qPrintable(run.out));
    QVERIFY(QFile::exists(plain)); // never deleted

    // a second run replaces the roster
    writeZip(plain + ".zip", {{"zelmarmaster.csv", masterFileBytes({masterLine("9", "N9", "Nu", "E", "1")}),
                               QDateTime(QDate(2025, 1, 2), QTime(1, 0))}});
    QCOMPARE(zelmar({"update", "--from", plain + ".zip"}).exitCode, 0);
    const CliRun status = zelmar({"status"});
    QVERIFY2(status.out.contains("Members: 1\n"), qPrintable(status.out));
    QVERIFY2(status.out.contains("Last update: January 02 2025"), qPrintable(status.out));
}

void TestCliUpdateFrom::failingRuns_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("zip");
    QTest::addColumn<QString>("error");
    QTest::newRow("bad master file") << QByteArray("hello\n") << false
                                     << "Line 1 of the master file: it has 1 fields";
    QTest::newRow("damaged archive") << QByteArray("PK\x03\x04 not really") << false
                                     << "is not a valid zip archive";
    QTest::newRow("archive without master file") << QByteArray("other") << true << "holds no zelmarmaster.csv";
    QTest::newRow("missing file") << QByteArray() << false << "is not a file";
}

void TestCliUpdateFrom::failingRuns()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, zip);
    QFETCH(QString, error);
    // an earlier roster that must stay
    const QString good = m_root->path() + QStringLiteral("/good.csv");
    QFile file(good);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(masterFileBytes({masterLine("1", "A1", "Ann", "E", "1")}));
    file.close();
    QCOMPARE(zelmar({"update", "--from", good}).exitCode, 0);

    const QString bad = m_root->path() + QStringLiteral("/bad.file");
    if (zip)
        writeZip(bad, {{"other.txt", bytes, {}}});
    else if (!bytes.isEmpty()) {
        QFile out(bad);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    const CliRun run = zelmar({"update", "--from", bad});
    QVERIFY(run.exitCode != 0);
    QVERIFY2(run.err.startsWith("zelmar: ") && run.err.contains(error), qPrintable(run.err));
    QVERIFY2(!run.out.contains("complete"), qPrintable(run.out));
    QVERIFY2(zelmar({"status"}).out.contains("Members: 1\n"), "the old roster is gone");
}

QTEST_GUILESS_MAIN(TestCliUpdateFrom)
#include "tst_cli_update_from.moc"
