// zelmar check, run as a process against a real roster and real log files.
#include "CliRunner.h"
#include "Roster.h"
#include "TestSupport.h"

#include <QtTest>

class TestLogCheckCli : public QObject
{
    Q_OBJECT

private slots:
    void output_data();
    void output();
    void malformedLogPrintsNothing();
    void errors_data();
    void errors();
};

namespace {

const char *const kLog = "Test log <ADIF_VER:5>3.1.4<EOH>\n"
                         "<CALL:7>K1ABC/P<QSO_DATE:8>20261213<TIME_ON:6>091500<BAND:3>20m<MODE:2>CW<EOR>\n"
                         "<CALL:4>N0NE<QSO_DATE:8>20261213<TIME_ON:4>0920<EOR>\n"
                         "<CALL:5>W1XYZ<QSO_DATE:8>20261214<TIME_ON:4>1000<BAND:3>40m<MODE:3>SSB<EOR>\n"
                         "<CALL:5>K1ABC<QSO_DATE:8>20261215<TIME_ON:4>2359<BAND:2>6m<MODE:3>FT8<EOR>\n"
                         "<BAND:3>20m<EOR>\n";

void makeRoster()
{
    // Names are stored with a backslash before an apostrophe.
    createRoster({{3, QStringLiteral("K1ABC"), QStringLiteral("O\\'BRIEN, PAT"), QStringLiteral("2030"), 1},
                  {7, QStringLiteral("W1XYZ"), QStringLiteral("SMITH \"DOC\""), QStringLiteral("2020"), 2},
                  {8, QStringLiteral("N2AB"), QStringLiteral("NOT WORKED"), QStringLiteral("2030"), 1}});
}

CliRun check(const TempDataFolder &folder, const QStringList &args)
{
    return runCli(QStringLiteral(ZELMAR_CLI), QStringList{QStringLiteral("--data-dir"), folder.folder(),
                                                          QStringLiteral("check")} + args);
}

} // namespace

void TestLogCheckCli::output_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("summary");

    const QString summary = QStringLiteral("4 contacts, 3 with members, 2 different members, 1 skipped\n");
    QTest::newRow("tabs") << QByteArray(kLog) << QStringList() << 0
                          << QStringLiteral("2026-12-13\t09:15\tK1ABC/P\t20m\tCW\t3\tO'BRIEN, PAT\t1\n"
                                            "2026-12-14\t10:00\tW1XYZ\t40m\tSSB\t7\tSMITH \"DOC\"\t2\n"
                                            "2026-12-15\t23:59\tK1ABC\t6m\tFT8\t3\tO'BRIEN, PAT\t1\n")
                          << summary;
    QTest::newRow("unique") << QByteArray(kLog) << QStringList{QStringLiteral("--unique")} << 0
                            << QStringLiteral("2026-12-13\t09:15\tK1ABC/P\t20m\tCW\t3\tO'BRIEN, PAT\t1\n"
                                              "2026-12-14\t10:00\tW1XYZ\t40m\tSSB\t7\tSMITH \"DOC\"\t2\n")
                            << summary;
    QTest::newRow("csv, unique") << QByteArray(kLog) << QStringList{QStringLiteral("--csv"), QStringLiteral("--unique")} << 0
                                 << QStringLiteral("Date,Time,Callsign,Band,Mode,Member,Name,Status\r\n"
                                                   "2026-12-13,09:15,K1ABC/P,20m,CW,3,\"O'BRIEN, PAT\",1\r\n"
                                                   "2026-12-14,10:00,W1XYZ,40m,SSB,7,\"SMITH \"\"DOC\"\"\",2\r\n")
                                 << summary;
    QTest::newRow("cabrillo")
        << QByteArray("START-OF-LOG: 3.0\r\nCALLSIGN: N2AB\r\n"
                      "QSO: 14025 CW 2026-11-28 0001 N2AB 599 05 W1XYZ/P 599 05\r\nEND-OF-LOG:\r\n")
        << QStringList() << 0 << QStringLiteral("2026-11-28\t00:01\tW1XYZ/P\t20m\tCW\t7\tSMITH \"DOC\"\t2\n")
        << QStringLiteral("1 contacts, 1 with members, 1 different members, 0 skipped\n");
    QTest::newRow("no member: exit 1") << QByteArray("<CALL:4>N0NE<EOR><CALL:2>XX<EOR>") << QStringList() << 1 << QString()
                                       << QStringLiteral("2 contacts, 0 with members, 0 different members, 0 skipped\n");
    QTest::newRow("empty log: exit 1") << QByteArray() << QStringList{QStringLiteral("--csv")} << 1
                                       << QStringLiteral("Date,Time,Callsign,Band,Mode,Member,Name,Status\r\n")
                                       << QStringLiteral("0 contacts, 0 with members, 0 different members, 0 skipped\n");
}

void TestLogCheckCli::output()
{
    QFETCH(QByteArray, log);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, summary);
    TempDataFolder folder;
    makeRoster();
    const QString path = folder.root() + QStringLiteral("/my log.adi");
    writeFile(path, log);
    const CliRun run = check(folder, QStringList{path} + options);
    QCOMPARE(run.err, summary);
    QCOMPARE(run.out, out);
    QCOMPARE(run.exitCode, exitCode);
}

void TestLogCheckCli::malformedLogPrintsNothing()
{
    TempDataFolder folder;
    makeRoster();
    const QString path = folder.root() + QStringLiteral("/bad.adi");
    writeFile(path, QByteArray(kLog) + "<CALL:5>K1ABC<EOR><CALL:9>K1A");
    const CliRun run = check(folder, {path});
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains(QStringLiteral("byte %1 (record 7)").arg(qstrlen(kLog) + 18)), qPrintable(run.err));
}

void TestLogCheckCli::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("roster");
    QTest::addColumn<QString>("message");
    QTest::newRow("no log named") << QStringList() << true << "usage: zelmar check LOG";
    QTest::newRow("two logs") << QStringList{QStringLiteral("a.adi"), QStringLiteral("b.adi")} << true
                              << "usage: zelmar check LOG";
    QTest::newRow("unknown option") << QStringList{QStringLiteral("LOG"), QStringLiteral("--tsv")} << true
                                    << "usage: zelmar check LOG";
    QTest::newRow("missing log") << QStringList{QStringLiteral("LOG")} << true << "Cannot open the log";
    QTest::newRow("no member database") << QStringList{QStringLiteral("LOG")} << false << "no member database";
}

void TestLogCheckCli::errors()
{
    QFETCH(QStringList, args);
    QFETCH(bool, roster);
    QFETCH(QString, message);
    TempDataFolder folder;
    if (roster)
        makeRoster();
    args.replaceInStrings(QStringLiteral("LOG"), folder.root() + QStringLiteral("/missing.adi"));
    const CliRun run = check(folder, args);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(TestLogCheckCli)
#include "tst_logcheck_cli.moc"
