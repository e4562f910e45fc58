// zelmar search --partial and zelmar search -, run as processes.
#include "CliRunner.h"
#include "Roster.h"
#include "TestSupport.h"

#include <QProcess>
#include <QtTest>

// Each test gets a fresh data folder holding the same roster, runs the zelmar program in it as a
// child process, and compares the exit code, standard output and standard error as whole texts.
class TestSearchCli : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void partial_data();
    void partial();
    void partialWithoutDatabase();
    void manySearchesFromStandardInput();
    void aFailingLineDoesNotStopTheOthers();
    void tooLongSearchOnTheCommandLine();
    void answersEachQuestionAtOnce();

private:
    CliRun zelmar(const QStringList &args, const QByteArray &input = {});
    // Made in init and deleted in cleanup, so no test sees a roster changed by another.
    TempDataFolder *m_folder = nullptr;
};

void TestSearchCli::init()
{
    m_folder = new TempDataFolder;
    // K1AB and K1ABC share a prefix and AK1A holds K1A further in, which gives the ordering case;
    // DUP1 is on two members; O\'BRIEN is stored with a backslash but printed as O'BRIEN; a null
    // last field prints as an empty column.
    std::vector<RosterRow> rows = {
        {1, QStringLiteral("K1ABC"), QStringLiteral("SMITH, JOHN"), QStringLiteral("2030-01-31"), 1},
        {2, QStringLiteral("K1AB"), QStringLiteral("O\\'BRIEN"), QStringLiteral("2031-02-28"), 2},
        {3, QStringLiteral("AK1A"), QStringLiteral("AKANA"), QStringLiteral("2032"), QVariant()},
        {4, QStringLiteral("W1ABC"), QStringLiteral("SMITHERS"), QStringLiteral("2030"), 1},
        {5, QStringLiteral("DUP1"), QStringLiteral("ONE"), QStringLiteral("2030"), 1},
        {6, QStringLiteral("DUP1"), QStringLiteral("TWO"), QStringLiteral("2030"), 1},
    };
    // Thirty members, N9Q00 to N9Q29 (i = 7 gives N9Q07 through the two-digit zero padding), so
    // partialWithoutDatabase can show that more than 20 come back.
    for (int i = 0; i < 30; ++i)
        rows.push_back({100 + i, QStringLiteral("N9Q%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Q"),
                        QStringLiteral("2030"), 1});
    // The roster lands in quib1.db inside this folder; partialWithoutDatabase deletes that file by
    // name.
    createRoster(rows);
}

void TestSearchCli::cleanup()
{
    delete m_folder;
}

CliRun TestSearchCli::zelmar(const QStringList &args, const QByteArray &input)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed from the child's environment so that --data-dir alone names the folder it uses.
    environment.remove(QStringLiteral("ZELMAR_DATA_DIR"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ZELMAR_CLI), QStringList{QStringLiteral("--data-dir"), m_folder->folder()} + args);
    // The input is written in full and the channel then closed, so a "search -" run reaches end of
    // input and exits; left open, the wait below would run out instead.
    process.write(input);
    process.closeWriteChannel();
    // qFatal ends the whole test run, not just this test, when the child hangs.
    if (!process.waitForFinished(60000))
        qFatal("zelmar did not finish");
    CliRun run;
    // A crash gives -1, which no expected exit code (0, 1 or 2) matches.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = platformText(process.readAllStandardOutput());
    run.err = platformText(process.readAllStandardError());
    return run;
}

void TestSearchCli::partial_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // Case is ignored: callsigns starting with K1A come first, in callsign order (K1AB before
    // K1ABC), then those holding it further in. The fields are number, callsign, name, date and
    // last field, tab-separated.
    QTest::newRow("prefix first, then further in")
        << QStringList{"--partial", "k1a"} << 0
        << "2\tK1AB\tO'BRIEN\t2031-02-28\t2\n1\tK1ABC\tSMITH, JOHN\t2030-01-31\t1\n3\tAK1A\tAKANA\t2032\t\n" << "";
    // ? stands for one character and * for any run, so ?1A*C takes K1ABC and W1ABC but not K1AB,
    // which has no C.
    QTest::newRow("wildcards") << QStringList{"--partial", "?1A*C"} << 0
                               << "1\tK1ABC\tSMITH, JOHN\t2030-01-31\t1\n4\tW1ABC\tSMITHERS\t2030\t1\n" << "";
    QTest::newRow("every member of a shared callsign") << QStringList{"--partial", "UP"} << 0
                                                       << "5\tDUP1\tONE\t2030\t1\n6\tDUP1\tTWO\t2030\t1\n" << "";
    // No match exits 1 and says so on standard error only; a missing text exits 2 with the usage
    // line.
    QTest::newRow("no match") << QStringList{"--partial", "ZZ"} << 1 << "" << "zelmar: No record found for \"ZZ\"\n";
    QTest::newRow("no text") << QStringList{"--partial"} << 2 << "" << "zelmar: usage: zelmar search --partial TEXT\n";
}

void TestSearchCli::partial()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const CliRun run = zelmar(QStringList{"search"} + args);
    QCOMPARE(run.err, err);
    QCOMPARE(run.out, out);
    QCOMPARE(run.exitCode, exitCode);
}

