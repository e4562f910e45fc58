// The member database: connection, query walk, schema and the first-run decision.
#include "TestSupport.h"

#include "platform/Error.h"
#include "storage/DataFolder.h"
#include "storage/DataUpdateFile.h"
#include "storage/Database.h"
#include "storage/MemberDatabase.h"
#include "storage/Statements.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <optional>

// Each slot makes its own TempDataFolder, so no test sees another test's database file. The tests
// drive DbConnection and DbQuery directly with the statement texts from Statements.
class TestDatabase : public QObject
{
    Q_OBJECT

private slots:
    void execRunsSeveralStatementsInOrder();
    void rowsAffectedTellsNoneOneSeveral();
    void walkVisitsEveryRow();
    void fieldsAsText();
    void engineErrorsCarryTheEngineMessage();
    void firstRunDecision_data();
    void firstRunDecision();
    void laterStartLeavesRowsAlone();
    void lockedFileFailsAtOnce();
    void dataUpdateFileRoundTrip();
};

// Runs a three-statement script in one ExecSQL call: a is inserted as 1, then 41 is added, so
// reading 42 shows that the statements ran in order against the same table. The field is asked for
// as "A" while the column is "a", so the test expects FieldByName to ignore case.
void TestDatabase::execRunsSeveralStatementsInOrder()
{
    TempDataFolder folder;
    DbConnection connection;
    DbQuery query(connection);
    connection.Open(folder.root() + QStringLiteral("/x.db"));
    // The second statement depends on the first, the third on the second.
    query.ExecSQL(QStringLiteral("create table t(a integer); insert into t values(1);"
                                 "update t set a = a + 41;"));
    query.Open(QStringLiteral("select a from t"));
    QCOMPARE(query.FieldByName(QStringLiteral("A")).AsString(), QStringLiteral("42"));

    // The schema text runs as one execution of two statements.
    query.ExecSQL(QString::fromLatin1(Statements::kSchema));
    // Sorting by name makes the result match the fixed list "call", "members" whatever order the
    // engine keeps its objects in.
    query.Open(QStringLiteral("select name from sqlite_master where name in ('members','call') order by name"));
    QStringList names;
    for (; !query.Eof(); query.Next())
        names << query.FieldByName(QStringLiteral("name")).AsString();
    QCOMPARE(names, QStringList({QStringLiteral("call"), QStringLiteral("members")}));
}

// Inserts members 1 to 120. Members 1 and 2 share the callsign K1AB and the rest are W3 to W120,
// so a callsign search can hit zero, one or two rows.
void TestDatabase::rowsAffectedTellsNoneOneSeveral()
{
    TempDataFolder folder;
    DbConnection connection;
    DbQuery query(connection);
    connection.Open(folder.root() + QStringLiteral("/x.db"));
    query.ExecSQL(QString::fromLatin1(Statements::kSchema));
    for (int i = 1; i <= 120; ++i)
        query.ExecSQL(QString::fromLatin1(Statements::kInsertMember),
                      {i, i <= 2 ? QStringLiteral("K1AB") : QStringLiteral("W%1").arg(i), QStringLiteral("N"),
                       QString(), 1});
    const QString byCall = QString::fromLatin1(Statements::kSearchByCallsign);
    query.Open(byCall, {QStringLiteral("NONE")});
    // A search with no match reports zero rows and is at its end at once, with no Next needed.
    QCOMPARE(query.RowsAffected(), 0);
    QVERIFY(query.Eof());
    // Expecting exactly one row means W7 must not match W70 to W79 as a prefix.
    query.Open(byCall, {QStringLiteral("W7")});
    QCOMPARE(query.RowsAffected(), 1);
    query.Open(byCall, {QStringLiteral("K1AB")});
    QCOMPARE(query.RowsAffected(), 2);
    query.Open(QString::fromLatin1(Statements::kSelectAll));
    // For the whole table, only "more than one row" is checked.
    QVERIFY(query.RowsAffected() > 1);
}

