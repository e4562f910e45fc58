// zelmar watch, run as a process against a real roster: spot lines from a
// file and standard input, decodes over UDP from a fake decoding program, and
// a cluster on 127.0.0.1.
#include "CliRunner.h"
#include "Roster.h"
#include "TestSupport.h"
#include "UdpFlood.h"

#include "onair/WsjtxMessages.h"

#include <QDateTime>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <cstring>


// Each private slot is a Qt Test function; spots_data and errors_data feed their rows to spots and
// errors, which run once per row.
class TestWatchCli : public QObject
{
    Q_OBJECT

private slots:
    void spots_data();
    void spots();
    void errors_data();
    void errors();
    void outputThatCannotBeWritten();
    void decodesAndHighlights();
    void cluster();
    void controlCharactersAreShownNotObeyed();
    void aFloodDoesNotHoldTheEnd();
    void aClusterFloodStaysInBoundedMemory();
    void endedFromOutsideNothingRunsOn();
};

namespace {

// Three members written through the shared createRoster helper; W1XYZ is the only one whose fifth
// field is 2, and that 2 is what the printed lines carry in their fifth column and what keeps
// W1XYZ out of the highlights in decodesAndHighlights.
void makeRoster()
{
    createRoster({{3, QStringLiteral("K1ABC"), QStringLiteral("O\\'BRIEN, PAT"), QStringLiteral("2030"), 1},
                  {7, QStringLiteral("W1XYZ"), QStringLiteral("SMITH"), QStringLiteral("2020"), 2},
                  {8, QStringLiteral("N2AB"), QStringLiteral("JONES"), QStringLiteral("2030"), 1}});
}

// A spot time minutes before now, as "HHMMZ", and how it is printed.
struct SpotTime
{
    // z is the time as a spot line carries it, printed the same moment as the tool writes it in
    // its first column.
    QString z, printed;
};
SpotTime minutesAgo(int minutes)
{
    // Seconds and milliseconds are dropped next, as a HHMMZ spot only knows the minute: at
    // 14:37:52 UTC, 30 minutes ago is 14:07:52, kept as 14:07:00, so z is "1407Z" and printed ends
    // in "14:07:00".
    QDateTime t = QDateTime::currentDateTimeUtc().addSecs(-60 * minutes);
    t.setTime(QTime(t.time().hour(), t.time().minute()));
    return {t.toString(QStringLiteral("HHmm")) + 'Z', t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
}

CliRun watch(const TempDataFolder &folder, const QStringList &args)
{
    // Every run reads its data from the test's temporary folder, with the watch command and its
    // own arguments after it.
    return runCli(QStringLiteral(ZELMAR_CLI),
                  QStringList{QStringLiteral("--data-dir"), folder.folder(), QStringLiteral("watch")} + args);
}

// A UDP port on 127.0.0.1 free a moment ago, for the watch to listen on; 0 if none.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    // The probe closes on return, so the port is only likely still free; a failed bind gives 0,
    // which each caller turns down with QVERIFY(port).
    return probe.bind(QHostAddress::LocalHost, 0) ? probe.localPort() : 0;
}

// zelmar watch --udp 127.0.0.1:port and more arguments, started.
void startUdpWatch(QProcess &process, const TempDataFolder &folder, quint16 port, const QStringList &more)
{
    // Started, not run to its end as watch() does, so the test can feed datagrams and read output
    // while the tool runs.
    process.start(QStringLiteral(ZELMAR_CLI), QStringList{QStringLiteral("--data-dir"), folder.folder(),
                                                          QStringLiteral("watch"), QStringLiteral("--udp"),
                                                          QStringLiteral("127.0.0.1:%1").arg(port)}
                                                  + more);
}

// Waits with the event loop running, at most 15 s.
template <typename F>
bool waitFor(F cond)
{
    QDeadlineTimer deadline(15000);
    // qWait keeps the event loop turning, so process output, sockets and the fake program's
    // datagrams move while the condition is polled every 20 ms.
    while (!cond() && !deadline.hasExpired())
        QTest::qWait(20);
    // Checked once more so a condition met just as the deadline passes still counts as met.
    return cond();
}

} // namespace

