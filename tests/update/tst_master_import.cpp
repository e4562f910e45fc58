// Master-file lines to rows: encodings, line ends, the field and name rules,
// and the one transaction that keeps the old roster whole on any failure.
#include "MasterFileBuilder.h"
#include "TestSupport.h"

#include "platform/AnsiCodePage.h"
#include "platform/ByteScan.h"
#include "platform/Error.h"
#include "platform/TextLines.h"
#include "storage/Database.h"
#include "storage/MemberDatabase.h"
#include "update/MasterImport.h"

#include <QtTest>

#include <sqlite3.h>

namespace {

// The schema expected after any import, in the name order that schema() uses: the call index on
// callsign, then the members table.
const QStringList kSchemaRows = {
    QStringLiteral("index|call|CREATE INDEX [call] ON [members]([callsign])"),
    QStringLiteral("table|members|CREATE TABLE [members]([zelmar] INTEGER PRIMARY KEY,[callsign] TEXT,[name] TEXT,"
                   "[expire] TEXT,[status] INTEGER)"),
};

// init imports these rows. Each failure test compares rows() with them to show the earlier roster
// survived.
const QStringList kOldRoster = {
    QStringLiteral("900|OLD1|Old One|2020-01-01|1"),
    QStringLiteral("901|OLD2|Old Two|2020-01-01|2"),
};

// Turns each pipe-separated row into a full master line, so init can import the roster like any
// file.
QStringList oldRosterLines()
{
    QStringList lines;
    for (const QString &row : kOldRoster) {
        const QStringList f = row.split(QLatin1Char('|'));
        lines << masterLine(f[0], f[1], f[2], f[3], f[4]);
    }
    return lines;
}

} // namespace

class TestMasterImport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void importFile_data();
    void importFile();
    void failureKeepsOldRoster_data();
    void failureKeepsOldRoster();
    void screenedBeforeRead_data();
    void screenedBeforeRead();
    void statusValues_data();
    void statusValues();
    void indexRebuiltInTheTransaction();
    void stampAndBeforeCommit();
    void lineBreaksOnly();
    void streamsAcrossPieces_data();
    void streamsAcrossPieces();
    void parseMasterLine();
    void visibleText();
    void progressCountsEveryLine();
    void progressEndsOnFailure();
    void importLinesList();

    void textLines_data();
    void textLines();
    void unreadableFile();
    void validUtf8_data();
    void validUtf8();
    void windows1252Table();

private:
    QStringList rows();
    QStringList schema();
    void importBytes(const QByteArray &bytes, const ImportProgress &progress = {});

    // Made in init and deleted in cleanup in reverse order. The query is built on the connection,
    // so it goes before it.
    TempDataFolder *m_folder = nullptr;
    DbConnection *m_connection = nullptr;
    DbQuery *m_query = nullptr;
};

void TestMasterImport::init()
{
    m_folder = new TempDataFolder;
    m_connection = new DbConnection;
    m_query = new DbQuery(*m_connection);
    MemberDatabase::open(*m_connection, *m_query);
    // ImportMasterLines returns the number of members it imported: two here.
    QCOMPARE(ImportMasterLines(*m_connection, *m_query, oldRosterLines()), 2);
}

void TestMasterImport::cleanup()
{
    delete m_query;
    delete m_connection;
    delete m_folder;
}

// Renders each member as zelmar|callsign|name|expire|status in table order. If any status is
// stored with a type other than integer, it adds a marker row, so the compare fails visibly.
QStringList TestMasterImport::rows()
{
    QStringList result;
    m_query->Open(QStringLiteral("select * from members"));
    for (; !m_query->Eof(); m_query->Next()) {
        QStringList row;
        for (const char *column : {"zelmar", "callsign", "name", "expire", "status"})
            row << m_query->FieldByName(QString::fromLatin1(column)).AsString();
        result << row.join(QLatin1Char('|'));
    }
    m_query->Close();
    // status is stored as an integer, not as text
    m_query->Open(QStringLiteral("select count(*) as n from members where typeof(status)<>'integer'"));
    if (m_query->FieldByName(QStringLiteral("n")).AsString() != QLatin1String("0"))
        result << QStringLiteral("<status stored as non-integer>");
    m_query->Close();
    return result;
}

// type|name|sql of every object in sqlite_master, ordered by name.
QStringList TestMasterImport::schema()
{
    QStringList result;
    m_query->Open(QStringLiteral("select type, name, sql from sqlite_master order by name"));
    for (; !m_query->Eof(); m_query->Next())
        result << m_query->FieldByName("type").AsString() + "|" + m_query->FieldByName("name").AsString() + "|"
                + m_query->FieldByName("sql").AsString();
    m_query->Close();
    return result;
}