// Inserts 120 down to 1 with names SMITH 1 to SMITH 120, then searches with a lowercase pattern.
// Every row must match, and the numbers must come back as 1, 2, ..., 120. Ordering by the name
// text would instead give SMITH 1, SMITH 10, SMITH 100 first, so the name search must order by
// member number.
void TestDatabase::walkVisitsEveryRow()
{
    TempDataFolder folder;
    DbConnection connection;
    DbQuery query(connection);
    connection.Open(folder.root() + QStringLiteral("/x.db"));
    query.ExecSQL(QString::fromLatin1(Statements::kSchema));
    for (int i = 120; i >= 1; --i) // inserted backwards: rows still come in key order
        query.ExecSQL(QString::fromLatin1(Statements::kInsertMember),
                      {i, QStringLiteral("W%1").arg(i), QStringLiteral("SMITH %1").arg(i), QString(), 1});
    query.Open(QString::fromLatin1(Statements::kSearchByName), {QStringLiteral("%smith%")});
    QList<int> seen;
    for (; !query.Eof(); query.Next())
        seen << query.FieldByName(QStringLiteral("zelmar")).AsString().toInt();
    QCOMPARE(seen.size(), 120);
    for (int i = 0; i < 120; ++i)
        QCOMPARE(seen.at(i), i + 1);
    query.Next(); // past the end stays past the end
    QVERIFY(query.Eof());
}

// Writes one row by raw SQL, with the number quoted and NULL in name and status. It writes a
// second row through kInsertMember, with a null QVariant as the fourth value and status 2.
void TestDatabase::fieldsAsText()
{
    TempDataFolder folder;
    DbConnection connection;
    DbQuery query(connection);
    connection.Open(folder.root() + QStringLiteral("/x.db"));
    query.ExecSQL(QString::fromLatin1(Statements::kSchema));
    // A number given as quoted text is stored as an integer (the column's affinity).
    query.ExecSQL(QStringLiteral("insert into members values('1234','K1ABC',NULL,'',NULL)"));
    query.ExecSQL(QString::fromLatin1(Statements::kInsertMember), {7, QStringLiteral("W1AW"), QStringLiteral("X"),
                                                                   QVariant(), 2});
    query.Open(QString::fromLatin1(Statements::kSearchByNumber), {1234});
    QCOMPARE(query.RowsAffected(), 1);
    QCOMPARE(query.FieldByName(QStringLiteral("zelmar")).AsString(), QStringLiteral("1234"));
    // A NULL name reads as empty text. IsNull is what tells it apart from the empty string stored
    // in expire.
    QCOMPARE(query.FieldByName(QStringLiteral("name")).AsString(), QString(QLatin1String("")));
    QVERIFY(query.FieldByName(QStringLiteral("name")).IsNull());
    QVERIFY(!query.FieldByName(QStringLiteral("expire")).IsNull());
    QCOMPARE(query.FieldByName(QStringLiteral("status")).AsString(), QString());
    query.Open(QString::fromLatin1(Statements::kSearchByNumber), {7});
    QCOMPARE(query.FieldByName(QStringLiteral("status")).AsString(), QStringLiteral("2"));
    // Asking for a column that the result lacks throws ZelmarError instead of returning an empty
    // field.
    QVERIFY_THROWS_EXCEPTION(ZelmarError, query.FieldByName(QStringLiteral("nosuch")));
}

// Checks that DatabaseError carries the engine's own message text unchanged, both for a missing
// table and for a syntax error.
void TestDatabase::engineErrorsCarryTheEngineMessage()
{
    TempDataFolder folder;
    DbConnection connection;
    DbQuery query(connection);
    connection.Open(folder.root() + QStringLiteral("/x.db"));
    try {
        query.Open(QString::fromLatin1(Statements::kSelectAll));
        QFAIL("no error for a missing table");
    } catch (const DatabaseError &e) {
        QCOMPARE(e.message(), QStringLiteral("no such table: members"));
    }
    try {
        // Only the second statement of this script is malformed; the first creates table a.
        query.ExecSQL(QStringLiteral("create table a(x); selec 1"));
        QFAIL("no error for a syntax error");
    } catch (const DatabaseError &e) {
        QVERIFY2(e.message().contains(QLatin1String("syntax error")), qPrintable(e.message()));
    }
    // Statements before the failing one have run.
    query.Open(QStringLiteral("select count(*) as n from sqlite_master where name='a'"));
    QCOMPARE(query.FieldByName(QStringLiteral("n")).AsString(), QStringLiteral("1"));

    // A 4096-byte file of 'j' characters is not a database. Both Open calls sit in one try because
    // the engine may accept the open and report the bad header only at the first query.
    writeFile(folder.root() + QStringLiteral("/junk.db"), QByteArray(4096, 'j'));
    DbConnection junk;
    DbQuery junkQuery(junk);
    try {
        junk.Open(folder.root() + QStringLiteral("/junk.db"));
        junkQuery.Open(QString::fromLatin1(Statements::kSelectAll));
        QFAIL("a file that is no database opened");
    } catch (const DatabaseError &e) {
        QCOMPARE(e.message(), QStringLiteral("file is not a database"));
    }
}

