// The zelmar command-line tool, run as a process.
#include "CliRunner.h"
#include "Roster.h"
#include "TestSupport.h"

#include "storage/DataFolder.h"
#include "storage/Database.h"
#include "storage/MemberDatabase.h"
#include "storage/Statements.h"

#include <QtTest>

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void helpListsTheCommands();
    void version();
    void statusOfARoster();
    void statusOfAMissingFolder();
    void search_data();
    void search();
    void searchWithoutMembers();
    void badUsage_data();
    void badUsage();
    void lockedDatabaseFailsAtOnce();
};

namespace {

CliRun zelmar(const QStringList &args)
{
    return runCli(QStringLiteral(ZELMAR_CLI), args);
}

} // namespace

void TestCli::helpListsTheCommands()
{
    const CliRun run = zelmar({QStringLiteral("--help")});
    QCOMPARE(run.exitCode, 0);
    for (const char *word : {"status", "search", "--data-dir", "--version"})
        QVERIFY2(run.out.contains(QLatin1String(word)), qPrintable(run.out));
}

void TestCli::version()
{
    const CliRun run = zelmar({QStringLiteral("--version")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.trimmed(), QStringLiteral("Zelmar Member Lookup 2.1.5.35"));
}

void TestCli::statusOfARoster()
{
    TempDataFolder folder;
    createNumberedRoster(42);
    writeFile(folder.file(QStringLiteral("data.t")), QByteArray("March 05 2024"));
    const CliRun run = zelmar({QStringLiteral("--data-dir"), folder.folder(), QStringLiteral("status")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(QStringLiteral("Data folder: ") + folder.folder()), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("Members: 42")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("Last update: March 05 2024")), qPrintable(run.out));
}

void TestCli::statusOfAMissingFolder()
{
    TempDataFolder folder;
    const CliRun run = zelmar({QStringLiteral("--data-dir"), folder.folder(), QStringLiteral("status")});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(QStringLiteral("Members: none")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("Last update: never")), qPrintable(run.out));
    QVERIFY(!QFileInfo::exists(folder.folder())); // looking creates nothing
}

void TestCli::search_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("error");
    const QString smith = QStringLiteral("10\tK1ABC\tSMITH, JOHN\t2025-01-01\t1");
    const QString obrien = QStringLiteral("11\tW2XYZ\tO'BRIEN, PAT\t2026-06-30\t2");
    const QString garcia = QStringLiteral("12\tXE1ABC\tGARCIA SMITH\t\t");
    QTest::newRow("callsign, typed in lower case") << QStringList{"k1abc"} << 0 << QStringList{smith} << "";
    QTest::newRow("number with leading zeros") << QStringList{"0011"} << 0 << QStringList{obrien} << "";
    QTest::newRow("callsign that reads as hexadecimal") << QStringList{"XE1ABC"} << 0 << QStringList{garcia} << "";
    QTest::newRow("name: every match in the order received")
        << QStringList{"!smith"} << 0 << QStringList{smith, garcia} << "";
    QTest::newRow("name of two words") << QStringList{"!GARCIA", "SMITH"} << 0 << QStringList{garcia} << "";
    QTest::newRow("name with an apostrophe") << QStringList{"!O'BRIEN"} << 0 << QStringList{obrien} << "";
    QTest::newRow("no match") << QStringList{"N0NE"} << 1 << QStringList{} << "No record found for \"N0NE\"";
    QTest::newRow("no text") << QStringList{" "} << 2 << QStringList{} << "usage: zelmar search TEXT";
}

void TestCli::search()
{
    QFETCH(QStringList, words);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    QFETCH(QString, error);
    TempDataFolder folder;
    createRoster({{10, "K1ABC", "SMITH, JOHN", "2025-01-01", 1},
                  {11, "W2XYZ", "O\\'BRIEN, PAT", "2026-06-30", 2},
                  {12, "XE1ABC", "GARCIA SMITH", QVariant(), QVariant()}});
    const CliRun run = zelmar(QStringList{QStringLiteral("--data-dir"), folder.folder(), QStringLiteral("search")} + words);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), lines);
    QVERIFY2(error.isEmpty() ? run.err.isEmpty() : run.err.contains(error), qPrintable(run.err));
}

void TestCli::searchWithoutMembers()
{
    TempDataFolder folder;
    const QStringList args{QStringLiteral("--data-dir"), folder.folder(), QStringLiteral("search"), QStringLiteral("K1ABC")};
    CliRun run = zelmar(args);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("no member database")), qPrintable(run.err));
    QVERIFY(!QFileInfo::exists(folder.folder()));

    // A database without the member table: the engine's own message.
    folder.create();
    DbConnection connection;
    DbQuery query(connection);
    connection.Open(folder.file(QString::fromLatin1(DataFolder::kDatabase)));
    query.ExecSQL(QStringLiteral("create table other(x)"));
    connection.Close();
    run = zelmar(args);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("no such table: members")), qPrintable(run.err));
}

void TestCli::badUsage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("no command") << QStringList() << "usage:";
    QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")} << "unknown command frobnicate";
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--nope")} << "unknown option --nope";
    QTest::newRow("data dir without folder") << QStringList{QStringLiteral("--data-dir")} << "--data-dir needs a folder";
    QTest::newRow("status with arguments") << QStringList{QStringLiteral("status"), QStringLiteral("x")}
                                           << "status takes no arguments";
}

void TestCli::badUsage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const CliRun run = zelmar(args);
    QVERIFY(run.exitCode != 0);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
}

void TestCli::lockedDatabaseFailsAtOnce()
{
    TempDataFolder folder;
    createNumberedRoster(3);
    // This process holds the write lock, as a running window program does after an update.
    DbConnection holder;
    DbQuery query(holder);
    MemberDatabase::open(holder, query);
    query.ExecSQL(QString::fromLatin1(Statements::kInsertMember),
                  {99, QStringLiteral("K9"), QStringLiteral("N"), QString(), 1});
    const CliRun run = zelmar({QStringLiteral("--data-dir"), folder.folder(), QStringLiteral("status")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("in use by another program")), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
