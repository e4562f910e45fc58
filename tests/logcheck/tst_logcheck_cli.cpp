// zelmar check, run as a process against a real roster and real log files.
#include "CliRunner.h"
#include "Roster.h"
#include "TestSupport.h"

#include <QtTest>

// Each slot starts the built program as a child process, so these tests see only its exit status,
// standard output and standard error.
class TestLogCheckCli : public QObject
{
    Q_OBJECT

private slots:
    void output_data();
    void output();
    void logsAsRealProgramsWriteThem_data();
    void logsAsRealProgramsWriteThem();
    void malformedLogPrintsNothing();
    void errors_data();
    void errors();
};

namespace {

// Five records for one roster: K1ABC/P and K1ABC both find member 3, W1XYZ finds 7, N0NE finds
// none, and the last has no CALL. The summary therefore counts 4 contacts, 3 with members, 2
// different members and 1 skipped. The text before <EOH> is header, not a record.
const char *const kLog = "Test log <ADIF_VER:5>3.1.4<EOH>\n"
                         "<CALL:7>K1ABC/P<QSO_DATE:8>20261213<TIME_ON:6>091500<BAND:3>20m<MODE:2>CW<EOR>\n"
                         "<CALL:4>N0NE<QSO_DATE:8>20261213<TIME_ON:4>0920<EOR>\n"
                         "<CALL:5>W1XYZ<QSO_DATE:8>20261214<TIME_ON:4>1000<BAND:3>40m<MODE:3>SSB<EOR>\n"
                         "<CALL:5>K1ABC<QSO_DATE:8>20261215<TIME_ON:4>2359<BAND:2>6m<MODE:3>FT8<EOR>\n"
                         "<BAND:3>20m<EOR>\n";

// Each row gives member number, callsign, name and, last, the status printed in the final output
// column. N2AB stands in the logs here only as the log's own call, which never produces a row.
void makeRoster()
{
    // Names are stored with a backslash before an apostrophe.
    createRoster({{3, QStringLiteral("K1ABC"), QStringLiteral("O\\'BRIEN, PAT"), QStringLiteral("2030"), 1},
                  {7, QStringLiteral("W1XYZ"), QStringLiteral("SMITH \"DOC\""), QStringLiteral("2020"), 2},
                  {8, QStringLiteral("N2AB"), QStringLiteral("NOT WORKED"), QStringLiteral("2030"), 1}});
}

CliRun check(const TempDataFolder &folder, const QStringList &args)
{
    // The data folder comes before the subcommand, and the test's arguments, log path first,
    // follow "check". ZELMAR_CLI names the program to run.
    return runCli(QStringLiteral(ZELMAR_CLI), QStringList{QStringLiteral("--data-dir"), folder.folder(),
                                                          QStringLiteral("check")} + args);
}

// CSV has line ends of its own, CR LF on every system: its bytes are
// compared as written.
void compareOutput(const CliRun &run, const QStringList &options, const QString &out)
{
    // A failing QCOMPARE inside this helper returns only from the helper, not from its caller.
    if (options.contains(QStringLiteral("--csv")))
        QCOMPARE(run.outBytes, out.toUtf8());
    else
        QCOMPARE(run.out, out);
}

} // namespace