// Goes through a real file, so these tests cover the reader, the screen and the parser together.
// Errors pass to the caller.
void TestMasterImport::importBytes(const QByteArray &bytes, const ImportProgress &progress)
{
    const QString path = m_folder->file(QStringLiteral("zelmarmaster.csv"));
    writeFile(path, bytes);
    ImportMasterFile(*m_connection, *m_query, path, progress);
}

void TestMasterImport::importFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("expected");

    const QString a = masterLine("1", "AA1A", "Ann", "2025-01-01", "1");
    const QString b = masterLine("2", "BB2B", "Bob", "2025-02-02", "1");
    const QStringList ab = {"1|AA1A|Ann|2025-01-01|1", "2|BB2B|Bob|2025-02-02|1"};

    // Only the name is rewritten: double quotes are dropped and apostrophes get a backslash, so
    // A"B"C'D becomes ABC\'D. The callsign and expiry keep their quotes as they are.
    QTest::newRow("quotes: name rule, other fields unchanged")
        << masterFileBytes({masterLine("1234", "AB'1\"CD", "A\"B\"C'D", "X'Y\"Z", "1"),
                            masterLine("1235", "K1Q", "O'Neil \"Red\" O'Hara", "'", "0")})
        << QStringList{"1234|AB'1\"CD|ABC\\'D|X'Y\"Z|1", "1235|K1Q|O\\'Neil Red O\\'Hara|'|0"};
    // Lines starting with the marker are skipped, whether or not they carry more fields.
    QTest::newRow("skip marker lines")
        << masterFileBytes({a, kSkipMarker + "|a|b", kSkipMarker, b}) << ab;
    // Fields beyond the nineteenth are accepted and ignored.
    QTest::newRow("25 fields, status 2")
        << masterFileBytes({masterLine("7", "SK7", "Silent Key", "2001-01-01", "2", 25)})
        << QStringList{"7|SK7|Silent Key|2001-01-01|2"};
    // "8" followed by 18 pipes and "0" is 19 fields, with empty fields between the number and the
    // status.
    QTest::newRow("empty fields are fields")
        << masterFileBytes({"8" + QString(18, QLatin1Char('|')) + "0"}) << QStringList{"8||||0"};
    // Blanks around the member number and the status are trimmed.
    QTest::newRow("blanks around the numbers")
        << masterFileBytes({masterLine(" 42 ", "C", "N", "E", " 2")}) << QStringList{"42|C|N|E|2"};
    QTest::newRow("CR LF") << masterFileBytes({a, b}, MasterEncoding::Utf8, "\r\n") << ab;
    QTest::newRow("LF, no final break") << masterFileBytes({a, b}, MasterEncoding::Utf8, "\n", false) << ab;
    QTest::newRow("CR only") << masterFileBytes({a, b}, MasterEncoding::Utf8, "\r") << ab;
    // Empty lines are skipped even when they fall between members.
    QTest::newRow("empty lines in between are skipped")
        << masterFileBytes({"", a, "", "", b}, MasterEncoding::Utf8, "\r\n") << ab;
    // The number is converted to an integer: "3.0" becomes 3, "+7" becomes 7, "1e1" becomes 10. A
    // fraction such as "3.5" is refused, as shown below.
    QTest::newRow("numbers as the key column converts them")
        << masterFileBytes({masterLine("3.0", "C", "N", "E", "1"), masterLine("+7", "D", "N", "E", "1"),
                            masterLine("1e1", "F", "N", "E", "1")})
        << QStringList{"3|C|N|E|1", "7|D|N|E|1", "10|F|N|E|1"};

    const QString accented = masterLine("3", "OH3Ä", "Zoë Ångström-Łukasz", "2030", "1");
    const QStringList accentedRow = {"3|OH3Ä|Zoë Ångström-Łukasz|2030|1"};
    QTest::newRow("UTF-8 with BOM") << masterFileBytes({accented}, MasterEncoding::Utf8Bom) << accentedRow;
    QTest::newRow("UTF-8 without BOM") << masterFileBytes({accented}, MasterEncoding::Utf8) << accentedRow;
    // The second line takes 4 as its member number, so the two lines do not repeat a number.
    QTest::newRow("UTF-16 LE with BOM, CR")
        << masterFileBytes({accented, QString(accented).replace(0, 1, "4")}, MasterEncoding::Utf16LeBom, "\r")
        << QStringList{accentedRow[0], "4" + accentedRow[0].mid(1)};
    QTest::newRow("UTF-16 BE with BOM")
        << masterFileBytes({masterLine("3", "OH3Ä", "Zoë Ångström-Łukasz", "2030", "1")},
                           MasterEncoding::Utf16BeBom)
        << accentedRow;
    // Without a BOM and without valid UTF-8, the bytes are read as Windows-1252, including the
    // characters in 0x80–0x9F such as € and Œ.
    QTest::newRow("no BOM, not UTF-8: Windows-1252")
        << masterFileBytes({masterLine("5", "F5É", "Zoë Œuvre €", "2030", "1")}, MasterEncoding::Windows1252)
        << QStringList{"5|F5É|Zoë Œuvre €|2030|1"};
}

