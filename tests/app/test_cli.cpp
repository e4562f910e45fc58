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
    for (const char *word : {"status", "--data-dir", "--version"})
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