// Each row holds the log's bytes, extra options, the expected exit status, the expected standard
// output, and the summary expected on standard error.
void TestLogCheckCli::output_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("summary");

    // Shared by the three rows built on kLog: --unique and --csv change what is printed but never
    // the summary.
    const QString summary = QStringLiteral("ADIF: 4 contacts, 3 with members, 2 different members, 1 skipped\n");
    // Tab-separated by default. ADIF date 20261213 and time 091500 print as 2026-12-13 and 09:15,
    // the call stays K1ABC/P as logged, and the roster's backslash before the apostrophe is gone
    // from the name.
    QTest::newRow("tabs") << QByteArray(kLog) << QStringList() << 0
                          << QStringLiteral("2026-12-13\t09:15\tK1ABC/P\t20m\tCW\t3\tO'BRIEN, PAT\t1\n"
                                            "2026-12-14\t10:00\tW1XYZ\t40m\tSSB\t7\tSMITH \"DOC\"\t2\n"
                                            "2026-12-15\t23:59\tK1ABC\t6m\tFT8\t3\tO'BRIEN, PAT\t1\n")
                          << summary;
    // --unique keeps only the first contact with each member, so the later K1ABC contact, member 3
    // again, is dropped.
    QTest::newRow("unique") << QByteArray(kLog) << QStringList{QStringLiteral("--unique")} << 0
                            << QStringLiteral("2026-12-13\t09:15\tK1ABC/P\t20m\tCW\t3\tO'BRIEN, PAT\t1\n"
                                              "2026-12-14\t10:00\tW1XYZ\t40m\tSSB\t7\tSMITH \"DOC\"\t2\n")
                            << summary;
    // CSV adds a header line and quotes a field holding a comma or a double quote, doubling each
    // quote inside: SMITH "DOC" becomes "SMITH ""DOC""".
    QTest::newRow("csv, unique") << QByteArray(kLog) << QStringList{QStringLiteral("--csv"), QStringLiteral("--unique")} << 0
                                 << QStringLiteral("Date,Time,Callsign,Band,Mode,Member,Name,Status\r\n"
                                                   "2026-12-13,09:15,K1ABC/P,20m,CW,3,\"O'BRIEN, PAT\",1\r\n"
                                                   "2026-12-14,10:00,W1XYZ,40m,SSB,7,\"SMITH \"\"DOC\"\"\",2\r\n")
                                 << summary;
    // A Cabrillo log: 14025 kHz prints as 20m, and the portable W1XYZ/P still finds member 7. The
    // sender's call N2AB on the QSO line gives no row.
    QTest::newRow("cabrillo")
        << QByteArray("START-OF-LOG: 3.0\r\nCALLSIGN: N2AB\r\n"
                      "QSO: 14025 CW 2026-11-28 0001 N2AB 599 05 W1XYZ/P 599 05\r\nEND-OF-LOG:\r\n")
        << QStringList() << 0 << QStringLiteral("2026-11-28\t00:01\tW1XYZ/P\t20m\tCW\t7\tSMITH \"DOC\"\t2\n")
        << QStringLiteral("Cabrillo: 1 contacts, 1 with members, 1 different members, 0 skipped\n");
    // There are contacts but no member among them, so nothing is printed and the exit status is 1.
    QTest::newRow("no member: exit 1") << QByteArray("<CALL:4>N0NE<EOR><CALL:2>XX<EOR>") << QStringList() << 1 << QString()
                                       << QStringLiteral("ADIF: 2 contacts, 0 with members, 0 different members, 0 skipped\n");
    // A log with no records at all also exits with 1, yet in CSV the header line is still printed.
    QTest::newRow("header only: exit 1") << QByteArray("Exported by a logger <EOH>\n") << QStringList{QStringLiteral("--csv")} << 1
                                         << QStringLiteral("Date,Time,Callsign,Band,Mode,Member,Name,Status\r\n")
                                         << QStringLiteral("ADIF: 0 contacts, 0 with members, 0 different members, 0 skipped\n");
}

namespace {

// Writes a byte order mark and then each 16-bit code unit of the text, high byte first when
// bigEndian, so one string yields both UTF-16 byte orders.
QByteArray utf16(const QString &text, bool bigEndian)
{
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

} // namespace

// Logs cut down from what real programs write, each with what the check
// prints, its summary on standard error and its exit status.
void TestLogCheckCli::logsAsRealProgramsWriteThem_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("summary"); // "%1" stands for the log's path
    QTest::addColumn<int>("exitCode");