void TestMasterImport::importFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, expected);
    importBytes(file);
    QCOMPARE(rows(), expected);
    // sqlite3_get_autocommit is nonzero only when no transaction is open.
    QVERIFY(sqlite3_get_autocommit(m_connection->handle())); // committed
}

void TestMasterImport::failureKeepsOldRoster_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("error");

    const QString good = masterLine("1", "A", "N", "E", "1");
    QTest::newRow("repeated number")
        << QStringList{good, masterLine("2", "B", "N", "E", "1"), masterLine("1", "C", "N", "E", "1")}
        << "Line 3 of the master file: the member number 1 appears on an earlier line";
    // "2|B|x|N|" holds four pipes, and thirteen more make 17 pipes, which is 18 fields.
    QTest::newRow("short line")
        << QStringList{good, "2|B|x|N|" + QString(13, QLatin1Char('|'))}
        << "Line 2 of the master file: it has 18 fields, a member line needs at least 19";
    // A single blank is one field, not an empty line, so the line is not skipped.
    QTest::newRow("one blank is not an empty line")
        << QStringList{good, " "} << "Line 2 of the master file: it has 1 fields";
    QTest::newRow("number not an integer")
        << QStringList{good, masterLine("12a", "B", "N", "E", "1")}
        << "Line 2 of the master file: the member number \"12a\" is not an integer";
    QTest::newRow("hexadecimal number")
        << QStringList{masterLine("0x10", "B", "N", "E", "1")}
        << "Line 1 of the master file: the member number \"0x10\" is not an integer";
    // One more than the largest signed 64-bit value.
    QTest::newRow("number beyond 64 bits")
        << QStringList{masterLine("9223372036854775808", "B", "N", "E", "1")}
        << "Line 1 of the master file: the member number \"9223372036854775808\" is not an integer";
    QTest::newRow("empty number")
        << QStringList{masterLine("", "B", "N", "E", "1")}
        << "Line 1 of the master file: the member number \"\" is not an integer";
    QTest::newRow("status not a value")
        << QStringList{good, QString(good).replace(0, 1, "2"), masterLine("3", "B", "N", "E", "SK")}
        << "Line 3 of the master file: the status \"SK\" is not a number, NULL or a quoted text";
    QTest::newRow("empty status")
        << QStringList{masterLine("3", "B", "N", "E", "")}
        << "Line 1 of the master file: the status \"\" is not a number, NULL or a quoted text";
    // Refused as not a number. After this row, rows() and schema() still find the members table
    // and the old roster.
    QTest::newRow("status that would be SQL")
        << QStringList{good, masterLine("3", "B", "N", "E", "1);DROP TABLE members;--")}
        << "Line 2 of the master file: the status \"1);DROP TABLE members;--\" is not a number";
    // A quoted text needs its inner apostrophes doubled. The lone one in 'a'b' leaves the field
    // neither a number nor a quoted text.
    QTest::newRow("status with a lone apostrophe inside")
        << QStringList{masterLine("3", "B", "N", "E", "'a'b'")}
        << "Line 1 of the master file: the status \"'a'b'\" is not a number";
    QTest::newRow("number with a fraction")
        << QStringList{good, masterLine("3.5", "B", "N", "E", "1")}
        << "Line 2 of the master file: the member number \"3.5\" is not an integer";
    QTest::newRow("number behind a byte-order mark")
        << QStringList{good, masterLine(QChar(0xFEFF) + QStringLiteral("12"), "B", "N", "E", "1")}
        << "Line 2 of the master file: the member number \"\\uFEFF12\" is not an integer";
    // The control characters U+0007 and U+009B are shown escaped in the message.
    QTest::newRow("number with control characters")
        << QStringList{masterLine(QStringLiteral("1\u00072\u009B"), "B", "N", "E", "1")}
        << "Line 1 of the master file: the member number \"1\\u00072\\u009B\" is not an integer";
    // A NUL anywhere in a line is refused, even when the line has the full field count.
    QTest::newRow("NUL in a line")
        << QStringList{good, masterLine("2", "B", QStringLiteral("N") + QChar(0) + "x", "E", "1")}
        << "Line 2 of the master file: it holds a NUL character";
    QTest::newRow("NUL in the number")
        << QStringList{masterLine(QStringLiteral("1") + QChar(0), "B", "N", "E", "1")}
        << "Line 1 of the master file: it holds a NUL character";
    // A 100,000-character name puts the line beyond 65536 bytes.
    QTest::newRow("line of 100 kB")
        << QStringList{good, masterLine("2", "B", QString(100000, QLatin1Char('n')), "E", "1")}
        << "Line 2 of the master file: it is longer than 65536 bytes";
    QTest::newRow("empty file") << QStringList{} << "The master file holds no members";
    QTest::newRow("blank lines only") << QStringList{"", "", ""} << "The master file holds no members";
    QTest::newRow("only skip marker lines")
        << QStringList{kSkipMarker + "|1", kSkipMarker + "|2"} << "The master file holds no members";
    // The upper-cased marker is not the marker, so it is read as a member number and refused.
    QTest::newRow("skip marker is case-sensitive")
        << QStringList{good, kSkipMarker.toUpper() + "|" + QString(17, QLatin1Char('|')) + "1"}
        << "Line 2 of the master file: the member number \"" + kSkipMarker.toUpper() + "\"";
}

