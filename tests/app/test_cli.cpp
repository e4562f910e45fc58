// The zelmar command-line tool, run as a process.
#include "CliRunner.h"
#include "Roster.h"
#include "TestSupport.h"

#include "storage/DataFolder.h"
#include "storage/Database.h"
#include "storage/MemberDatabase.h"
#include "storage/Statements.h"

#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <optional>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

// Each private slot is one Qt Test case; a slot ending in _data fills the rows for the slot of the
// same name, which then runs once per row.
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
    void searchLinesAreBounded();
    void badUsage_data();
    void badUsage();
    void lockedDatabaseFailsAtOnce();
    void outputThatCannotBeWritten_data();
    void outputThatCannotBeWritten();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
};

namespace {

// Runs the executable whose path the build supplies as ZELMAR_CLI with the given arguments,
// through the shared runCli helper.
CliRun zelmar(const QStringList &args)
{
    return runCli(QStringLiteral(ZELMAR_CLI), args);
}

// A run with standard output sent to a file (such as /dev/full); a tool
// still running after 20 s is killed and reported as exit -2, not waited for.
CliRun zelmarTo(const QString &outFile, const QStringList &args, const QByteArray &input = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The inherited environment loses ZELMAR_DATA_DIR, so a value set in the test's own
    // environment cannot reach the tool; only a --data-dir in args chooses the folder.
    environment.remove(QStringLiteral("ZELMAR_DATA_DIR"));
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(outFile);
    process.start(QStringLiteral(ZELMAR_CLI), args);
    // The input is written and the channel closed at once, so a command that reads standard input
    // (search -) sees end of file instead of waiting for more.
    process.write(input);
    process.closeWriteChannel();
    CliRun run;
    if (!process.waitForFinished(20000)) {
        process.kill();
        // After the kill, this wait uses Qt's default time-out to collect the ended process.
        process.waitForFinished();
        run.exitCode = -2;
    } else {
        // A crash is reported as -1, so it cannot pass for an exit code that the tool returned
        // itself.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    // Only standard error is collected: standard output went to outFile, so run.out is left as
    // CliRun's default.
    run.err = platformText(process.readAllStandardError());
    return run;
}

// Files for the commands that read one: a log with a member, a table of two records.
void writeInputFiles(const QString &root)
{
    // Each ADIF field carries its value length in the tag: CALL 2 for W1, QSO_DATE 8 for 20260101,
    // BAND 3 for 20m; EOR ends the record.
    writeFile(root + QStringLiteral("/log.adi"), "<CALL:2>W1<QSO_DATE:8>20260101<BAND:3>20m<EOR>\n");
    writeFile(root + QStringLiteral("/zelmar.txt"), "W1    2     ");
}

} // namespace

void TestCli::helpListsTheCommands()
{
    const CliRun run = zelmar({QStringLiteral("--help")});
    QCOMPARE(run.exitCode, 0);
    // Only the presence of each command and option name is checked, not the layout of the help
    // text.
    for (const char *word : {"status", "search", "--data-dir", "--version"})
        QVERIFY2(run.out.contains(QLatin1String(word)), qPrintable(run.out));
}

void TestCli::version()
{
    const CliRun run = zelmar({QStringLiteral("--version")});
    QCOMPARE(run.exitCode, 0);
    // trimmed() drops the trailing newline, so the whole printed line must equal the name and the
    // four-part version.
    QCOMPARE(run.out.trimmed(), QStringLiteral("Zelmar Member Lookup 2.1.5.35"));
}

void TestCli::statusOfARoster()
{
    TempDataFolder folder;
    createNumberedRoster(42);
    // data.t holds the last-update text, which status is expected to print exactly as stored.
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
    // The folder path is never created here; status must still succeed and report that nothing is
    // there.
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
    // Expected output lines are tab-separated: number, callsign, name, date and the last field;
    // null columns print as empty, so the garcia line ends in two tabs.
    const QString smith = QStringLiteral("10\tK1ABC\tSMITH, JOHN\t2025-01-01\t1");
    const QString obrien = QStringLiteral("11\tW2XYZ\tO'BRIEN, PAT\t2026-06-30\t2");
    const QString garcia = QStringLiteral("12\tXE1ABC\tGARCIA SMITH\t\t");
    // The query is typed in lower case, yet the expected line shows the callsign as stored, in
    // upper case.
    QTest::newRow("callsign, typed in lower case") << QStringList{"k1abc"} << 0 << QStringList{smith} << "";
    // Leading zeros are dropped when the text is read as a number: 0011 finds member 11.
    QTest::newRow("number with leading zeros") << QStringList{"0011"} << 0 << QStringList{obrien} << "";
    QTest::newRow("callsign that reads as hexadecimal") << QStringList{"XE1ABC"} << 0 << QStringList{garcia} << "";
    // A leading ! chooses a name search; smith is found inside both SMITH, JOHN and GARCIA SMITH,
    // and the two lines come out in the roster's order (10 then 12).
    QTest::newRow("name: every match in the order received")
        << QStringList{"!smith"} << 0 << QStringList{smith, garcia} << "";
    // The two words are searched as one name, so only GARCIA SMITH matches, not SMITH, JOHN.
    QTest::newRow("name of two words") << QStringList{"!GARCIA", "SMITH"} << 0 << QStringList{garcia} << "";
    QTest::newRow("name with an apostrophe") << QStringList{"!O'BRIEN"} << 0 << QStringList{obrien} << "";
    // Exit codes in these rows: 0 found, 1 nothing found, 2 bad usage.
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
    // The roster text has a backslash before the apostrophe; the expected output line for member
    // 11 reads O'BRIEN without one.
    createRoster({{10, "K1ABC", "SMITH, JOHN", "2025-01-01", 1},
                  {11, "W2XYZ", "O\\'BRIEN, PAT", "2026-06-30", 2},
                  {12, "XE1ABC", "GARCIA SMITH", QVariant(), QVariant()}});
    const CliRun run = zelmar(QStringList{QStringLiteral("--data-dir"), folder.folder(), QStringLiteral("search")} + words);
    QCOMPARE(run.exitCode, exitCode);
    // SkipEmptyParts drops the empty piece after the final newline, so a run with no output
    // compares equal to an empty list.
    QCOMPARE(run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), lines);
    // An empty expected error means standard error must be completely empty, not merely free of
    // some text.
    QVERIFY2(error.isEmpty() ? run.err.isEmpty() : run.err.contains(error), qPrintable(run.err));
}