    // The row W1XYZ gives in the LoTW and UTF-16 rows; the band prints as the log wrote it, 20M,
    // not lowercased.
    const QString w1xyz = QStringLiteral("W1XYZ\t20M\tFT8\t7\tSMITH \"DOC\"\t2\n");
    // A status report with free text and APP_ fields before a lowercase <eoh>, one field per line,
    // and an end marker. DL1A counts as a contact without a member, and the own-call fields give
    // no row.
    QTest::newRow("LoTW report")
        << QByteArray("ARRL Logbook of the World Status Report\nGenerated at 2026-12-13 07:00:00\nfor N2AB\n"
                      "Query:\n    QSL ONLY: YES\n\n<PROGRAMID:4>LoTW\n\n<APP_LoTW_LASTQSL:19>2026-12-02 10:00:00\n\n"
                      "<APP_LoTW_NUMREC:1>2\n\n<eoh>\n\n"
                      "<APP_LoTW_OWNCALL:4>N2AB\n<STATION_CALLSIGN:4>N2AB\n<CALL:5>W1XYZ\n<BAND:3>20M\n"
                      "<FREQ:8>14.07400\n<MODE:3>FT8\n<APP_LoTW_MODEGROUP:4>DATA\n<QSO_DATE:8>20261101\n"
                      "<TIME_ON:6>120000\n<QSL_RCVD:1>Y\n<QSLRDATE:8>20261102\n<eor>\n\n"
                      "<APP_LoTW_OWNCALL:4>N2AB\n<CALL:4>DL1A\n<BAND:3>40M\n<MODE:2>CW\n<QSO_DATE:8>20261102\n"
                      "<TIME_ON:4>0810\n<eor>\n\n<APP_LoTW_EOF>\n")
        << QStringList() << QStringLiteral("2026-11-01\t12:00\t") + w1xyz
        << QStringLiteral("ADIF: 2 contacts, 1 with members, 1 different members, 0 skipped\n") << 0;
    // The tag without a length is passed over, and <eof> ends the log without counting as a
    // record. The lowercase call still finds member 3, and the missing date and time leave empty
    // columns.
    QTest::newRow("<EOF> after the last record, bare tag inside one")
        << QByteArray("<ADIF_VER:5>3.1.0 <EOH>\n<CALL:5>k1abc <QSL_VIA> <BAND:3>40m <MODE:3>SSB <EOR>\n<eof>\n")
        << QStringList() << QStringLiteral("\t\tk1abc\t40m\tSSB\t3\tO'BRIEN, PAT\t1\n")
        << QStringLiteral("ADIF: 1 contacts, 1 with members, 1 different members, 0 skipped\n") << 0;
    // The record cut off before <EOR> is counted as skipped, not as a contact, and the exit status
    // stays 0.
    QTest::newRow("unterminated last record")
        << QByteArray("<CALL:5>K1ABC<EOR><CALL:5>W1XYZ<QSO_DATE:8>20261213") << QStringList()
        << QStringLiteral("\t\tK1ABC\t\t\t3\tO'BRIEN, PAT\t1\n")
        << QStringLiteral("ADIF: 1 contacts, 1 with members, 1 different members, 1 skipped\n") << 0;
    // Lengths include the blanks and line ends around values: <CALL:8> takes " W1XYZ " plus the
    // CR, and <TIME_ON:7> takes a tab and 120000. All of them are trimmed before printing and
    // lookup.
    QTest::newRow("values with blanks and line ends")
        << QByteArray("<CALL:8> W1XYZ \r\n<QSO_DATE:9>20261213 <TIME_ON:7>\t120000<BAND:4>20m\n<MODE:4>SSB\n<EOR>\n")
        << QStringList{QStringLiteral("--csv")}
        << QStringLiteral("Date,Time,Callsign,Band,Mode,Member,Name,Status\r\n"
                          "2026-12-13,12:00,W1XYZ,20m,SSB,7,\"SMITH \"\"DOC\"\"\",2\r\n")
        << QStringLiteral("ADIF: 1 contacts, 1 with members, 1 different members, 0 skipped\n") << 0;
    // Comment lines may come before START-OF-LOG, and frequencies with decimals still map, 14042.5
    // to 20m and 7005.0 to 40m. All eight QSO lines are contacts and only N0NE has no member,
    // hence 7 with members; --unique leaves the first W1XYZ and K1ABC rows.
    QTest::newRow("Cabrillo: comments first, decimal kHz and band names")
        << QByteArray("# written by a contest logger\r\n#\r\n\r\nSTART-OF-LOG: 3.0\r\nCALLSIGN: N2AB\r\n"
                      "QSO: 14042.5 PH 2026-11-28 0001 N2AB 59 05 W1XYZ 59 05\r\n"
                      "QSO:  7005.0 CW 2026-11-28 0002 N2AB 599 05 K1ABC 599 05\r\n"
                      "QSO:  3799.9 PH 2026-11-28 0003 N2AB 59 05 K1ABC/P 59 05\r\n"
                      "QSO: 28500.12 PH 2026-11-28 0004 N2AB 59 05 K1ABC/M 59 05\r\n"
                      "QSO: 1.2G PH 2026-11-28 0005 N2AB FN20 K1ABC/R FN42\r\n"
                      "QSO: 2.3G PH 2026-11-28 0006 N2AB FN20 W1XYZ/R FN42\r\n"
                      "QSO: LIGHT PH 2026-11-28 0007 N2AB FN20 W1XYZ/P FN42\r\n"
                      "QSO: 432 PH 2026-11-28 0008 N2AB FN20 N0NE FN42\r\nEND-OF-LOG:\r\n")
        << QStringList{QStringLiteral("--unique")}
        << QStringLiteral("2026-11-28\t00:01\tW1XYZ\t20m\tPH\t7\tSMITH \"DOC\"\t2\n"
                          "2026-11-28\t00:02\tK1ABC\t40m\tCW\t3\tO'BRIEN, PAT\t1\n")
        << QStringLiteral("Cabrillo: 8 contacts, 7 with members, 2 different members, 0 skipped\n") << 0;
    // "Grüße <3" is eight characters and ten bytes: the length counts characters.
    const QString wide = QStringLiteral("<ADIF_VER:5>3.1.4<EOH>\r\n<CALL:5>W1XYZ<COMMENT:8>Grüße <3<QSO_DATE:8>20261101"
                                        "<TIME_ON:4>1200<BAND:3>20M<MODE:3>FT8<EOR>\r\n");
    // The same log, once with a little-endian mark and once with a big-endian one, must decode to
    // the same single row.
    QTest::newRow("UTF-16 LE") << utf16(wide, false) << QStringList() << QStringLiteral("2026-11-01\t12:00\t") + w1xyz
                               << QStringLiteral("ADIF: 1 contacts, 1 with members, 1 different members, 0 skipped\n") << 0;
    QTest::newRow("UTF-16 BE") << utf16(wide, true) << QStringList() << QStringLiteral("2026-11-01\t12:00\t") + w1xyz
                               << QStringLiteral("ADIF: 1 contacts, 1 with members, 1 different members, 0 skipped\n") << 0;
    // In CSV, a value starting with @, =, - or + is written with an apostrophe in front. "-2+3,"
    // is also quoted for its comma, and the call beginning @X/ still finds member 3.
    QTest::newRow("values like formulas: CSV")
        << QByteArray("<CALL:8>@X/K1ABC<BAND:4>=1+2<MODE:5>-2+3,<EOR><CALL:5>W1XYZ<MODE:9>+cmd|' /C<EOR>")
        << QStringList{QStringLiteral("--csv")}
        << QStringLiteral("Date,Time,Callsign,Band,Mode,Member,Name,Status\r\n"
                          ",,'@X/K1ABC,'=1+2,\"'-2+3,\",3,\"O'BRIEN, PAT\",1\r\n"
                          ",,W1XYZ,,'+cmd|' /C,7,\"SMITH \"\"DOC\"\"\",2\r\n")
        << QStringLiteral("ADIF: 2 contacts, 2 with members, 2 different members, 0 skipped\n") << 0;
    // Tab output prints the same values unchanged.
    QTest::newRow("values like formulas: tabs keep them")
        << QByteArray("<CALL:8>@X/K1ABC<BAND:4>=1+2<MODE:5>-2+3,<EOR>") << QStringList()
        << QStringLiteral("\t\t@X/K1ABC\t=1+2\t-2+3,\t3\tO'BRIEN, PAT\t1\n")
        << QStringLiteral("ADIF: 1 contacts, 1 with members, 1 different members, 0 skipped\n") << 0;