void TestSearchCli::partialWithoutDatabase()
{
    // No limit of 20 on the command line.
    CliRun run = zelmar({"search", "--partial", "N9Q"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.count(QLatin1Char('\n')), 30);

    // With the database gone the search exits 2, and the check after it shows the search did not
    // create the file again.
    QFile::remove(m_folder->file(QStringLiteral("quib1.db")));
    run = zelmar({"search", "--partial", "K1"});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QLatin1String("no member database")), qPrintable(run.err));
    QVERIFY(!QFile::exists(m_folder->file(QStringLiteral("quib1.db"))));
}

void TestSearchCli::manySearchesFromStandardInput()
{
    // Each line is trimmed of blanks and the \r, upper-cased, and echoed at the start of every
    // answer line. An unmatched line echoes alone, a blank line gives nothing, 5 finds member
    // number 5, !smith searches names, and a shared callsign gives both members. Unlike the single
    // search, a miss still leaves the exit code at 0.
    const CliRun run = zelmar({"search", "-"}, "K1ABC\n  w1abc \r\nNOPE\n\n5\n!smith\nDUP1\n");
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, QStringLiteral("K1ABC\t1\tK1ABC\tSMITH, JOHN\t2030-01-31\t1\n"
                                     "W1ABC\t4\tW1ABC\tSMITHERS\t2030\t1\n"
                                     "NOPE\n"
                                     "5\t5\tDUP1\tONE\t2030\t1\n"
                                     "!SMITH\t1\tK1ABC\tSMITH, JOHN\t2030-01-31\t1\n"
                                     "!SMITH\t4\tW1ABC\tSMITHERS\t2030\t1\n"
                                     "DUP1\t5\tDUP1\tONE\t2030\t1\n"
                                     "DUP1\t6\tDUP1\tTWO\t2030\t1\n"));
    QCOMPARE(run.exitCode, 0);

    const CliRun empty = zelmar({"search", "-"}, "");
    QCOMPARE(empty.exitCode, 0);
    QCOMPARE(empty.out, QString());
}

void TestSearchCli::aFailingLineDoesNotStopTheOthers()
{
    // 50,001 bytes, well over the 1024-byte line limit.
    const QByteArray tooLong = '!' + QByteArray(50000, 'A');
    const CliRun run = zelmar({"search", "-"}, "K1AB\n" + tooLong + "\nAK1A\n");
    QCOMPARE(run.out, QStringLiteral("K1AB\t2\tK1AB\tO'BRIEN\t2031-02-28\t2\nAK1A\t3\tAK1A\tAKANA\t2032\t\n"));
    // Longer than any search: skipped unread, said with its line number.
    QCOMPARE(run.err, QStringLiteral("zelmar: line 2: longer than 1024 bytes, not searched\n"));
    // One bad line makes the exit code 2, yet the lines around it are still answered.
    QCOMPARE(run.exitCode, 2);
}

// The single search says the same of a text longer than any search.
void TestSearchCli::tooLongSearchOnTheCommandLine()
{
#ifdef Q_OS_WIN
    QSKIP("a Windows command line holds at most 32767 characters, fewer than the longest search");
#endif
    // The same 50,001 characters as one argument get a different message from the one given for a
    // line read from standard input.
    const QByteArray tooLong = '!' + QByteArray(50000, 'A');
    const CliRun single = zelmar({"search", QString::fromLatin1(tooLong)});
    QCOMPARE(single.err, QStringLiteral("zelmar: The search text is too long\n"));
    QCOMPARE(single.exitCode, 2);
}

// Another program asks through a pipe and waits for each answer before the
// next question: every answer comes while standard input is still open.
void TestSearchCli::answersEachQuestionAtOnce()
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("ZELMAR_DATA_DIR"));
    process.setProcessEnvironment(environment);
    // The same start as zelmar(), but the write channel stays open while the answers are read.
    process.start(QStringLiteral(ZELMAR_CLI), {QStringLiteral("--data-dir"), m_folder->folder(), QStringLiteral("search"), QStringLiteral("-")});
    QVERIFY(process.waitForStarted());
    const QList<QPair<QByteArray, QByteArray>> questions = {
        {"k1abc\n", "K1ABC\t1\tK1ABC\tSMITH, JOHN\t2030-01-31\t1\n"},
        {"NOPE\n", "NOPE\n"},
        {"2\n", "2\t2\tK1AB\tO'BRIEN\t2031-02-28\t2\n"},
    };
    // After each question the loop reads until a full line has come or 20 seconds pass, so output
    // held back until end of input would fail here.
    for (const auto &[question, answer] : questions) {
        process.write(question);
        QByteArray got;
        QDeadlineTimer deadline(20000);
        while (!got.endsWith('\n') && !deadline.hasExpired()) {
            process.waitForReadyRead(int(deadline.remainingTime()));
            got += process.readAllStandardOutput();
        }
        QCOMPARE(platformLines(got), answer);
    }
    // Closing standard input only after all three answers lets the program end normally with 0.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 0);
}

QTEST_MAIN(TestSearchCli)
#include "test_search_cli.moc"