void TestMasterImport::failureKeepsOldRoster()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, error);
    // The message only has to start with the expected text; it may go on with more.
    try {
        importBytes(masterFileBytes(lines));
        QFAIL("the import succeeded");
    } catch (const ZelmarError &e) {
        QVERIFY2(e.message().startsWith(error), qPrintable(e.message()));
    }
    // After any failure no transaction is left open, and the rows and the schema are as before.
    QVERIFY(sqlite3_get_autocommit(m_connection->handle())); // no transaction left open
    QCOMPARE(rows(), kOldRoster);
    QCOMPARE(schema(), kSchemaRows); // the index is back as well
    // and the next import works as usual
    importBytes(masterFileBytes({masterLine("5", "E5", "Eve", "X", "1")}));
    QCOMPARE(rows(), QStringList{"5|E5|Eve|X|1"});
}

// What cannot be a master file is refused from what the first pass sees,
// with the words the import uses, and the old roster stays; the line bound
// is on UTF-8, whatever the file's encoding.
void TestMasterImport::screenedBeforeRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const QString good = masterLine("2", "B2", "Bo", "E", "1");
    // 40,000 copies of é are 40,000 bytes in Windows-1252 but 80,000 in UTF-8. 30,000 give 60,000
    // UTF-8 bytes, within the bound.
    QTest::newRow("Windows-1252 line of 40,000 accented letters")
        << masterFileBytes({good, masterLine("3", "C", QString(40000, QChar(0xE9)), "E", "1")}, MasterEncoding::Windows1252)
        << "Line 2 of the master file: it is longer than 65536 bytes as UTF-8";
    QTest::newRow("Windows-1252 line just within the bound")
        << masterFileBytes({good, masterLine("3", "C", QString(30000, QChar(0xE9)), "E", "1")}, MasterEncoding::Windows1252)
        << "";
    QTest::newRow("zeros") << QByteArray(3 << 20, '\0') << "Line 1 of the master file: it holds a NUL character";
    // UTF-16 holds zero bytes in every ASCII character, yet it is not refused as holding a NUL.
    QTest::newRow("UTF-16 is no NUL") << masterFileBytes({good}, MasterEncoding::Utf16LeBom) << "";
    QTest::newRow("NUL on line 3 of UTF-16")
        << masterFileBytes({good, good, QStringLiteral("x") + QChar(0)}, MasterEncoding::Utf16BeBom)
        << "Line 3 of the master file: it holds a NUL character";
    QTest::newRow("a first line that is no member line")
        << ("\r\n" + kSkipMarker.toUtf8() + "\r\nname;call;expiry\r\n" + QByteArray("x\r\n").repeated(100000))
        << "Line 3 of the master file: it has 1 fields, a member line needs at least 19";
    // Five megabytes with no line break are refused on length.
    QTest::newRow("a first line without end") << QByteArray(5 << 20, 'x')
                                              << "Line 1 of the master file: it is longer than 65536 bytes";
    // One member line plus kMaxLines further breaks goes over the line limit.
    QTest::newRow("more lines than a roster has")
        << (masterFileBytes({good}) + QByteArray(MasterFileScreen::kMaxLines, '\n'))
        << "The master file has more than 2000000 lines";
    // Within the limit: the lines are blank and are skipped, so the single member imports.
    QTest::newRow("as many lines as a roster may have")
        << (masterFileBytes({good}, MasterEncoding::Utf8, QStringLiteral("\r")) + QByteArray(MasterFileScreen::kMaxLines - 2, '\r'))
        << "";
}