    // Files refused by their content: exit status 2, nothing on standard output, and this message
    // on standard error with the path in native form.
    const QString notALog = QStringLiteral("zelmar: The file %1 is neither an ADIF nor a Cabrillo log\n");
    // The explicit length keeps the embedded zero bytes, where the one-argument constructor would
    // stop at the first one.
    QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0\x1f\xf3\xff" "a", 33)
                         << QStringList() << QString() << notALog << 2;
    // An empty file is refused too, and with --csv not even the header line is printed.
    QTest::newRow("empty file") << QByteArray() << QStringList{QStringLiteral("--csv")} << QString() << notALog << 2;
    // Angle brackets in ordinary text do not make it ADIF.
    QTest::newRow("plain text") << QByteArray("Dear members,\n<please> bring your logs: K1ABC, W1XYZ.\n")
                                << QStringList() << QString() << notALog << 2;
    // A spreadsheet export naming calls and bands is not a log either.
    QTest::newRow("spreadsheet") << QByteArray("Call,Date,Band\r\nK1ABC,2026-12-13,20m\r\n") << QStringList() << QString()
                                 << notALog << 2;
}

void TestLogCheckCli::logsAsRealProgramsWriteThem()
{
    QFETCH(QByteArray, log);
    QFETCH(QStringList, options);
    QFETCH(QString, out);
    QFETCH(QString, summary);
    QFETCH(int, exitCode);
    TempDataFolder folder;
    makeRoster();
    // The name says nothing: the content decides.
    const QString path = folder.root() + QStringLiteral("/export.txt");
    writeFile(path, log);
    const CliRun run = check(folder, QStringList{path} + options);
    // Only the refusal rows put %1 in the summary; it is filled with the path in native
    // separators, as the program prints it.
    QCOMPARE(run.err, summary.contains(QLatin1String("%1")) ? summary.arg(QDir::toNativeSeparators(path)) : summary);
    compareOutput(run, options, out);
    // After an output mismatch, stop here: the exit status would only add a second failure to the
    // one already reported.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(run.exitCode, exitCode);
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
    // The blank in the file name means the path must reach the program as one argument and still
    // open.
    const QString path = folder.root() + QStringLiteral("/my log.adi");
    writeFile(path, log);
    const CliRun run = check(folder, QStringList{path} + options);
    // Every row of this table gives its summary as fixed text, so it is compared as it stands.
    QCOMPARE(run.err, summary);
    compareOutput(run, options, out);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(run.exitCode, exitCode);
}