void TestWatchCli::spots_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("stdinput");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines"); // %1, %2, %3: the printed times of the spots
    QTest::addColumn<QString>("summary");

    // Expected lines are tab separated: time, call as heard (uppercased here from k1abc/p),
    // number, name, fifth roster field, band, mode, frequency in kHz, SNR (empty when the spot
    // gives no dB) and the spotter with its input.
    const QString k1 = QStringLiteral("%1\tK1ABC/P\t3\tO'BRIEN, PAT\t1\t20m\tCW\t14025.0\t\tW3LPL via spots.txt");
    const QString w1 = QStringLiteral("%2\tW1XYZ\t7\tSMITH\t2\t40m\tCW\t7025.1\t24\tKM3T-# via spots.txt");
    const QString k1again = QStringLiteral("%3\tK1ABC\t3\tO'BRIEN, PAT\t1\t20m\tCW\t14030.0\t\tN1MM via spots.txt");
    // 2 members heard, as N0NE is in no row of the roster.
    const QString summary = QStringLiteral("0 decodes, 5 spots, 2 members heard\n");
    // By default the second K1ABC spot, five minutes after the first, is not printed.
    QTest::newRow("file") << QStringList() << false << 0 << QStringList{k1, w1} << summary;
    // --repeat 0 prints every hit, the K1ABC repeat included.
    QTest::newRow("every hit") << QStringList{"--repeat", "0"} << false << 0 << QStringList{k1, w1, k1again} << summary;
    // The repeat comes 5 minutes after the first K1ABC spot (30 against 25 minutes ago), past the
    // 1 minute given, so it prints.
    QTest::newRow("repeat after 1 minute") << QStringList{"--repeat", "1"} << false << 0 << QStringList{k1, w1, k1again}
                                           << summary;
    // --count 1 stops after the first member line; the summary is left empty, so standard error
    // goes unchecked for this row.
    QTest::newRow("count") << QStringList{"--count", "1"} << false << 0 << QStringList{k1} << QString();
    // With --spots - the same text comes on standard input, and the source names it instead of the
    // file.
    QTest::newRow("standard input") << QStringList() << true << 0
                                    << QStringList{QString(k1).replace("spots.txt", "standard input"),
                                                   QString(w1).replace("spots.txt", "standard input")}
                                    << summary;
}

void TestWatchCli::spots()
{
    QFETCH(QStringList, options);
    QFETCH(bool, stdinput);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    QFETCH(QString, summary);
    TempDataFolder folder;
    makeRoster();
    // Three minutes apart: a and c both carry K1ABC, so c is its repeat, 5 minutes on.
    const SpotTime a = minutesAgo(30), b = minutesAgo(29), c = minutesAgo(25);
    // CRLF and LF endings mixed, a "To ALL" line, a non-member, a call field of 1100 characters
    // and a last line with no time and no newline.
    const QByteArray spots = "DX de W3LPL:     14025.0  k1abc/p      CW up 2                        " + a.z.toLatin1()
                             + "\r\nTo ALL de W3LPL: contest this weekend\r\n"
                               "DX de KM3T-#:    7025.10  W1XYZ          CW    24 dB  22 WPM  CQ      "
                             + b.z.toLatin1() + "\r\nDX de N1MM: 14200.0 N0NE 59 " + b.z.toLatin1()
                             + "\nDX de N1MM: 14030 K1ABC cw " + c.z.toLatin1() + "\nDX de N1MM: 3573 "
                             + QByteArray(1100, 'X') + " " + c.z.toLatin1() + "\nDX de N1MM: 7074 N0NE";
    const QString file = folder.root() + QStringLiteral("/spots.txt");
    writeFile(file, spots);
    CliRun run;
    if (stdinput) {
        // Driven by hand, as watch() gives the tool no input; closing the write channel ends
        // standard input so the tool can finish.
        QProcess process;
        process.start(QStringLiteral(ZELMAR_CLI), QStringList{QStringLiteral("--data-dir"), folder.folder(),
                                                              QStringLiteral("watch"), QStringLiteral("--spots"),
                                                              QStringLiteral("-")} + options);
        process.write(spots);
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(20000));
        run.exitCode = process.exitCode();
        run.out = platformText(process.readAllStandardOutput());
        run.err = platformText(process.readAllStandardError());
    } else {
        run = watch(folder, QStringList{QStringLiteral("--spots"), file} + options);
    }
    QCOMPARE(run.exitCode, exitCode);
    QString expected;
    for (const QString &line : lines)
        expected += QString(line).replace("%1", a.printed).replace("%2", b.printed).replace("%3", c.printed) + '\n';
    QCOMPARE(run.out, expected);
    if (!summary.isEmpty())
        QCOMPARE(run.err, summary);
}