void TestMasterImport::screenedBeforeRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    try {
        importBytes(bytes);
        // An empty expected error means the import must succeed. The screen check below is then
        // skipped.
        QVERIFY2(error.isEmpty(), "the import succeeded");
        return;
    } catch (const ZelmarError &e) {
        QVERIFY2(!error.isEmpty() && e.message().startsWith(error), qPrintable(e.message()));
    }
    QCOMPARE(rows(), kOldRoster);

    // The screen alone, fed in small pieces, says the same.
    MasterFileScreen screen;
    try {
        for (qsizetype at = 0; at < bytes.size(); at += 7777)
            screen.feed(QByteArrayView(bytes).sliced(at, qMin<qsizetype>(7777, bytes.size() - at)));
        screen.finish();
        // Only the UTF-8 length bound may pass the screen, since the reader checks it.
        QVERIFY2(error.contains(QLatin1String("UTF-8")), "the screen let it pass"); // the bound on UTF-8 is the reader's
    } catch (const ZelmarError &e) {
        QVERIFY2(e.message().startsWith(error), qPrintable(e.message()));
    }
}

void TestMasterImport::statusValues_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("stored"); // value as read back
    QTest::addColumn<QString>("type");   // typeof(status)
    // NULL in any case and with blanks becomes an SQL null, which reads back as empty text.
    QTest::newRow("NULL") << "NULL" << "" << "null";
    QTest::newRow("null") << "null" << "" << "null";
    QTest::newRow("NuLl with blanks") << " NuLl " << "" << "null";
    QTest::newRow("integer") << "2" << "2" << "integer";
    QTest::newRow("negative") << "-1" << "-1" << "integer";
    QTest::newRow("plus sign") << "+2" << "2" << "integer";
    // Whole values stay integers, as in 2.0, 5. and 1e3. A fraction, or a value beyond 64 bits,
    // becomes a real.
    QTest::newRow("2.0") << "2.0" << "2" << "integer";
    QTest::newRow("2.5") << "2.5" << "2.5" << "real";
    QTest::newRow(".5") << ".5" << "0.5" << "real";
    QTest::newRow("5.") << "5." << "5" << "integer";
    QTest::newRow("1e3") << "1e3" << "1000" << "integer";
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << "1.0e+20" << "real";
    // Quoted numbers are stored as numbers. Quoted text stays text, and a doubled apostrophe
    // becomes a single one.
    QTest::newRow("quoted number") << "'3'" << "3" << "integer";
    QTest::newRow("quoted 3.0") << "'3.0'" << "3" << "integer";
    QTest::newRow("quoted text") << "'SK'" << "SK" << "text";
    QTest::newRow("quoted, doubled apostrophe") << "'O''K'" << "O'K" << "text";
    QTest::newRow("quoted empty") << "''" << "" << "text";
}

void TestMasterImport::statusValues()
{
    QFETCH(QString, field);
    QFETCH(QString, stored);
    QFETCH(QString, type);
    // The member number "3.0" also checks that the number is stored as the integer 3.
    importBytes(masterFileBytes({masterLine("3.0", "K1", "N", "E", field)}));
    m_query->Open(QStringLiteral("select zelmar, typeof(zelmar) as zt, status, typeof(status) as t from members"));
    QCOMPARE(m_query->FieldByName("zelmar").AsString(), QStringLiteral("3"));
    QCOMPARE(m_query->FieldByName("zt").AsString(), QStringLiteral("integer"));
    QString value = m_query->FieldByName("status").AsString();
    QCOMPARE(m_query->FieldByName("t").AsString(), type);
    m_query->Close();
    // The engine's text for a real may differ from the expected string. When both are equal at 17
    // digits, the expected string is used, so only the value is compared.
    if (type == QLatin1String("real")) // the engine's own text of a real
        value = QString::number(value.toDouble(), 'g', 17) == QString::number(stored.toDouble(), 'g', 17) ? stored : value;
    QCOMPARE(value, stored);
}

void TestMasterImport::indexRebuiltInTheTransaction()
{
    QStringList order;
    // Records each statement's SQL in order. Runs of the same insert statement collapse into one
    // entry, so row-by-row inserts do not fill the list.
    sqlite3_trace_v2(
        m_connection->handle(), SQLITE_TRACE_STMT,
        [](unsigned, void *context, void *statement, void *) {
            const QString sql = QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(statement)));
            auto *list = static_cast<QStringList *>(context);
            if (!sql.startsWith(QLatin1String("insert")) || list->isEmpty() || list->last() != sql)
                *list << sql;
            return 0;
        },
        &order);
    importBytes(masterFileBytes({masterLine("1", "A", "N", "E", "1"), masterLine("2", "B", "N", "E", "1")}));
    sqlite3_trace_v2(m_connection->handle(), 0, nullptr, nullptr);
    order.removeIf([](const QString &sql) { return sql.startsWith(QLatin1String("PRAGMA user_version")); });
    // The index is dropped before the bulk insert from zelmar_master_rows and created again before
    // the commit, all inside one transaction.
    QCOMPARE(order, (QStringList{"Begin Transaction", "Delete from members", "DROP INDEX IF EXISTS [call]",
                                 "insert into members (zelmar,callsign,name,expire,status) "
                                 "select zelmar,callsign,name,expire,status from zelmar_master_rows",
                                 "CREATE INDEX [call] ON [members]([callsign])", "Commit"}));
    QCOMPARE(schema(), kSchemaRows);
    m_query->Open(QStringLiteral("PRAGMA integrity_check"));
    QCOMPARE(m_query->FieldByName("integrity_check").AsString(), QStringLiteral("ok"));
    m_query->Close();
    // the callsign search still goes through the index
    m_query->Open(QStringLiteral("explain query plan select * from members where callsign='B'"));
    QVERIFY2(m_query->FieldByName("detail").AsString().contains("INDEX call"),
             qPrintable(m_query->FieldByName("detail").AsString()));
    m_query->Close();
}