void TestCli::searchWithoutMembers()
{
    TempDataFolder folder;
    const QStringList args{QStringLiteral("--data-dir"), folder.folder(), QStringLiteral("search"), QStringLiteral("K1ABC")};
    CliRun run = zelmar(args);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("no member database")), qPrintable(run.err));
    // The failed search must not have created the folder either.
    QVERIFY(!QFileInfo::exists(folder.folder()));

    // A database without the member table: the engine's own message.
    folder.create();
    // A bare connection, not MemberDatabase::open, so the file gets only the unrelated table and
    // no member table.
    DbConnection connection;
    DbQuery query(connection);
    connection.Open(folder.file(QString::fromLatin1(DataFolder::kDatabase)));
    query.ExecSQL(QStringLiteral("create table other(x)"));
    connection.Close();
    run = zelmar(args);
    QCOMPARE(run.exitCode, 2);
    // The text checked is SQLite's own message for a missing table, passed through by the tool.
    QVERIFY2(run.err.contains(QStringLiteral("no such table: members")), qPrintable(run.err));
}

void TestCli::searchLinesAreBounded()
{
    // A line longer than any search is skipped, never read whole; the lines
    // after it are answered.
    TempDataFolder folder;
    createRoster({{10, "K1ABC", "SMITH, JOHN", "2025-01-01", 1}});
    QByteArray input = "W1AW\n" + QByteArray(8 << 20, 'A') + "\nk1abc\n" + QByteArray(1024, 'B') + "\n"
                       + QByteArray(2000, 'C');
    QProcess process;
    process.start(QStringLiteral(ZELMAR_CLI), {QStringLiteral("--data-dir"), folder.folder(), QStringLiteral("search"),
                                               QStringLiteral("-")});
    process.write(input);
    process.closeWriteChannel();
    // A generous time-out, since 8 MiB of input pass through the pipe.
    QVERIFY(process.waitForFinished(60000));
    // The status is 2 here even though three lines were answered, because two lines were skipped.
    QCOMPARE(process.exitCode(), 2);
    // An unmatched line is echoed alone (W1AW, the B line); a match prints the query in upper
    // case, a tab, then the record's fields.
    QCOMPARE(platformText(process.readAllStandardOutput()),
             QStringLiteral("W1AW\nK1ABC\t10\tK1ABC\tSMITH, JOHN\t2025-01-01\t1\n") + QString(1024, u'B') + u'\n');
    QCOMPARE(platformText(process.readAllStandardError()),
             QStringLiteral("zelmar: line 2: longer than 1024 bytes, not searched\n"
                            "zelmar: line 5: longer than 1024 bytes, not searched\n"));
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
    // Only a nonzero status is required; the rows differ in their message, not in the code
    // checked.
    QVERIFY(run.exitCode != 0);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
}

