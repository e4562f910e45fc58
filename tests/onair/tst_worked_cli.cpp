// The worked state on the command line: zelmar watch --log [--needed] over
// a spot file, and zelmar check --progress, run as processes against a real
// roster and real logs.
#include "CliRunner.h"
#include "Roster.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QtTest>

// Each slot builds its own temporary data folder, roster and files, runs the zelmar command-line
// program as a separate process, and checks its exit code, standard output and standard error.
class TestWorkedCli : public QObject
{
    Q_OBJECT

private slots:
    void watchNeeded_data();
    void watchNeeded();
    void errors_data();
    void errors();
    void progress();
};

namespace {

void makeRoster()
{
    // The later expectations rely on exactly these five calls being members and on DL1XX and N0NE,
    // which appear in the logs, not being in the roster.
    createRoster({{3, QStringLiteral("K1ABC"), QStringLiteral("PAT"), QStringLiteral("2030"), 1},
                  {7, QStringLiteral("W1XYZ"), QStringLiteral("SMITH"), QStringLiteral("2020"), 2},
                  {8, QStringLiteral("N2AB"), QStringLiteral("JONES"), QStringLiteral("2030"), 1},
                  {9, QStringLiteral("KH7Z"), QStringLiteral("ISLE"), QStringLiteral("2030"), 1},
                  {10, QStringLiteral("VE3AA"), QStringLiteral("MAPLE"), QStringLiteral("2030"), 1}});
}

QByteArray record(const QByteArray &call, const QByteArray &band, int year)
{
    // Builds one ADIF record, with each field's length taken from its byte count and the date
    // always 1 January. For example, record("N2AB", "20m", 2024) gives "<call:4>N2AB <band:3>20m
    // <qso_date:8>20240101 <eor>\n". An empty band gives "<band:0>".
    return "<call:" + QByteArray::number(call.size()) + ">" + call + " <band:" + QByteArray::number(band.size()) + ">"
           + band + " <qso_date:8>" + QByteArray::number(year) + "0101 <eor>\n";
}

// K1ABC on 40m this year, N2AB on 20m this year, KH7Z/P on 20m last year.
QByteArray theLog()
{
    // The UTC year, so "this year" and "last year" hold whenever the test runs; DL1XX is a contact
    // with no member behind it.
    const int y = QDateTime::currentDateTimeUtc().date().year();
    return "<adif_ver:5>3.1.4 <eoh>\n" + record("K1ABC", "40m", y) + record("N2AB", "20m", y)
           + record("KH7Z/P", "20m", y - 1) + record("DL1XX", "20m", y);
}

} // namespace

void TestWorkedCli::watchNeeded_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("calls"); // "CALL state" of the lines printed
    QTest::addColumn<int>("exitCode");

    // With no --needed, each spotted member is printed in spot-file order. k1abc is spotted on 14
    // MHz but logged only on 40m, so it is new-band. W1XYZ and VE3AA are not in the log, so both
    // are new-member. N2AB/QRP matches N2AB, worked on 20m this year. KH7Z was worked only last
    // year, as KH7Z/P, so it is new-year.
    QTest::newRow("every state") << QStringList()
                                 << QStringList{"K1ABC new-band", "W1XYZ new-member", "N2AB worked", "KH7Z new-year",
                                                "VE3AA new-member"}
                                 << 0;
    // W1XYZ is new-member when unfiltered, yet no --needed value prints it. Only VE3AA appears
    // here.
    QTest::newRow("needed member") << QStringList{"--needed", "member"} << QStringList{"VE3AA new-member"} << 0;
    // Each wider --needed value keeps the lines of the narrower ones: band adds new-band, and year
    // adds new-year on top of that.
    QTest::newRow("needed band") << QStringList{"--needed", "band"}
                                 << QStringList{"K1ABC new-band", "VE3AA new-member"} << 0;
    QTest::newRow("needed year") << QStringList{"--needed", "year"}
                                 << QStringList{"K1ABC new-band", "KH7Z new-year", "VE3AA new-member"} << 0;
}

void TestWorkedCli::watchNeeded()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, calls);
    QFETCH(int, exitCode);
    TempDataFolder folder;
    makeRoster();
    const QString log = folder.root() + QStringLiteral("/my.adi");
    writeFile(log, theLog());
    // Every spot is stamped with the present UTC minute as HHmm plus Z; at 14:05 UTC, for example,
    // it reads "1405Z".
    const QByteArray z = QDateTime::currentDateTimeUtc().toString(QStringLiteral("HHmm")).toLatin1() + 'Z';
    const QString spots = folder.root() + QStringLiteral("/spots.txt");
    // Each spot is on 14 MHz, the band the log's 20m entries share. The calls are written
    // lower-case and with suffixes to exercise the matching.
    writeFile(spots, "DX de W3LPL: 14025.0 k1abc CW " + z + "\nDX de W3LPL: 14026.0 W1XYZ CW " + z
                         + "\nDX de W3LPL: 14027.0 N2AB/QRP CW " + z + "\nDX de W3LPL: 14028.0 KH7Z CW " + z
                         + "\nDX de W3LPL: 14029.0 VE3AA CW " + z + "\n");
    const CliRun run = runCli(QStringLiteral(ZELMAR_CLI), QStringList{QStringLiteral("--data-dir"), folder.folder(),
                                                                      QStringLiteral("watch"), QStringLiteral("--spots"),
                                                                      spots, QStringLiteral("--log"), log}
                                                              + options);
    QCOMPARE(run.exitCode, exitCode);
    QStringList got;
    for (const QString &line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        // Every printed line must have 11 tab-separated fields. Field 1 is the spotted call and
        // field 10 is the worked state.
        QCOMPARE(fields.size(), 11);
        // The call is cut at its first '/' and upper-cased, so "N2AB/QRP" and "k1abc" compare as
        // "N2AB" and "K1ABC".
        got << fields[1].section(u'/', 0, 0).toUpper() + u' ' + fields[10];
    }
    QCOMPARE(got, calls);
}

