// zelmar export and zelmar view, run as the built program.
#include "Roster.h"
#include "CliRunner.h"
#include "FullDisk.h"
#include "TestSupport.h"

#include "export/ExportRecords.h"
#include "storage/DataFolder.h"
#include "storage/Database.h"

#include <QDir>
#include <QtTest>

// Each test runs the built program as a separate process through runCli and checks its exit code,
// output and files.
class TestExportCli : public QObject
{
    Q_OBJECT

private slots:
    void exportWritesTheWindowsBytes();
    void exportWithoutDatabase();
    void fullDiskKeepsThePreviousExport();
    void view_data();
    void view();
};

namespace {

// Without --data-dir; view needs only the file path.
CliRun zelmar(const QStringList &args)
{
    return runCli(QStringLiteral(ZELMAR_CLI), args);
}

QStringList dataDir(const TempDataFolder &folder)
{
    return {QStringLiteral("--data-dir"), folder.folder()};
}

} // namespace

void TestExportCli::exportWritesTheWindowsBytes()
{
    TempDataFolder folder;
    // Member 5 has an empty callsign and member 9 has status 2.
    createRoster({{1, QStringLiteral("W1AW"), QStringLiteral("A"), QStringLiteral("E"), 1},
                  {5, QStringLiteral(""), QStringLiteral("B"), QStringLiteral("E"), 1},
                  {9, QStringLiteral("NCC1701"), QStringLiteral("C"), QStringLiteral("E"), 2},
                  {12, QStringLiteral("ÉA1B"), QStringLiteral("D"), QStringLiteral("E"), 1}});
    const QString file = folder.root() + QStringLiteral("/zelmar.txt");
    // An existing file longer than the 510000 bytes to be written, so a write that only overwrote
    // in place would leave a tail.
    writeFile(file, QByteArray(520000, 'x'));

    const CliRun run = zelmar(dataDir(folder) + QStringList{QStringLiteral("export"), file});
    QCOMPARE(run.exitCode, 0);
    // Four members still make 85000 records; the rest are number records.
    QCOMPARE(run.out, QStringLiteral("85000 records written to %1\n").arg(QDir::toNativeSeparators(file)));

    DbConnection connection;
    DbQuery query(connection);
    connection.Open(DataFolder::file(QString::fromLatin1(DataFolder::kDatabase)));
    const QByteArray bytes = readFile(file);
    // Must equal BuildExportRecords run in process on the same database, byte for byte.
    QCOMPARE(bytes, BuildExportRecords(query).bytes());
    // The first four six-byte records: W1AW padded; record 2 holds its own number because member 5
    // has no callsign; NCC1701 with status 2 becomes nc1701; ÉA1B loses its accent.
    QCOMPARE(bytes.left(24), QByteArray("W1AW  2     nc1701EA1B  "));
}

void TestExportCli::exportWithoutDatabase()
{
    TempDataFolder folder;
    const QString file = folder.root() + QStringLiteral("/zelmar.txt");
    const CliRun run = zelmar(dataDir(folder) + QStringList{QStringLiteral("export"), file});
    QVERIFY(run.exitCode != 0);
    QVERIFY2(run.err.contains(QStringLiteral("no member database")), qPrintable(run.err));
    // The target file is not created.
    QVERIFY(!QFile::exists(file));
    QVERIFY(!QDir(folder.folder()).exists()); // no data folder made just to export
}

// An export that does not fit leaves the previous zelmar.txt as it was, and
// says why.
void TestExportCli::fullDiskKeepsThePreviousExport()
{
    TempDataFolder folder;
    createNumberedRoster(3);
    const QString disk = folder.root() + QStringLiteral("/disk");
    QDir().mkpath(disk);
    SmallFileSystem small(disk, 512);
    if (!small.mounted())
        QSKIP(qPrintable(small.whyNot()));
    const QString file = disk + QStringLiteral("/zelmar.txt");
    // 300000 bytes still fit; fill() then takes the remaining space, so the new 510000 bytes
    // cannot be written.
    const QByteArray previous(300000, 'p');
    writeFile(file, previous);
    small.fill();

    const CliRun run = zelmar(dataDir(folder) + QStringList{QStringLiteral("export"), file});
    QCOMPARE(run.exitCode, 1);
    // The message names the file with native separators and gives the system's text for ENOSPC.
    QVERIFY2(run.err.contains(QStringLiteral("Cannot write file \"%1\". %2").arg(QDir::toNativeSeparators(file), errnoText(ENOSPC))),
             qPrintable(run.err));
    QVERIFY(!run.err.contains(QStringLiteral("Unknown error")));
    QCOMPARE(readFile(file), previous);
    // Only the filler and the old export remain; no temporary file is left.
    QCOMPARE(QDir(disk).entryList(QDir::Files | QDir::Hidden), (QStringList{QStringLiteral(".filler"), QStringLiteral("zelmar.txt")}));
}

void TestExportCli::view_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("range");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err"); // empty: success

    QByteArray numbers;
    // Records 3 to 85000 hold their own numbers; with two callsign records in front the file has
    // 85000 records.
    for (int n = 3; n <= 85000; ++n)
        numbers += ExportRecords::numberRecord(n);
    const QByteArray file = QByteArray("W1AW  q1ab  ") + numbers;

    // Each record is printed as its number, a tab, its six characters and a newline.
    QTest::newRow("1..3") << file << QStringList{"1", "3"} << "1\tW1AW  \n2\tq1ab  \n3\t3     \n" << QString();
    QTest::newRow("85000..85000") << file << QStringList{"85000", "85000"} << "85000\t85000 \n" << QString();
    // An empty range prints nothing and still succeeds.
    QTest::newRow("end below begin") << file << QStringList{"5", "3"} << "" << QString();
    QTest::newRow("0..5") << file << QStringList{"0", "5"} << ""
                          << "zelmar: Record 0 is out of range (1 to 85000)\n";
    // Records in range are printed before the error, and the run fails.
    QTest::newRow("84999..85001") << file << QStringList{"84999", "85001"} << "84999\t84999 \n85000\t85000 \n"
                                  << "zelmar: Record 85001 is out of range (1 to 85000)\n";
    QTest::newRow("not a number") << file << QStringList{"one", "x"} << ""
                                  << "zelmar: 'one' is not a valid integer value\n";
    // One extra byte makes the size no multiple of six.
    QTest::newRow("510001 bytes") << file + ' ' << QStringList{"1", "1"} << "" << "zelmar: Stream read error\n";
    // The byte 0x80 is read as Windows-1252 and printed as €.
    QTest::newRow("Windows-1252") << QByteArray("\x80" "AB   ") << QStringList{"1", "1"} << "1\t€AB   \n"
                                  << QString();
}

void TestExportCli::view()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, range);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("zelmar.txt"));
    writeFile(file, bytes);
    const CliRun run = zelmar(QStringList{QStringLiteral("view"), file} + range);
    QCOMPARE(run.out, out);
    QCOMPARE(run.err, err);
    // Exit code zero exactly when no error text is expected.
    QCOMPARE(run.exitCode == 0, err.isEmpty());
}

QTEST_GUILESS_MAIN(TestExportCli)
#include "tst_export_cli.moc"