void TestLogCheckCli::malformedLogPrintsNothing()
{
    TempDataFolder folder;
    makeRoster();
    const QString path = folder.root() + QStringLiteral("/bad.adi");
    // kLog's five records, one more complete record of 18 bytes, then <CALL:9> with only three
    // characters left before the end of the file.
    writeFile(path, QByteArray(kLog) + "<CALL:5>K1ABC<EOR><CALL:9>K1A");
    const CliRun run = check(folder, {path});
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    // The error names the byte where the bad seventh record starts, qstrlen(kLog) + 18, because
    // the six records before it parsed. Even so, nothing was printed for them.
    QVERIFY2(run.err.contains(QStringLiteral("byte %1 (record 7)").arg(qstrlen(kLog) + 18)), qPrintable(run.err));
}

void TestLogCheckCli::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("roster");
    QTest::addColumn<QString>("message");
    // A missing log, two logs or an unknown option all give the usage line and exit status 2.
    QTest::newRow("no log named") << QStringList() << true << "usage: zelmar check LOG";
    QTest::newRow("two logs") << QStringList{QStringLiteral("a.adi"), QStringLiteral("b.adi")} << true
                              << "usage: zelmar check LOG";
    QTest::newRow("unknown option") << QStringList{QStringLiteral("LOG"), QStringLiteral("--tsv")} << true
                                    << "usage: zelmar check LOG";
    // The path points into the fresh folder where no file was written, so opening the log fails.
    QTest::newRow("missing log") << QStringList{QStringLiteral("LOG")} << true << "Cannot open the log";
    // Without createRoster there is no database, and the error says so.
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
    // Every "LOG" becomes the path of a file never written; rows without it keep their arguments
    // as they are.
    args.replaceInStrings(QStringLiteral("LOG"), folder.root() + QStringLiteral("/missing.adi"));
    const CliRun run = check(folder, args);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(TestLogCheckCli)
#include "tst_logcheck_cli.moc"