void TestWorkedCli::errors_data()
{
    QTest::addColumn<QStringList>("args"); // %1 is the temporary folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // Each error row expects exit code 2, empty standard output, and standard error starting with
    // the given text.
    QTest::newRow("needed without log") << QStringList{"watch", "--spots", "%1/s.txt", "--needed", "band"} << 2
                                        << "zelmar: --needed goes with --log\n";
    QTest::newRow("needed of another kind") << QStringList{"watch", "--spots", "%1/s.txt", "--log", "%1/my.adi",
                                                           "--needed", "mode"}
                                            << 2 << "zelmar: --needed takes member, band or year\n";
    // Logs are named with the system's separators.
    const QString none = QDir::toNativeSeparators(QStringLiteral("%1/none.adi"));
    const QString spots = QDir::toNativeSeparators(QStringLiteral("%1/s.txt"));
    // Only a prefix is compared, so whatever the system adds after "log <path>: " is not checked.
    QTest::newRow("missing log") << QStringList{"watch", "--spots", "%1/s.txt", "--log", "%1/none.adi"} << 2
                                 << "zelmar: Cannot open the log " + none + ": ";
    // s.txt holds a single spot line, which is neither ADIF nor Cabrillo.
    QTest::newRow("not a log") << QStringList{"watch", "--spots", "%1/s.txt", "--log", "%1/s.txt"} << 2
                               << "zelmar: The file " + spots + " is neither an ADIF nor a Cabrillo log\n";
    QTest::newRow("progress with csv") << QStringList{"check", "%1/my.adi", "--progress", "--csv"} << 2
                                       << "zelmar: usage: zelmar check LOG";
    QTest::newRow("progress of no log") << QStringList{"check", "%1/none.adi", "--progress"} << 2
                                        << "zelmar: Cannot open the log";
}

void TestWorkedCli::errors()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    TempDataFolder folder;
    makeRoster();
    // Both files are written for every row, so only the arguments under test can cause the error.
    writeFile(folder.root() + QStringLiteral("/my.adi"), theLog());
    writeFile(folder.root() + QStringLiteral("/s.txt"), "DX de W3LPL: 14025.0 K1ABC 1234Z\n");
    // Arguments get the folder with '/' separators, while the expected message gets the native
    // form.
    args.replaceInStrings(QStringLiteral("%1"), folder.root());
    const CliRun run = runCli(QStringLiteral(ZELMAR_CLI), QStringList{QStringLiteral("--data-dir"), folder.folder()} + args);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, QString());
    // On failure, the actual standard error is shown.
    QVERIFY2(run.err.startsWith(message.replace(QStringLiteral("%1"), QDir::toNativeSeparators(folder.root()))),
             qPrintable(run.err));
}

void TestWorkedCli::progress()
{
    TempDataFolder folder;
    makeRoster();
    const int y = QDateTime::currentDateTimeUtc().date().year();
    const QString log = folder.root() + QStringLiteral("/my.adi");
    // Bands in wavelength order whatever the log's order; a member counts
    // once per band however often worked and under whatever call.
    writeFile(log, theLog() + record("K1ABC/P", "20M", y - 2) + record("w1/k1abc", "40m", y) + record("VE3AA", "160m", y - 1)
                       + record("N2AB", "2m", y) + record("N0NE", "", y));
    const CliRun run = runCli(QStringLiteral(ZELMAR_CLI), {QStringLiteral("--data-dir"), folder.folder(),
                                                          QStringLiteral("check"), log, QStringLiteral("--progress")});
    QCOMPARE(run.exitCode, 0);
    // 160m counts VE3AA. 40m counts K1ABC once, though it was worked twice under two calls. 20m
    // counts N2AB, KH7Z and K1ABC (from "20M"). 2m counts N2AB. Four different members were
    // worked; the 5 matches the roster's five entries. This year covers K1ABC and N2AB.
    QCOMPARE(run.out, QStringLiteral("160m\t1\n40m\t1\n20m\t3\n2m\t1\nall\t4\t5\nthis year\t2\n"));
    // Nine records, seven of them members (all but DL1XX and N0NE). N0NE's empty band is not
    // counted as skipped.
    QCOMPARE(run.err, QStringLiteral("ADIF: 9 contacts, 7 with members, 4 different members, 0 skipped\n"));

    // No member in the log: the table still comes, the exit says none.
    writeFile(log, "<eoh>" + record("N0NE", "20m", y));
    const CliRun none = runCli(QStringLiteral(ZELMAR_CLI), {QStringLiteral("--data-dir"), folder.folder(),
                                                           QStringLiteral("check"), log, QStringLiteral("--progress")});
    QCOMPARE(none.exitCode, 1);
    // With no member worked, the band lines are absent and both counts are 0.
    QCOMPARE(none.out, QStringLiteral("all\t0\t5\nthis year\t0\n"));
}

// Only processes are run, so no GUI application object is needed.
QTEST_GUILESS_MAIN(TestWorkedCli)
#include "tst_worked_cli.moc"