void TestCli::lockedDatabaseFailsAtOnce()
{
    TempDataFolder folder;
    createNumberedRoster(3);
    // This process holds the write lock, as a window program does while it updates.
    DbConnection holder;
    DbQuery query(holder);
    // The test process opens the same roster on its own connection, so the tool runs against a
    // database this process has locked.
    MemberDatabase::open(holder, query);
    // Held in an optional so the lock can be released with reset() while connection and query stay
    // alive.
    std::optional<MemberDatabase::WriteLock> update;
    update.emplace(query);
    // Member 99 is inserted under the lock and not committed, so other processes must not see it.
    query.ExecSQL(QString::fromLatin1(Statements::kInsertMember),
                  {99, QStringLiteral("K9"), QStringLiteral("N"), QString(), 1});
    // Commands read the roster as it was, never "in use": status and search
    // answer from the three members, the one being written is not there yet.
    const std::pair<QStringList, int> commands[] = {{{QStringLiteral("status")}, 0},
                                                    {{QStringLiteral("search"), QStringLiteral("K9")}, 1},
                                                    {{QStringLiteral("search"), QStringLiteral("2")}, 0}};
    for (const auto &[command, status] : commands) {
        const CliRun run = zelmar(QStringList{QStringLiteral("--data-dir"), folder.folder()} + command);
        QCOMPARE(run.exitCode, status);
        QVERIFY2(!run.err.contains(QStringLiteral("in use")), qPrintable(run.err));
    }
    // A second update is kept out at once.
    const CliRun second = zelmar({QStringLiteral("--data-dir"), folder.folder(), QStringLiteral("update"),
                                  QStringLiteral("--from"), folder.file(QStringLiteral("quib1.db"))});
    QCOMPARE(second.exitCode, 1);
    QVERIFY2(second.err.contains(QStringLiteral("in use by another program")), qPrintable(second.err));
    // Its update over, it stays open and holds nothing.
    update.reset();
    const CliRun run = zelmar({QStringLiteral("--data-dir"), folder.folder(), QStringLiteral("search"), QStringLiteral("2")});
    QCOMPARE(run.exitCode, 0);
    // The search by number prints the record with its number first, so the output starts with 2
    // and a tab.
    QVERIFY2(run.out.startsWith(QStringLiteral("2\t")), qPrintable(run.out + run.err));
}

// Whatever a command prints must arrive: output that cannot be written is an
// error with its reason, never a success.
void TestCli::outputThatCannotBeWritten_data()
{
    QTest::addColumn<QStringList>("args"); // %1 is the temporary folder
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("status") << QStringList{"status"} << QByteArray();
    QTest::newRow("search") << QStringList{"search", "W1"} << QByteArray();
    QTest::newRow("search --partial") << QStringList{"search", "--partial", "W"} << QByteArray();
    // The lone - makes search read its queries from standard input, one per line.
    QTest::newRow("search -") << QStringList{"search", "-"} << QByteArray("W1\nW2\n");
    QTest::newRow("check") << QStringList{"check", "%1/log.adi"} << QByteArray();
    QTest::newRow("check --csv") << QStringList{"check", "%1/log.adi", "--csv"} << QByteArray();
    QTest::newRow("view") << QStringList{"view", "%1/zelmar.txt", "1", "2"} << QByteArray();
    QTest::newRow("export") << QStringList{"export", "%1/out.txt"} << QByteArray();
}

