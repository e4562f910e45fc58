// The export file byte for byte, from real rosters in a temporary SQLite
// file, and the reader that cuts it back into records.
#include "Roster.h"
#include "TestSupport.h"

#include "export/ExportReader.h"
#include "export/ExportRecords.h"
#include "platform/Error.h"
#include "storage/DataFolder.h"
#include "storage/Database.h"

#include <QFile>
#include <QLocale>
#include <QtTest>

#include <cerrno>
#include <cstring>

class TestExportRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recordOfARow_data();
    void recordOfARow();
    void emptyTable();
    void rosterAtAndOverTheMinimum_data();
    void rosterAtAndOverTheMinimum();
    void existingLongerFileIsReplaced();
    void queryErrorWritesNothing();
    void fileErrors_data();
    void fileErrors();
    void numberRecordWiderThanARecord();
    void readRecords_data();
    void readRecords();
    void readOnDemand();
    void readMissingFile();
};

namespace {

QString databasePath()
{
    return DataFolder::file(QString::fromLatin1(DataFolder::kDatabase));
}

// Exports the roster in the data folder to a file beside it; returns the bytes.
QByteArray exportToFile(const TempDataFolder &folder)
{
    DbConnection connection;
    DbQuery query(connection);
    connection.Open(databasePath());
    const QString target = folder.root() + QStringLiteral("/zelmar.txt");
    // ExportMembers queries the members and writes the target; the bytes are then read back from
    // disk.
    ExportMembers(query, target);
    return readFile(target);
}

// Records are six bytes, numbered from 1, so record 12 starts at byte 66; the cast to qsizetype
// comes before the multiplication.
QByteArray record(const QByteArray &bytes, int n)
{
    return bytes.mid(qsizetype(n - 1) * 6, 6);
}

// Each number left-justified to six, e.g. 14 becomes "14    ", the form a record takes where there
// is no callsign.
QByteArray expectedNumberRecords(int from, int to)
{
    QByteArray text;
    for (int n = from; n <= to; ++n)
        text += QByteArray::number(n).leftJustified(6, ' ');
    return text;
}

// strerror's text decoded from the local 8-bit encoding.
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

void TestExportRecords::initTestCase()
{
    // Silent-key lower-casing must not follow the locale (Turkish has a dotless i).
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
}

void TestExportRecords::recordOfARow_data()
{
    QTest::addColumn<QVariant>("callsign");
    QTest::addColumn<QVariant>("status");
    QTest::addColumn<QByteArray>("expected");

    const QVariant null;
    // Status 2 lower-cases the callsign; NULL, 0, 1 and 22 leave it as stored, lower case
    // included.
    QTest::newRow("short, member") << QVariant("Q1AB") << QVariant(1) << QByteArray("Q1AB  ");
    QTest::newRow("short, silent key") << QVariant("Q1AB") << QVariant(2) << QByteArray("q1ab  ");
    // Callsigns longer than six characters are cut to six; these rows pin which characters remain
    // for seven and for eight.
    QTest::newRow("NCC1701") << QVariant("NCC1701") << QVariant(1) << QByteArray("NC1701");
    QTest::newRow("NCC1701, silent key") << QVariant("NCC1701") << QVariant(2) << QByteArray("nc1701");
    QTest::newRow("NCC17010 is cut") << QVariant("NCC17010") << QVariant(1) << QByteArray("CC1701");
    QTest::newRow("seven characters") << QVariant("QQ1ABCD") << QVariant(1) << QByteArray("Q1ABCD");
    QTest::newRow("leading blank, cut") << QVariant(" Q1ABCD") << QVariant(1) << QByteArray("Q1ABCD");
    QTest::newRow("six characters") << QVariant("W1ABCD") << QVariant(1) << QByteArray("W1ABCD");
    QTest::newRow("six characters, silent key") << QVariant("W1ABCD") << QVariant(2) << QByteArray("w1abcd");
    // Null, empty or blank callsigns give the record's position, twelve, padded to six, not member
    // number 500.
    QTest::newRow("NULL callsign") << null << QVariant(1) << QByteArray("12    ");
    QTest::newRow("empty callsign") << QVariant("") << QVariant(1) << QByteArray("12    ");
    QTest::newRow("six blanks") << QVariant("      ") << QVariant(1) << QByteArray("12    ");
    QTest::newRow("eight blanks") << QVariant("        ") << QVariant(2) << QByteArray("12    ");
    QTest::newRow("NULL callsign, silent key") << null << QVariant(2) << QByteArray("12    ");
    QTest::newRow("lower case kept") << QVariant("k1abc") << QVariant(1) << QByteArray("k1abc ");
    QTest::newRow("NULL status") << QVariant("Q1AB") << null << QByteArray("Q1AB  ");
    QTest::newRow("status 0") << QVariant("Q1AB") << QVariant(0) << QByteArray("Q1AB  ");
    QTest::newRow("status 22") << QVariant("Q1AB") << QVariant(22) << QByteArray("Q1AB  ");
    QTest::newRow("I under any locale") << QVariant("IQ1AB") << QVariant(2) << QByteArray("iq1ab ");
    // Accents are folded to ASCII before any cutting; a character with no ASCII form, even outside
    // the BMP, becomes a single '?'.
    QTest::newRow("accented letter") << QVariant("ÉA1B") << QVariant(1) << QByteArray("EA1B  ");
    QTest::newRow("accented, silent key") << QVariant("ÉA1B") << QVariant(2) << QByteArray("ea1b  ");
    QTest::newRow("combining accent") << QVariant("E\u0301A1B") << QVariant(1) << QByteArray("EA1B  ");
    QTest::newRow("no ASCII form") << QVariant("Ø1AB") << QVariant(1) << QByteArray("?1AB  ");
    QTest::newRow("folded, then cut") << QVariant("ÅB1CDEFG") << QVariant(1) << QByteArray("B1CDEF");
    QTest::newRow("full-width") << QVariant("ＷＡ１") << QVariant(1) << QByteArray("WA1   ");
    QTest::newRow("outside the BMP") << QVariant("\U0001F600A1") << QVariant(1) << QByteArray("?A1   ");
}

void TestExportRecords::recordOfARow()
{
    QFETCH(QVariant, callsign);
    QFETCH(QVariant, status);
    QFETCH(QByteArray, expected);

    TempDataFolder folder;
    // Eleven rows with numbers that are not their positions, the row under
    // test twelfth, one more after it.
    std::vector<RosterRow> rows;
    // Members numbered 10 to 110, so position and member number differ.
    for (int i = 1; i <= 11; ++i)
        rows.push_back({i * 10, QStringLiteral("F%1").arg(i), QStringLiteral("N"), QStringLiteral("E"), 1});
    rows.push_back({500, callsign, QStringLiteral("N"), QStringLiteral("E"), status});
    rows.push_back({501, QStringLiteral("LAST"), QStringLiteral("N"), QStringLiteral("E"), 1});
    createRoster(rows);

    const QByteArray bytes = exportToFile(folder);
    // Thirteen rows still give 85000 six-byte records.
    QCOMPARE(bytes.size(), 510000);
    QCOMPARE(record(bytes, 1), QByteArray("F1    "));
    QCOMPARE(record(bytes, 11), QByteArray("F11   "));
    QCOMPARE(record(bytes, 12), expected);
    QCOMPARE(record(bytes, 13), QByteArray("LAST  "));
    // From record 14 on, every record is its own number.
    QCOMPARE(bytes.mid(13 * 6), expectedNumberRecords(14, 85000));
}

void TestExportRecords::emptyTable()
{
    TempDataFolder folder;
    // No rows: every record is a number record, 1 to 85000.
    createRoster({});
    const QByteArray bytes = exportToFile(folder);
    QCOMPARE(bytes.size(), 510000);
    QCOMPARE(record(bytes, 1), QByteArray("1     "));
    QCOMPARE(record(bytes, 85000), QByteArray("85000 "));
    QCOMPARE(bytes, expectedNumberRecords(1, 85000));
}

void TestExportRecords::rosterAtAndOverTheMinimum_data()
{
    QTest::addColumn<int>("members");
    // At 85000 rows no number records are needed; one more row makes the file one record longer.
    QTest::newRow("85000 rows") << 85000;
    QTest::newRow("85001 rows") << 85001;
}

void TestExportRecords::rosterAtAndOverTheMinimum()
{
    QFETCH(int, members);
    TempDataFolder folder;
    createNumberedRoster(members); // callsigns W1, W2, ...
    const QByteArray bytes = exportToFile(folder);
    QCOMPARE(bytes.size(), qsizetype(members) * 6);
    QCOMPARE(record(bytes, 1), QByteArray("W1    "));
    // "W85000" and "W85001" fill a record exactly.
    QCOMPARE(record(bytes, members), QByteArray("W") + QByteArray::number(members));
    for (int n = 1; n <= members; ++n) {
        // The first byte of every record must be 'W', so no number record slipped in.
        if (bytes.at(qsizetype(n - 1) * 6) != 'W')
            QFAIL(qPrintable(QStringLiteral("record %1 is not a callsign record").arg(n)));
    }
}

void TestExportRecords::existingLongerFileIsReplaced()
{
    TempDataFolder folder;
    createRoster({{1, QStringLiteral("W1AW"), QStringLiteral("N"), QStringLiteral("E"), 1}});
    const QString target = folder.root() + QStringLiteral("/zelmar.txt");
    // 700000 bytes, longer than the export, with an 'x' in each that must not survive.
    writeFile(target, QByteArray(700000, 'x'));
    const QByteArray bytes = exportToFile(folder);
    QCOMPARE(bytes.size(), 510000);
    QCOMPARE(record(bytes, 1), QByteArray("W1AW  "));
    QVERIFY(!bytes.contains('x'));
}

void TestExportRecords::queryErrorWritesNothing()
{
    TempDataFolder folder;
    // Creates the empty data folder so the database can be opened without a roster.
    folder.create();
    DbConnection connection;
    DbQuery query(connection);
    connection.Open(databasePath()); // a database without the members table
    const QString target = folder.root() + QStringLiteral("/zelmar.txt");
    try {
        ExportMembers(query, target);
        QFAIL("the export succeeded without a members table");
    } catch (const DatabaseError &e) {
        // The database's own message is passed on.
        QVERIFY2(e.message().contains(QStringLiteral("no such table: members")), qPrintable(e.message()));
    }
    // The query fails before any file is made.
    QVERIFY(!QFile::exists(target));
}

void TestExportRecords::fileErrors_data()
{
    QTest::addColumn<QString>("target"); // %1 is the temporary folder
    QTest::addColumn<QString>("expected"); // %1 is the target; %2 what the system says of it

    QTest::newRow("missing folder") << QStringLiteral("%1/WinZelmar/zelmar.txt")
                                    << QStringLiteral("Cannot create file \"%1\". %2");
    // The temporary folder itself as target gives EISDIR when opened as a file.
    QTest::newRow("a folder") << QStringLiteral("%1")
                              << QStringLiteral("Cannot create file \"%1\". ") + systemReason(EISDIR);
    // /dev/full opens but every write fails with ENOSPC, so the message says write, not create.
    QTest::newRow("full disk") << QStringLiteral("/dev/full")
                               << QStringLiteral("Cannot write file \"%1\". ") + systemReason(ENOSPC);
}

void TestExportRecords::fileErrors()
{
    QFETCH(QString, target);
    QFETCH(QString, expected);
    if (target == QLatin1String("/dev/full") && !QFile::exists(target))
        QSKIP("no /dev/full here");

    TempDataFolder folder;
    createRoster({});
    // Only templates with %1 get the folder; /dev/full stays as it is.
    if (target.contains(QLatin1String("%1")))
        target = target.arg(folder.root());
    // For the missing folder the reason is what openFailure gives for the target.
    expected = expected.contains(QLatin1String("%2"))
        ? expected.arg(QDir::toNativeSeparators(target), openFailure(target, true))
        : expected.arg(QDir::toNativeSeparators(target));
    DbConnection connection;
    DbQuery query(connection);
    connection.Open(databasePath());
    try {
        ExportMembers(query, target);
        QFAIL("the export reported success");
    } catch (const ZelmarError &e) {
        QCOMPARE(e.message(), expected);
    }
}

void TestExportRecords::numberRecordWiderThanARecord()
{
    // Only a roster of a million rows reaches seven-digit record numbers.
    ExportRecords records;
    // 999998 rows with callsigns.
    for (int n = 1; n < 999999; ++n)
        records.addRow(QStringLiteral("AB"), QStringLiteral("1"));
    // Record 999999 has no callsign, so it holds "999999", the widest number a six-byte record
    // takes.
    records.addRow(QString(), QStringLiteral("1"));
    records.addRow(QStringLiteral("W1AW"), QStringLiteral("2"));
    QCOMPARE(records.count(), 1000000);
    QCOMPARE(record(records.bytes(), 999999), QByteArray("999999"));
    QCOMPARE(record(records.bytes(), 1000000), QByteArray("w1aw  "));
    // Record 1000001 would need seven digits, so addRow throws.
    try {
        records.addRow(QStringLiteral("      "), QStringLiteral("1"));
        QFAIL("a seven-digit number record was accepted");
    } catch (const ZelmarError &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Record 1000001 has no callsign")), qPrintable(e.message()));
    }
    // The rejected row adds nothing: still 1000000 records of six bytes.
    QCOMPARE(records.bytes().size(), 6000000);
}

void TestExportRecords::readRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected"); // first and last records, or nothing
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("error");