// Three starting states: nothing at all, an empty data folder, and a folder already holding
// quib1.db with the schema. Only the last is not a first run.
void TestDatabase::firstRunDecision_data()
{
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<bool>("databaseWithTable");
    QTest::addColumn<bool>("expectFirstRun");
    QTest::newRow("no folder") << false << false << true;
    QTest::newRow("folder without database") << true << false << true;
    QTest::newRow("folder with roster") << true << true << false;
}

// MemberDatabase::open returns true on a first run. In every row it must leave behind the folder,
// the file, exactly one index (call) and exactly one table (members). So a first run creates the
// schema, and a later run neither duplicates nor drops it.
void TestDatabase::firstRunDecision()
{
    QFETCH(bool, folderExists);
    QFETCH(bool, databaseWithTable);
    QFETCH(bool, expectFirstRun);
    TempDataFolder folder;
    if (folderExists)
        folder.create();
    if (databaseWithTable) {
        // The setup connection lives only in this block, so it is gone before MemberDatabase::open
        // runs.
        DbConnection setup;
        DbQuery q(setup);
        setup.Open(folder.file(QStringLiteral("quib1.db")));
        q.ExecSQL(QString::fromLatin1(Statements::kSchema));
    }
    DbConnection connection;
    DbQuery query(connection);
    QCOMPARE(MemberDatabase::open(connection, query), expectFirstRun);
    QVERIFY(QFileInfo(folder.folder()).isDir());
    QVERIFY(QFile::exists(folder.file(QStringLiteral("quib1.db"))));
    query.Open(QStringLiteral("select type, name from sqlite_master order by name"));
    QStringList objects;
    for (; !query.Eof(); query.Next())
        objects << query.FieldByName(QStringLiteral("type")).AsString() + QLatin1Char(' ')
                       + query.FieldByName(QStringLiteral("name")).AsString();
    QCOMPARE(objects, QStringList({QStringLiteral("index call"), QStringLiteral("table members")}));
    // The engine settings are in force on the open connection.
    query.Open(QStringLiteral("PRAGMA locking_mode"));
    // Normal locking mode releases the file lock at the end of each transaction, so other
    // connections can read between updates; lockedFileFailsAtOnce relies on this.
    QCOMPARE(query.FieldByName(QStringLiteral("locking_mode")).AsString(), QStringLiteral("normal"));
    query.Open(QStringLiteral("PRAGMA cache_size"));
    // A positive cache_size counts pages, here 10000 of them.
    QCOMPARE(query.FieldByName(QStringLiteral("cache_size")).AsString(), QStringLiteral("10000"));
    query.Open(QStringLiteral("PRAGMA synchronous"));
    QCOMPARE(query.FieldByName(QStringLiteral("synchronous")).AsString(), QStringLiteral("2")); // full
    query.Open(QStringLiteral("PRAGMA foreign_keys"));
    QCOMPARE(query.FieldByName(QStringLiteral("foreign_keys")).AsString(), QStringLiteral("1"));
}