void TestMasterImport::stampAndBeforeCommit()
{
    // The import raises the roster stamp by one and reports the new value while its transaction is
    // still open.
    const int before = MemberDatabase::rosterStamp(*m_query);
    int seen = -1;
    bool inTransaction = false;
    const QString path = m_folder->file(QStringLiteral("zelmarmaster.csv"));
    writeFile(path, masterFileBytes({masterLine("1", "A", "N", "E", "1")}));
    ImportMasterFile(*m_connection, *m_query, path, {}, [&](int stamp) {
        seen = stamp;
        inTransaction = !sqlite3_get_autocommit(m_connection->handle());
    });
    QVERIFY(inTransaction);
    QCOMPARE(seen, before + 1);
    QCOMPARE(MemberDatabase::rosterStamp(*m_query), before + 1);
    // a failing import leaves the stamp as it was
    writeFile(path, masterFileBytes({masterLine("x", "A", "N", "E", "1")}));
    // The number "x" is refused, so the import fails.
    QVERIFY_THROWS_EXCEPTION(ZelmarError, ImportMasterFile(*m_connection, *m_query, path));
    QCOMPARE(MemberDatabase::rosterStamp(*m_query), before + 1);
}

void TestMasterImport::lineBreaksOnly()
{
    // a megabyte of line breaks: a million empty lines and no member
    const QString path = m_folder->file(QStringLiteral("zelmarmaster.csv"));
    // 1<<20 line feeds make 1,048,576 empty lines. begin still receives that count before the
    // import fails for want of members.
    writeFile(path, QByteArray(1 << 20, '\n'));
    int lines = 0;
    QVERIFY_THROWS_EXCEPTION(ZelmarError, ImportMasterFile(*m_connection, *m_query, path,
                                                           {[&](int count) { lines = count; }, {}, {}}));
    QCOMPARE(lines, 1 << 20);
    QCOMPARE(rows(), kOldRoster);
}

void TestMasterImport::streamsAcrossPieces_data()
{
    // The reader takes the file in pieces of 256 kB: breaks, characters and
    // lines split between two pieces must come out whole.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    const qsizetype piece = 256 * 1024;
    // A filler of piece−1 bytes puts the first byte of the break last in the first piece, and the
    // rest of the break first in the next.
    const QByteArray filler(piece - 1, 'a');
    QTest::newRow("CR LF split") << filler + "\r\nb" << QStringList{QString(filler), "b"};
    // A CR that ends a piece, followed by another CR, is two breaks, which leaves an empty line
    // between.
    QTest::newRow("CR at the end of a piece, then CR")
        << filler + "\r\rb" << QStringList{QString(filler), "", "b"};
    QTest::newRow("UTF-8 character split")
        << QByteArray(piece - 2, 'a') + "\xE2\x82\xAC\n" << QStringList{QString(piece - 2, 'a') + u'€'};
    QTest::newRow("line over three pieces")
        << "x\n" + QByteArray(3 * piece, 'l') + "\nz" << QStringList{"x", QString(3 * piece, 'l'), "z"};
    // The first line is valid UTF-8, but the lone \xE9 in a later piece is not, so the whole file
    // is decoded as Windows-1252 and the first line becomes "Ã©".
    QTest::newRow("not UTF-8 only in the second piece: all Windows-1252")
        << "\xC3\xA9\n" + filler + "\n\xE9" << QStringList{QString::fromUtf16(u"Ã©"), QString(filler), QString::fromUtf16(u"é")};
    QByteArray utf16("\xFF\xFE");
    const QString text = QString(piece, 'u') + u'€' + "\r\n" + "v";
    // The text's UTF-16 units are appended after the little-endian BOM. The € then lies past the
    // first piece.
    utf16 += QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QTest::newRow("UTF-16 over pieces") << utf16 << QStringList{QString(piece, 'u') + u'€', "v"};
}

void TestMasterImport::streamsAcrossPieces()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    const QString path = m_folder->root() + QStringLiteral("/text.csv");
    writeFile(path, bytes);
    QCOMPARE(ReadTextLines(path), lines);
    TextLineReader reader(path);
    // lineCount must agree with the lines that ReadTextLines returns.
    QCOMPARE(reader.lineCount(), lines.size());
}