void TestCli::outputThatCannotBeWritten()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    // Writes to /dev/full fail with ENOSPC; where the device does not exist the case is skipped.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    TempDataFolder folder;
    createNumberedRoster(3);
    writeInputFiles(folder.root());
    // %1 becomes the temporary root, where writeInputFiles put log.adi and zelmar.txt, not the
    // data folder.
    for (QString &arg : args)
        arg.replace(QStringLiteral("%1"), folder.root());
    const CliRun run = zelmarTo(QStringLiteral("/dev/full"), QStringList{QStringLiteral("--data-dir"), folder.folder()} + args, input);
    QCOMPARE(run.exitCode, 2);
    // The reason is the C library's own text for ENOSPC in the local encoding, so the check holds
    // whatever the system language.
    QVERIFY2(run.err.contains(QStringLiteral("zelmar: cannot write to standard output: ") + QString::fromLocal8Bit(std::strerror(ENOSPC)) + '\n'),
             qPrintable(run.err));
}

// A named pipe or a device as the file to read: refused at once, never read
// (a pipe nobody writes to would be waited on for ever).
void TestCli::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QStringList>("args"); // %1 is the named pipe
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // check and watch fail with status 2, view and export with 1, each with its own wording.
    QTest::newRow("check a named pipe") << QStringList{"check", "%1"} << 2 << "Cannot open the log %1: it is not a regular file";
    QTest::newRow("check /dev/zero") << QStringList{"check", "/dev/zero"} << 2 << "Cannot open the log /dev/zero: it is not a regular file";
    QTest::newRow("view a named pipe") << QStringList{"view", "%1", "1", "1"} << 1 << "Cannot open file \"%1\". It is not a regular file";
    QTest::newRow("view /dev/zero") << QStringList{"view", "/dev/zero", "1", "1"} << 1 << "Cannot open file \"/dev/zero\". It is not a regular file";
    // The time-out of watch starts only after the open: it must not wait.
    QTest::newRow("watch a named pipe") << QStringList{"watch", "--spots", "%1", "--seconds", "3"} << 2
                                        << "cannot read %1: it is not a regular file";
    QTest::newRow("watch /dev/zero") << QStringList{"watch", "--spots", "/dev/zero", "--seconds", "3"} << 2
                                     << "cannot read /dev/zero: it is not a regular file";
    // Written, never waited for: a pipe nobody reads is refused at once.
    QTest::newRow("export to a named pipe") << QStringList{"export", "--call-history", "%1"} << 1
                                            << "Cannot create file \"%1\". No program is reading from it";
}

void TestCli::onlyRegularFilesAreRead()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    TempDataFolder folder;
    createNumberedRoster(3);
    // The FIFO sits in the temporary root, next to the data folder.
    const QString fifo = folder.root() + QStringLiteral("/pipe");
#ifdef Q_OS_WIN
    QSKIP("named pipes in the file system (FIFOs) are POSIX; Windows has none");
#else
    // mode 0600 gives the owner read and write; mkfifo returns 0 only if the FIFO was made.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
#endif
    for (QString &arg : args)
        arg.replace(QStringLiteral("%1"), fifo);
    message.replace(QStringLiteral("%1"), fifo);
    // Standard output goes to /dev/null, so only standard error is checked below.
    const CliRun run = zelmarTo(QStringLiteral("/dev/null"), QStringList{QStringLiteral("--data-dir"), folder.folder()} + args);
    QCOMPARE(run.exitCode, exitCode);
    // The whole of standard error must be this one line, so nothing else may be printed before or
    // after the refusal.
    QCOMPARE(run.err, QStringLiteral("zelmar: ") + message + '\n');
}

// GUI-less main: these cases start processes and open databases, and need no widgets.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