    // A file of number records alone reads back as 85000 records.
    QTest::newRow("empty export") << expectedNumberRecords(1, 85000)
                                  << QStringList{QStringLiteral("1     "), QStringLiteral("85000 ")} << 85000
                                  << QString();
    QTest::newRow("Windows-1252") << QByteArray("W1AW  \x80" "AB   ")
                                  << QStringList{QStringLiteral("W1AW  "), QStringLiteral("€AB   ")} << 2
                                  << QString();
    // A UTF-8 file written by others: bytes read as ANSI, records shifted.
    QTest::newRow("UTF-8 bytes") << QByteArray("\xC3\x89" "A1B  XYZ  ")
                                 << QStringList{QStringLiteral("Ã‰A1B "), QStringLiteral(" XYZ  ")} << 2
                                 << QString();
    QTest::newRow("empty file") << QByteArray() << QStringList() << 0 << QString();
    // A size that is no multiple of six is refused with "Stream read error".
    QTest::newRow("510001 bytes") << expectedNumberRecords(1, 85000) + ' ' << QStringList() << 0
                                  << QStringLiteral("Stream read error");
    QTest::newRow("5 bytes") << QByteArray("W1AW ") << QStringList() << 0 << QStringLiteral("Stream read error");
}

void TestExportRecords::readRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QFETCH(int, count);
    QFETCH(QString, error);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zelmar.txt"));
    writeFile(path, bytes);
    try {
        const QStringList records = ReadExportRecords(path);
        // With an error expected, reaching here means the read succeeded.
        QVERIFY2(error.isEmpty(), "the read did not fail");
        QCOMPARE(records.size(), count);
        if (!expected.isEmpty()) {
            QCOMPARE(records.first(), expected.first());
            QCOMPARE(records.last(), expected.last());
        }
    } catch (const ZelmarError &e) {
        QCOMPARE(e.message(), error);
    }
}