// A second open of the same folder must report no first run and must keep the row written after
// the first open. The inner block ends the first connection before the second one opens.
void TestDatabase::laterStartLeavesRowsAlone()
{
    TempDataFolder folder;
    {
        DbConnection connection;
        DbQuery query(connection);
        QVERIFY(MemberDatabase::open(connection, query));
        query.ExecSQL(QString::fromLatin1(Statements::kInsertMember),
                      {5, QStringLiteral("K5X"), QStringLiteral("N"), QString(), 1});
    }
    DbConnection connection;
    DbQuery query(connection);
    QVERIFY(!MemberDatabase::open(connection, query));
    query.Open(QString::fromLatin1(Statements::kSelectAll));
    QCOMPARE(query.RowsAffected(), 1);
    QCOMPARE(query.FieldByName(QStringLiteral("callsign")).AsString(), QStringLiteral("K5X"));
}

// The WriteLock is held in a std::optional so the test can end the update halfway with reset()
// while the connection stays open.
void TestDatabase::lockedFileFailsAtOnce()
{
    TempDataFolder folder;
    DbConnection holder;
    DbQuery holderQuery(holder);
    MemberDatabase::open(holder, holderQuery);
    // An update holds the write lock from its start to its end.
    std::optional<MemberDatabase::WriteLock> update;
    update.emplace(holderQuery);
    holderQuery.ExecSQL(QString::fromLatin1(Statements::kInsertMember),
                        {1, QStringLiteral("K1"), QStringLiteral("N"), QString(), 1});

    {
        // Readers go on reading the roster as it was, ...
        DbConnection other;
        DbQuery otherQuery(other);
        other.Open(folder.file(QStringLiteral("quib1.db")));
        otherQuery.Open(QString::fromLatin1(Statements::kSelectAll));
        // The insert made under the lock is not yet visible to another connection, so the reader
        // sees zero rows.
        QCOMPARE(otherQuery.RowsAffected(), 0);
        // Close ends the reader's result set before the same query asks for the write lock.
        otherQuery.Close();
        // ... while a second update fails at once.
        try {
            // Constructing a WriteLock is what takes the lock. Here it must throw the in-use
            // message instead of waiting.
            const MemberDatabase::WriteLock second(otherQuery);
            QFAIL("two updates held the write lock");
        } catch (const ZelmarError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("The member database is in use by another program")),
                     qPrintable(e.message()));
        }
    }

    // Outside an update a connection keeps no lock, whatever it did last.
    update.reset();
    holderQuery.ExecSQL(QString::fromLatin1(Statements::kInsertMember),
                        {2, QStringLiteral("K2"), QStringLiteral("N"), QString(), 1});
    // holderQuery is left with an open select, yet the other connection must still be able to read
    // and to take the lock.
    holderQuery.Open(QString::fromLatin1(Statements::kSelectAll));
    DbConnection other;
    DbQuery otherQuery(other);
    other.Open(folder.file(QStringLiteral("quib1.db")));
    otherQuery.Open(QString::fromLatin1(Statements::kSelectAll));
    // Of the two inserts, K1 under the lock and K2 after it, the test expects only one row to be
    // in the file.
    QCOMPARE(otherQuery.RowsAffected(), 1); // the update wrote nothing in place
    // and it can take the lock for an update of its own
    { const MemberDatabase::WriteLock lock(otherQuery); }
}

// DataUpdateFile writes data.t in the data folder as bare UTF-8. It reads the file back whether it
// has no byte-order mark, a UTF-8 mark or a UTF-16 little-endian mark.
void TestDatabase::dataUpdateFileRoundTrip()
{
    TempDataFolder folder;
    folder.create();
    const QString text = QStringLiteral("Mär 05 2024 ñ");
    DataUpdateFile::write(text);
    const QByteArray bytes = readFile(folder.file(QStringLiteral("data.t")));
    QCOMPARE(bytes, text.toUtf8()); // no byte-order mark, no line end
    QCOMPARE(DataUpdateFile::read(), text);
    // A byte-order mark selects the encoding.
    writeFile(folder.file(QStringLiteral("data.t")), QByteArray("\xEF\xBB\xBF") + text.toUtf8());
    QCOMPARE(DataUpdateFile::read(), text);
    QByteArray utf16("\xFF\xFE", 2);
    // Appends the UTF-16 code units as they lie in memory, two bytes each, so the bytes follow the
    // FF FE mark only on little-endian hosts.
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    writeFile(folder.file(QStringLiteral("data.t")), utf16);
    QCOMPARE(DataUpdateFile::read(), text);
}

QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