void TestWatchCli::errors_data()
{
    QTest::addColumn<QStringList>("args"); // %1 is the temporary folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // none.txt holds a single spot of a non-member: exit code 1 with the summary still written.
    QTest::newRow("no member heard") << QStringList{"--spots", "%1/none.txt"} << 1
                                     << "0 decodes, 1 spots, 0 members heard\n";
    QTest::newRow("port zero") << QStringList{"--udp", "0", "--seconds", "1"} << 2
                                           << "zelmar: --udp takes [ADDRESS:]PORT with a numeric address and a port 1-65535\n";
    // Only the start of a message is compared (startsWith below), so most rows give just its
    // opening words.
    QTest::newRow("no source") << QStringList{"--count", "3"} << 2 << "zelmar: watch needs a source";
    QTest::newRow("port too big") << QStringList{"--udp", "127.0.0.1:65536"} << 2 << "zelmar: --udp takes";
    QTest::newRow("address not numeric") << QStringList{"--udp", "localhost:2237"} << 2 << "zelmar: --udp takes";
    QTest::newRow("group not multicast") << QStringList{"--udp", "2237", "--group", "10.0.0.1"} << 2
                                         << "zelmar: --group takes a multicast address";
    QTest::newRow("cluster without login") << QStringList{"--cluster", "127.0.0.1:7300"} << 2
                                           << "zelmar: --cluster needs --login with your callsign\n";
    QTest::newRow("login not a call") << QStringList{"--cluster", "127.0.0.1:7300", "--login", "ME"} << 2
                                      << "zelmar: --cluster needs --login";
    QTest::newRow("cluster without port") << QStringList{"--cluster", "dxc.example", "--login", "W1AW"} << 2
                                          << "zelmar: --cluster takes HOST:PORT";
    // A count of 0 and an unknown option both get the usage text.
    QTest::newRow("count zero") << QStringList{"--spots", "-", "--count", "0"} << 2 << "zelmar: usage: zelmar watch";
    QTest::newRow("unknown option") << QStringList{"--spots", "-", "--loud"} << 2 << "zelmar: usage: zelmar watch";
    // What follows the colon comes from the system and differs between platforms, so only the
    // prefix is checked.
    QTest::newRow("missing file") << QStringList{"--spots", "%1/missing.txt"} << 2 << "zelmar: cannot read %1/missing.txt: ";
    QTest::newRow("a folder") << QStringList{"--spots", "%1"} << 2 << "zelmar: cannot read %1: it is a folder\n";
}

void TestWatchCli::errors()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    TempDataFolder folder;
    makeRoster();
    writeFile(folder.root() + QStringLiteral("/none.txt"), "DX de N1MM: 14200.0 N0NE 59 1234Z\n");
    // The folder path goes into the arguments here and into the expected message at the comparison
    // below.
    for (QString &arg : args)
        arg.replace(QStringLiteral("%1"), folder.root());
    const CliRun run = watch(folder, args);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.startsWith(message.replace(QStringLiteral("%1"), folder.root())), qPrintable(run.err));
    // No error row may write anything to standard output.
    QCOMPARE(run.out, QString());

    // Without a roster there is nothing to watch for.
    TempDataFolder empty;
    // A second folder with no roster made in it: even with a valid source the tool stops with exit
    // code 2.
    const CliRun none = watch(empty, {QStringLiteral("--spots"), QStringLiteral("-")});
    QCOMPARE(none.exitCode, 2);
    QVERIFY2(none.err.startsWith(QStringLiteral("zelmar: no member database at ")), qPrintable(none.err));
}