// Records come from the file when asked for: a file of 600 MB opens without
// being read, and what is asked for is what the file holds at that moment.
void TestExportRecords::readOnDemand()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zelmar.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 count = 100000000;
    // 100000000 records of six bytes; only the last is written, and the rest reads as zero bytes.
    QVERIFY(file.resize(count * 6)); // sparse: no disk is used
    QVERIFY(file.seek((count - 1) * 6));
    file.write("LAST  ");
    file.flush();

    const auto reader = ExportReader::open(path);
    // count() is the file size over six: 600000000 bytes give 100000000 records.
    QCOMPARE(reader->count(), count);
    QCOMPARE(reader->record(count), QStringLiteral("LAST  "));
    // Records 99999999 and 100000000; the unwritten one is six NUL bytes.
    QCOMPARE(reader->bytes(count - 1, 2), QByteArray(6, '\0') + "LAST  ");
    QVERIFY(file.seek(0));
    file.write("W1AW  ");
    file.flush();
    // A write made after opening is seen, so records are read when asked for.
    QCOMPARE(reader->record(1), QStringLiteral("W1AW  "));

    const auto rangeError = [&](qint64 first, qint64 number) {
        try {
            reader->bytes(first, number);
        } catch (const ZelmarError &e) {
            return e.message();
        }
        return QString();
    };
    QCOMPARE(rangeError(0, 1), QStringLiteral("Record 0 is out of range (1 to 100000000)"));
    // Two records from the last one reach 100000001, which the message names.
    QCOMPARE(rangeError(count, 2), QStringLiteral("Record 100000001 is out of range (1 to 100000000)"));
    QVERIFY(file.resize(12)); // shrunk behind the reader's back
    // The reader still counts 100000000 records, so the range check passes and the read itself
    // fails.
    QCOMPARE(rangeError(count, 1), QStringLiteral("Stream read error"));
    // Record 2 lies within the twelve bytes left and was never written, so it holds six NUL
    // characters.
    QCOMPARE(reader->record(2), QString(6, QChar(0)));
}

void TestExportRecords::readMissingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("zelmar.txt"));
    try {
        ReadExportRecords(path);
        QFAIL("a missing file was read");
    } catch (const ZelmarError &e) {
        // The reason is what openFailure gives for the missing path.
        QCOMPARE(e.message(),
                 QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(path), openFailure(path)));
    }
}

QTEST_GUILESS_MAIN(TestExportRecords)
#include "tst_export_records.moc"