void TestMasterImport::parseMasterLine()
{
    QByteArray buffer;
    // The number " 12 " is trimmed, the name A"B'C becomes AB\'C, and the quoted status 'x''y'
    // becomes the text x'y.
    const QByteArray line = masterLine(" 12 ", "K'1", "A\"B'C", "E", "'x''y'").toUtf8();
    const MasterLine parsed = ParseMasterLine(line, buffer);
    QCOMPARE(parsed.kind, MasterLine::Kind::Member);
    QCOMPARE(parsed.numberAs, MasterLine::Value::Integer);
    QCOMPARE(parsed.number, 12);
    QCOMPARE(parsed.callsign, QByteArrayView("K'1"));
    QCOMPARE(parsed.name, QByteArrayView("AB\\'C"));
    QCOMPARE(parsed.statusAs, MasterLine::Value::Text);
    QCOMPARE(parsed.statusText, QByteArrayView("x'y"));
    // Empty lines and marker lines come back as Skip rather than as errors.
    QCOMPARE(ParseMasterLine("", buffer).kind, MasterLine::Kind::Skip);
    QCOMPARE(ParseMasterLine(kSkipMarker.toUtf8() + "|x", buffer).kind, MasterLine::Kind::Skip);
    // Three fields are too few for a member line.
    QVERIFY_THROWS_EXCEPTION(ZelmarError, ParseMasterLine("1|2|3", buffer));
}

void TestMasterImport::visibleText()
{
    QCOMPARE(VisibleText(QStringView(u"a\u0000b\u001F\u007F\u0085\u200E\u2028", 8).toString() + QChar(0xFEFF)),
             QStringLiteral("a\\u0000b\\u001F\\u007F\\u0085\\u200E\\u2028\\uFEFF"));
    QCOMPARE(VisibleText(QStringLiteral("Zoë Ł €")), QStringLiteral("Zoë Ł €"));
    QCOMPARE(VisibleUtf8("\xEF\xBB\xBF" "1"), QStringLiteral("\\uFEFF1"));
}

void TestMasterImport::progressCountsEveryLine()
{
    QStringList calls;
    int steps = 0;
    ImportProgress progress;
    progress.begin = [&](int count) { calls << QStringLiteral("begin %1").arg(count); };
    // Step runs once per line, the skip-marker line included, so three lines give three steps.
    // Only the first step goes into calls, to check the order.
    progress.step = [&] {
        ++steps;
        // the rows are not visible before the commit, but the step order is
        if (calls.size() == 1)
            calls << QStringLiteral("step");
    };
    progress.end = [&] { calls << QStringLiteral("end %1").arg(steps); };
    importBytes(masterFileBytes({masterLine("1", "A", "N", "E", "1"), kSkipMarker + "|x",
                                 masterLine("2", "B", "N", "E", "1")}),
                progress);
    QCOMPARE(calls, (QStringList{"begin 3", "step", "end 3"}));
    QCOMPARE(rows().size(), 2);
}

void TestMasterImport::progressEndsOnFailure()
{
    int begun = 0, steps = 0, ended = 0;
    ImportProgress progress{[&](int) { ++begun; }, [&] { ++steps; }, [&] { ++ended; }};
    QVERIFY_THROWS_EXCEPTION(ZelmarError,
                             importBytes(masterFileBytes({masterLine("1", "A", "N", "E", "1"),
                                                          masterLine("x", "A", "N", "E", "1"),
                                                          masterLine("3", "A", "N", "E", "1")}),
                                         progress));
    QCOMPARE(begun, 1);
    QCOMPARE(steps, 1);
    QCOMPARE(ended, 1);
}

void TestMasterImport::importLinesList()
{
    // The empty string and the line starting with the marker are skipped, so only one member is
    // counted.
    const int count = ImportMasterLines(
        *m_connection, *m_query,
        {masterLine("10", "Ö1", "D'Arcy", "E", "2"), QString(), kSkipMarker + "x"});
    QCOMPARE(count, 1);
    QCOMPARE(rows(), QStringList{"10|Ö1|D\\'Arcy|E|2"});
}