void TestWatchCli::outputThatCannotBeWritten()
{
    // On Linux every write to /dev/full fails with ENOSPC; elsewhere the test is skipped.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    TempDataFolder folder;
    makeRoster();
    const QString file = folder.root() + QStringLiteral("/spots.txt");
    writeFile(file, "DX de W3LPL: 14025.0 K1ABC 1234Z\n");
    QProcess process;
    // Standard output goes to /dev/full, so printing the one K1ABC line fails.
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(QStringLiteral(ZELMAR_CLI), {QStringLiteral("--data-dir"), folder.folder(), QStringLiteral("watch"),
                                               QStringLiteral("--spots"), file});
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 2);
    const QString err = platformText(process.readAllStandardError());
    // The reason is the C library's own text for ENOSPC, in the local 8-bit encoding, as the tool
    // reports it.
    QVERIFY2(err.contains(QStringLiteral("zelmar: cannot write to standard output: ")
                          + QString::fromLocal8Bit(std::strerror(ENOSPC)) + '\n'),
             qPrintable(err));
}

void TestWatchCli::decodesAndHighlights()
{
    TempDataFolder folder;
    makeRoster();
    const quint16 port = freeUdpPort();
    QVERIFY(port);

    QProcess process;
    // --count 3 makes the tool end by itself once three members are printed.
    startUdpWatch(process, folder, port, {QStringLiteral("--count"), QStringLiteral("3")});
    QVERIFY(process.waitForStarted());
    QUdpSocket program;
    QVERIFY(program.bind(QHostAddress::LocalHost, 0));
    const QString id = QStringLiteral("WSJT-X");
    // Decoded a minute ago, so the line holds today's date and that time.
    const QDateTime heard = QDateTime::currentDateTimeUtc().addSecs(-60);
    // Rounded down to whole seconds as the printed time has no fraction: 45296789 ms becomes
    // 45296000.
    const qint32 ms = heard.time().msecsSinceStartOfDay() / 1000 * 1000;
    const QString at = heard.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The rounds go out once the tool listens: a decode heard before the
    // program's status would have no band. Sent again until the tool has
    // printed its three members, as a datagram may be lost.
    QByteArray errors;
    QVERIFY(waitFor([&] {
        errors += process.readAllStandardError();
        // A tool that exits early also ends the wait, so the test fails on the output rather than
        // hanging.
        return errors.contains("listening on") || process.state() == QProcess::NotRunning;
    }));
    // The status gives the dial frequency 7074000 Hz and FT8; each decode adds its audio offset,
    // so 600 Hz prints 7074.6. Of the directed messages the second call is the one printed: N0NE
    // is no member, W1XYZ prints at 7074.9 with -1, N2AB at 7075.8 with 7.
    const QByteArrayList round{
        WsjtxStatusDatagram(3, id, 7074000, QStringLiteral("FT8"), QStringLiteral("W1AW")),
        WsjtxDecodeDatagram(3, id, true, ms, -12, 600, QStringLiteral("~"), QStringLiteral("CQ K1ABC/P FN42")),
        WsjtxDecodeDatagram(3, id, true, ms, 3, 900, QStringLiteral("~"), QStringLiteral("K1ABC N0NE -01")),
        WsjtxDecodeDatagram(3, id, true, ms, -1, 900, QStringLiteral("~"), QStringLiteral("K1ABC W1XYZ R-03")),
        WsjtxDecodeDatagram(3, id, true, ms, 7, 1800, QStringLiteral("~"), QStringLiteral("W1XYZ N2AB RR73")),
    };
    QByteArray out;
    QVERIFY(waitFor([&] {
        for (const QByteArray &d : round)
            program.writeDatagram(d, QHostAddress::LocalHost, port);
        out += process.readAllStandardOutput();
        return process.state() == QProcess::NotRunning;
    }));
    // Output written between the last poll and the exit.
    out += process.readAllStandardOutput();
    QCOMPARE(process.exitCode(), 0);
    // SkipEmptyParts drops the empty piece after the final newline.
    QCOMPARE(platformText(out).split(u'\n', Qt::SkipEmptyParts),
             (QStringList{at + "\tK1ABC/P\t3\tO'BRIEN, PAT\t1\t40m\tFT8\t7074.6\t-12\tWSJT-X",
                          at + "\tW1XYZ\t7\tSMITH\t2\t40m\tFT8\t7074.9\t-1\tWSJT-X",
                          at + "\tN2AB\t8\tJONES\t1\t40m\tFT8\t7075.8\t7\tWSJT-X"}));
    // Standard error read before the round went out is put back in front of the rest.
    const QString err = platformText(errors + process.readAllStandardError());
    QVERIFY2(err.startsWith(QStringLiteral("zelmar: listening on 127.0.0.1:%1\n").arg(port)), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral(" spots, 3 members heard\n")), qPrintable(err));

    // The highlights: each member once (a silent key never), all taken back at the end.
    QStringList highlights;
    // Datagrams the tool sent back to the fake program's socket, read after the tool has ended;
    // each must be a HighlightCallsign for the program's own id, on when it carries a valid
    // background and off when not.
    while (program.hasPendingDatagrams()) {
        QByteArray d(int(program.pendingDatagramSize()), '\0');
        program.readDatagram(d.data(), d.size());
        const std::optional<WsjtxMessage> m = ReadWsjtxDatagram(d);
        QVERIFY(m && m->type == WsjtxMessage::HighlightCallsign && m->id == id);
        highlights << m->callsign + (m->background.valid ? " on" : " off");
    }
    // The call is highlighted as decoded, K1ABC/P with its suffix; W1XYZ gets none, and the offs
    // follow at the end in the same order.
    QCOMPARE(highlights, (QStringList{"K1ABC/P on", "N2AB on", "K1ABC/P off", "N2AB off"}));
}

void TestWatchCli::cluster()
{
    TempDataFolder folder;
    makeRoster();
    // Fake cluster on a free port: it asks for a login, gathers what the tool types until CRLF,
    // then sends a greeting and one spot.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QByteArray login;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *client = server.nextPendingConnection();
        client->write("login: ");
        // The socket is a child of the server, so the connection lives as long as the server in
        // this test.
        connect(client, &QTcpSocket::readyRead, client, [&login, client] {
            login += client->readAll();
            if (login.endsWith("\r\n"))
                client->write("Hello\r\nDX de W3LPL: 14025.0 N2AB/QRP CQ 1234Z\r\n");
        });
    });
    QProcess process;
    process.start(QStringLiteral(ZELMAR_CLI),
                  {QStringLiteral("--data-dir"), folder.folder(), QStringLiteral("watch"), QStringLiteral("--cluster"),
                   QStringLiteral("127.0.0.1:%1").arg(server.serverPort()), QStringLiteral("--login"),
                   QStringLiteral("w1aw"), QStringLiteral("--count"), QStringLiteral("1")});
    // --count 1 ends the tool after the N2AB/QRP spot.
    QVERIFY(waitFor([&] { return process.state() == QProcess::NotRunning; }));
    QCOMPARE(process.exitCode(), 0);
    // The login goes out as given, lowercase, ended by CRLF.
    QCOMPARE(login, QByteArray("w1aw\r\n"));
    // mid(1) skips the time column.
    const QStringList fields = platformText(process.readAllStandardOutput()).split(u'\t');
    // Mode and SNR are empty as the spot text gives only "CQ"; the source names the spotter via
    // the cluster's address and port.
    QCOMPARE(fields.mid(1), (QStringList{"N2AB/QRP", "8", "JONES", "1", "20m", "", "14025.0", "",
                                         QStringLiteral("W3LPL via 127.0.0.1:%1\n").arg(server.serverPort())}));
    const QString err = platformText(process.readAllStandardError());
    QVERIFY2(err.startsWith(QStringLiteral("zelmar: connecting to 127.0.0.1:%1\nzelmar: connected to 127.0.0.1:%1\n")
                                .arg(server.serverPort())),
             qPrintable(err));
    QVERIFY2(err.endsWith(QStringLiteral("0 decodes, 1 spots, 1 members heard\n")), qPrintable(err));
}