void TestMasterImport::textLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("empty") << QByteArray() << QStringList{};
    QTest::newRow("one break only") << QByteArray("\r\n") << QStringList{""};
    QTest::newRow("CR LF, final break adds no line") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("no final break") << QByteArray("a\nb") << QStringList{"a", "b"};
    QTest::newRow("CR only") << QByteArray("a\rb\r") << QStringList{"a", "b"};
    QTest::newRow("mixed, empty line in between")
        << QByteArray("a\r\rb\n\nc\r\n\r\nd") << QStringList{"a", "", "b", "", "c", "", "d"};
    // LF followed by CR is two breaks, not one pair.
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QStringList{"a", "", "b"};
    // the line count takes the text eight bytes at a time
    QTest::newRow("CR LF across eight-byte words")
        << QByteArray("abcdefg\r\nhijklm\r\n\r\rop\nq\r") << QStringList{"abcdefg", "hijklm", "", "", "op", "q"};
    QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBFz\xC3\xA9\r\nx") << QStringList{"zé", "x"};
    // Explicit lengths keep the embedded zero bytes.
    QTest::newRow("UTF-16 LE BOM") << QByteArray("\xFF\xFEz\0\xE9\0\r\0\n\0x\0", 12) << QStringList{"zé", "x"};
    QTest::newRow("UTF-16 BE BOM") << QByteArray("\xFE\xFF\0z\0\xE9\0\r\0x", 10) << QStringList{"zé", "x"};
    // A BOM alone gives no lines.
    QTest::newRow("UTF-16 BOM only") << QByteArray("\xFF\xFE") << QStringList{};
    QTest::newRow("valid UTF-8 without BOM") << QByteArray("\xE2\x82\xAC 1") << QStringList{"€ 1"};
    QTest::newRow("invalid UTF-8: Windows-1252")
        << QByteArray("caf\xE9\n\x80\x9F\x81") << QStringList{"café", QString::fromUtf16(u"€Ÿ\u0081")};
}

void TestMasterImport::textLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    TempDataFolder folder;
    const QString path = folder.root() + QStringLiteral("/text.csv");
    writeFile(path, bytes);
    QCOMPARE(ReadTextLines(path), lines);
    QCOMPARE(TextLineReader(path).lineCount(), lines.size());
    // LineCounter counts raw bytes, so the UTF-16 rows skip the check that follows.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return;
    // the same count whichever way the bytes are cut into pieces
    for (qsizetype piece = 1; piece <= 17; ++piece) {
        ByteScan::LineCounter counter;
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            counter.feed(bytes.constData() + at, bytes.constData() + qMin(at + piece, bytes.size()));
        QCOMPARE(counter.lines(), lines.size());
    }
}

void TestMasterImport::unreadableFile()
{
    const QString missing = m_folder->root() + QStringLiteral("/none/zelmarmaster.csv");
    // A file in a folder that does not exist, and a folder given as a file. Both errors must name
    // the path.
    for (const QString &path : {missing, m_folder->root()}) {
        try {
            ReadTextLines(path);
            QFAIL("no error");
        } catch (const ZelmarError &e) {
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        }
    }
    // the import raises the same error, before touching the table
    bool begun = false;
    QVERIFY_THROWS_EXCEPTION(ZelmarError, ImportMasterFile(*m_connection, *m_query, missing,
                                                           {[&](int) { begun = true; }, {}, {}}));
    // begin never ran, so the failure came before the import started.
    QVERIFY(!begun);
    QCOMPARE(rows(), kOldRoster);
}

void TestMasterImport::validUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ASCII longer than a word") << QByteArray("0123456789abcdefXYZ") << true;
    QTest::newRow("two, three and four bytes") << QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xBB") << true;
    // Overlong forms, surrogates and code points above U+10FFFF are refused.
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false;
    QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << false;
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    // A sequence cut short at the end, after a full word of ASCII.
    QTest::newRow("cut short after ASCII run") << QByteArray("abcdefgh\xE2\x82") << false;
    QTest::newRow("lone continuation") << QByteArray("ab\x80") << false;
}

void TestMasterImport::validUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QCOMPARE(IsValidUtf8(bytes), valid);
}

void TestMasterImport::windows1252Table()
{
    QByteArray all;
    // All 128 bytes from 0x80 to 0xFF, which are the bytes Windows-1252 maps differently from
    // ASCII.
    for (int b = 0x80; b <= 0xFF; ++b)
        all.append(char(b));
    const QString text = DecodeWindows1252(all);
    QCOMPARE(text.size(), 128);
    QCOMPARE(text.at(0x80 - 0x80), QChar(0x20AC));
    QCOMPARE(text.at(0x8A - 0x80), QChar(0x0160));
    // 0x8D has no character in Windows-1252 and is kept as the C1 control U+008D.
    QCOMPARE(text.at(0x8D - 0x80), QChar(0x008D)); // unassigned: the C1 control
    QCOMPARE(text.at(0x92 - 0x80), QChar(0x2019));
    QCOMPARE(text.at(0x9F - 0x80), QChar(0x0178));
    QCOMPARE(text.at(0xA0 - 0x80), QChar(0x00A0));
    QCOMPARE(text.at(0xFF - 0x80), QChar(0x00FF));
    // DecodeAnsi reads 0x80 as € here, as Windows-1252 does.
    QCOMPARE(DecodeAnsi("abc\x80"), QString::fromUtf16(u"abc€"));
}

QTEST_GUILESS_MAIN(TestMasterImport)
#include "tst_master_import.moc"