void TestWatchCli::controlCharactersAreShownNotObeyed()
{
    // Escape sequences and controls in a spotter, around a member's call and
    // in a decoding program's id reach the terminal as \\uXXXX only.
    TempDataFolder folder;
    makeRoster();
    const QString file = folder.root() + QStringLiteral("/spots.txt");
    // Escape sequences and BEL in a spotter and in calls, and a UTF-8 encoded format character
    // after a spotter.
    writeFile(file, "DX de W3LPL\x1b]0;owned\x07: 14025.0 K1ABC/\x1b[2J CW 1234Z\n"
                    "DX de N1MM\xe2\x80\xae: 7025.0 n2ab/\x1b[5;31m CW 1235Z\n");
    const CliRun run = watch(folder, {QStringLiteral("--spots"), file, QStringLiteral("--repeat"), QStringLiteral("0")});
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].section(u'\t', 1, 1), QStringLiteral("K1ABC/\\u001B[2J"));
    QCOMPARE(lines[0].section(u'\t', 9), QStringLiteral("W3LPL\\u001B]0;owned\\u0007 via spots.txt"));
    // The call is uppercased as a whole, so the m inside the escape comes out as M.
    QCOMPARE(lines[1].section(u'\t', 1, 1), QStringLiteral("N2AB/\\u001B[5;31M"));
    QCOMPARE(lines[1].section(u'\t', 9), QStringLiteral("N1MM\\u202E via spots.txt"));
    // Nothing the tool wrote, to either stream, may be a control or format character other than
    // newline and tab; a failure shows the character in hex.
    for (const QChar c : run.out + run.err)
        QVERIFY2(c == u'\n' || c == u'\t' || !(c.category() == QChar::Other_Control || c.category() == QChar::Other_Format),
                 qPrintable(QString::number(c.unicode(), 16)));
}

void TestWatchCli::aFloodDoesNotHoldTheEnd()
{
#ifndef Q_OS_UNIX
    QSKIP("the flood is sent through the POSIX socket calls");
#else
    // --seconds 1 ends the watch while decodes still pour in.
    TempDataFolder folder;
    makeRoster();
    const quint16 port = freeUdpPort();
    QVERIFY(port);
    QProcess process;
    // --no-highlight keeps the tool from sending anything back to the flooding sender.
    startUdpWatch(process, folder, port, {QStringLiteral("--seconds"), QStringLiteral("1"), QStringLiteral("--no-highlight")});
    QVERIFY(process.waitForStarted());
    // A CQ from a member; the same datagram is sent over and over.
    const QByteArray datagram = WsjtxDecodeDatagram(3, QStringLiteral("WSJT-X"), true, 0, -5, 1500, QStringLiteral("~"),
                                                    QStringLiteral("CQ K1ABC FN42"));
    // The flood starts before the wait, so decodes are still arriving when the one second runs
    // out.
    UdpFlood flood(port, datagram, 30000);
    const bool finished = process.waitForFinished(40000);
    // Read right after the wait, to tell a tool that ended on its own time from one that ended
    // only once the flood stopped.
    const bool duringFlood = flood.flooding();
    flood.stop();
    QVERIFY(finished);
    QVERIFY2(duringFlood, "the watch ended only when the flood did");
    const QString err = platformText(process.readAllStandardError());
    // The summary line shows the tool reached its normal end.
    QVERIFY2(err.contains(QStringLiteral(" members heard\n")), qPrintable(err));
#endif
}

void TestWatchCli::aClusterFloodStaysInBoundedMemory()
{
#ifndef Q_OS_LINUX
    QSKIP("peak memory is read from /proc");
#else
    // A cluster that sends spots as fast as it can: what the tool holds
    // stays bounded however fast they come.
    TempDataFolder folder;
    makeRoster();
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QByteArray block;
    // About 1 MiB of one spot line of a non-member, repeated.
    while (block.size() < (1 << 20))
        block += "DX de W3LPL:     14025.0  N0NE         CQ up 2                        1234Z\r\n";
    qint64 sent = 0;
    // 400 MiB in all.
    constexpr qint64 kTotal = 400LL << 20;
    QTcpSocket *client = nullptr;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        client = server.nextPendingConnection();
        client->write("login: ");
        // After each write completes, one more block is queued while under 8 MiB wait to be
        // written, so the server sends as fast as the tool reads without its own buffer growing.
        connect(client, &QTcpSocket::bytesWritten, client, [&](qint64 n) {
            sent += n;
            if (sent < kTotal && client->bytesToWrite() < (8 << 20))
                client->write(block);
        });
        // The login arriving starts the stream with eight blocks; bytesWritten keeps it going from
        // there.
        connect(client, &QTcpSocket::readyRead, client, [&] {
            client->readAll();
            for (int i = 0; i < 8; ++i)
                client->write(block);
        });
    });
    QProcess process;
    process.start(QStringLiteral(ZELMAR_CLI),
                  {QStringLiteral("--data-dir"), folder.folder(), QStringLiteral("watch"), QStringLiteral("--cluster"),
                   QStringLiteral("127.0.0.1:%1").arg(server.serverPort()), QStringLiteral("--login"),
                   QStringLiteral("W1AW"), QStringLiteral("--seconds"), QStringLiteral("600")});
    QVERIFY(process.waitForStarted());
    const QString status = QStringLiteral("/proc/%1/status").arg(process.processId());
    qint64 peakKb = 0;
    // VmHWM is the process's peak resident memory in kB; the first number after the colon is kept.
    const auto readPeak = [&] {
        QFile file(status);
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (line.startsWith("VmHWM:"))
                    peakKb = line.mid(6).trimmed().split(' ').first().toLongLong();
    };
    QDeadlineTimer deadline(90000);
    // Runs until all is sent, the tool exits or 90 s pass, reading the peak as it goes.
    while (sent < kTotal && process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QTest::qWait(20);
        readPeak();
    }
    // Half a second more for the last data to be read, then a last reading.
    QTest::qWait(500);
    readPeak();
    // --seconds 600 would run far longer than the test, so the tool is stopped here.
    process.terminate();
    QVERIFY(process.waitForFinished(20000));
    // At least 64 MiB must have gone through for the peak to mean anything; the peak must then
    // stay under 64 MiB, given as 64 * 1024 kB.
    QVERIFY2(sent >= (64 << 20), qPrintable(QStringLiteral("only %1 MB sent").arg(sent >> 20)));
    QVERIFY2(peakKb > 0 && peakKb < 64 * 1024, qPrintable(QStringLiteral("peak %1 kB after %2 MB").arg(peakKb).arg(sent >> 20)));
#endif
}

// Ended from outside (a script's time-out, the Task Manager), the watch is
// over: nothing of it goes on listening and writing, though on Windows the
// command runs in a helper process of its own.
void TestWatchCli::endedFromOutsideNothingRunsOn()
{
    TempDataFolder folder;
    makeRoster();
    const quint16 port = freeUdpPort();
    QVERIFY(port);
    const QString errors = folder.root() + QStringLiteral("/errors.txt");
    QProcess process;
    // Standard error goes to a file, so it can still be read after the kill and any later write
    // would show.
    process.setStandardErrorFile(errors);
    startUdpWatch(process, folder, port, {QStringLiteral("--seconds"), QStringLiteral("2")});
    const QString listening = QStringLiteral("zelmar: listening on 127.0.0.1:%1\n").arg(port);
    // The tool is killed only once the file holds exactly the listening line.
    QVERIFY(waitFor([&] { return platformText(readFile(errors)) == listening; }));
    process.kill();
    QVERIFY(process.waitForFinished(10000));
    // Past the watch's own end, which would have said what it heard.
    QTest::qWait(4000);
    // Unchanged: nothing, the summary included, was written after the kill, though the two seconds
    // given have passed.
    QCOMPARE(platformText(readFile(errors)), listening);
}

// Runs the tests with a QCoreApplication, as they need no widgets.
QTEST_GUILESS_MAIN(TestWatchCli)
#include "tst_watch_cli.moc"
