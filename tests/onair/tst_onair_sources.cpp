// The sources of members on the air, over real sockets on 127.0.0.1: a fake
// decoding program that sends datagrams and receives the highlights, and a
// cluster that prompts for the call, sends spots, drops and comes back.
#include "UdpFlood.h"
#include "roster/MemberRoster.h"
#include "onair/ClusterClient.h"
#include "onair/HitFilter.h"
#include "onair/OnAirWatcher.h"
#include "onair/SpotFileReader.h"
#include "onair/SpotLine.h"
#include "onair/UdpListener.h"
#include "onair/WsjtxMessages.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <atomic>
#include <random>
#include <thread>

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

class TestOnAirSources : public QObject
{
    Q_OBJECT

private slots:
    void repeats_data();
    void repeats();
    void decodesFromAProgram_data();
    void decodesFromAProgram();
    void repeatFilterIsBounded();
    void highlightsStayBounded();
    void highlightsOnlyToAProgramThatIsThere();
    void stoppedProgramsAreShown();
    void aFloodLeavesTheEventLoopFree();
    void multicastTakesOnlyItsGroup();
    void clusterLogsInAndReconnects();
    void clusterPausesGrowAndReset();
    void aSilentClusterIsConnectedAgain();
    void clusterBehindAStockTelnetd();
    void spotsAreDatedByTheClockOfTheirBatch();
    void aBigFileGivesWhatReadingLineByLineGives();
    void failedGroupJoinSaysWhy();
};

namespace {

std::shared_ptr<const MemberRoster> testRoster(int extra = 0)
{
    std::vector<MemberRoster::Entry> members{
        {3, "K1ABC", "PAT", "1"}, {7, "W1XYZ", "DOC", "2"}, {9, "KH7Z", "ISLAND", "1"}};
    for (int i = 0; i < extra; ++i)
        members.push_back({1000 + i, "N" + std::to_string(i % 10) + "A" + std::string(1, char('A' + i / 260 % 26))
                                         + std::string(1, char('A' + i / 10 % 26)),
                           "EXTRA", "1"});
    return MemberRoster::fromMembers(std::move(members));
}

// A decoding program: sends from its own port to the listener and reads
// what comes back.
struct FakeProgram
{
    QUdpSocket socket;
    quint16 to;
    quint32 schema;
    QString id;

    FakeProgram(quint16 listenerPort, quint32 schema_, const QString &id_) : to(listenerPort), schema(schema_), id(id_)
    {
        QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
    }
    void send(const QByteArray &datagram) { socket.writeDatagram(datagram, QHostAddress::LocalHost, to); }
    void decode(const QString &message, bool isNew = true)
    {
        send(WsjtxDecodeDatagram(schema, id, isNew, 3600000, -9, 1500, QStringLiteral("~"), message));
    }
    // The highlights received so far: "CALL on" or "CALL off", checked for
    // this program's id and schema and the colours.
    QStringList received(const WsjtxColor &background, const WsjtxColor &foreground)
    {
        QStringList got;
        while (socket.hasPendingDatagrams()) {
            QByteArray bytes(int(socket.pendingDatagramSize()), '\0');
            socket.readDatagram(bytes.data(), bytes.size());
            const std::optional<WsjtxMessage> m = ReadWsjtxDatagram(bytes);
            if (!m || m->type != WsjtxMessage::HighlightCallsign || m->id != id || m->schema != schema) {
                got << QStringLiteral("unexpected datagram");
                continue;
            }
            const bool on = m->background.valid;
            if (on ? !(m->background == background && m->foreground == foreground) : m->foreground.valid)
                got << QStringLiteral("wrong colours");
            got << m->callsign + (on ? " on" : " off");
        }
        return got;
    }
};

[[maybe_unused]] void writeScript(const QString &path, const char *text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// Waits until cond holds or 5 s pass, with the event loop running.
template <typename F>
bool waitFor(F cond)
{
    QDeadlineTimer deadline(5000);
    while (!cond() && !deadline.hasExpired())
        QTest::qWait(10);
    return cond();
}

QString describe(const OnAirHit &h)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
        .arg(h.call)
        .arg(h.zelmar)
        .arg(h.band, h.mode)
        .arg(h.khz, 0, 'f', 3)
        .arg(h.hasSnr ? QString::number(h.snr) : QStringLiteral("-"), h.source, h.repeat ? "repeat" : "new");
}

} // namespace

void TestOnAirSources::repeats_data()
{
    QTest::addColumn<qint64>("repeatMs");
    QTest::addColumn<QString>("hits"); // "member band mode minute", ...
    QTest::addColumn<QString>("repeats");

    QTest::newRow("once per 10 minutes") << qint64(600000) << "3 20m FT8 0,3 20m FT8 5,3 20m FT8 9,3 20m FT8 10,3 20m FT8 12"
                                         << "new repeat repeat new repeat";
    QTest::newRow("band and mode apart") << qint64(600000) << "3 20m FT8 0,3 40m FT8 1,3 20m CW 2,3 20m ft8 3,7 20m FT8 3"
                                         << "new new new repeat new";
    QTest::newRow("out of order replay") << qint64(600000) << "3 20m CW 30,3 20m CW 25,3 20m CW 19" << "new repeat new";
    QTest::newRow("every hit") << qint64(0) << "3 20m FT8 0,3 20m FT8 0" << "new new";
}

void TestOnAirSources::repeats()
{
    QFETCH(qint64, repeatMs);
    QFETCH(QString, hits);
    QFETCH(QString, repeats);
    HitFilter filter(repeatMs);
    QStringList got;
    for (const QString &hit : hits.split(u',')) {
        const QStringList f = hit.split(u' ');
        got << (filter.isRepeat(f[0].toLongLong(), f[1], f[2], f[3].toLongLong() * 60000) ? "repeat" : "new");
    }
    QCOMPARE(got.join(u' '), repeats);
}

void TestOnAirSources::decodesFromAProgram_data()
{
    QTest::addColumn<quint32>("schema");
    QTest::newRow("schema 2") << 2u;
    QTest::newRow("schema 3") << 3u;
}

void TestOnAirSources::decodesFromAProgram()
{
    QFETCH(quint32, schema);
    QList<OnAirHit> hits;
    OnAirWatcher watcher;
    watcher.setRoster(testRoster());
    const WsjtxColor back = WsjtxColor::rgb(255, 200, 0), fore = WsjtxColor::rgb(0, 0, 139);
    watcher.setHighlight(true, back, fore);
    QString error;
    QVERIFY2(watcher.startUdp(QHostAddress::LocalHost, 0, QHostAddress(), &error), qPrintable(error));
    connect(&watcher, &OnAirWatcher::hitsArrived, this, [&](const QList<OnAirHit> &batch) { hits += batch; });

    FakeProgram program(watcher.udp()->port(), schema, QStringLiteral("WSJT-X - IC7300"));
    program.send(WsjtxHeartbeatDatagram(schema, program.id, QStringLiteral("2.7.0")));
    program.send(WsjtxStatusDatagram(schema, program.id, 14074000, QStringLiteral("FT8"), QStringLiteral("W1AW")));
    program.decode(QStringLiteral("CQ DX K1ABC/P FN42"));
    program.decode(QStringLiteral("W1AW N0NE -10"));           // not a member
    program.decode(QStringLiteral("K1ABC W1XYZ R-12"));        // a silent key: listed, never highlighted
    program.decode(QStringLiteral("CQ K1ABC FN42"), false);    // a replay: counted, not heard
    program.send("garbage");
    program.send(WsjtxDecodeDatagram(schema, program.id, true, 0, 0, 0, "~", "CQ KH7Z BL11").left(40)); // cut short
    program.send(WsjtxIdOnlyDatagram(schema, WsjtxMessage::Clear, program.id));
    program.send(WsjtxStatusDatagram(schema, program.id, 7074000, QStringLiteral("FT4"), QStringLiteral("W1AW")));
    program.decode(QStringLiteral("W1AW RR73; K2XYZ <KH7Z> -12"));
    QVERIFY(waitFor([&] { return hits.size() >= 3; }));
    QTest::qWait(100);

    QStringList got;
    for (const OnAirHit &h : hits)
        got << describe(h);
    QCOMPARE(got, (QStringList{"K1ABC/P 3 20m FT8 14075.500 -9 WSJT-X - IC7300 new",
                               "W1XYZ 7 20m FT8 14075.500 -9 WSJT-X - IC7300 new",
                               "KH7Z 9 40m FT4 7075.500 -9 WSJT-X - IC7300 new"}));
    QCOMPARE(watcher.decodes(), 5);
    QCOMPARE(watcher.membersHeard(), 3);
    QVERIFY(watcher.stateText(OnAirWatcher::Udp).startsWith(QStringLiteral("listening on 127.0.0.1:")));
    QVERIFY(watcher.stateText(OnAirWatcher::Udp).endsWith(QStringLiteral(", 5 decodes in the last 15 minutes")));

    QVERIFY(waitFor([&] { return program.socket.hasPendingDatagrams(); }));
    QTest::qWait(100);
    QCOMPARE(program.received(back, fore), (QStringList{"K1ABC/P on", "KH7Z on"}));
    // Stopping takes every highlight back.
    watcher.stop();
    QVERIFY(waitFor([&] { return program.socket.hasPendingDatagrams(); }));
    QTest::qWait(100);
    QCOMPARE(program.received(back, fore), (QStringList{"K1ABC/P off", "KH7Z off"}));
}

void TestOnAirSources::repeatFilterIsBounded()
{
    // Four keys at most: the least recently shown goes first.
    HitFilter filter(600000, 4);
    QStringList got;
    const auto hit = [&](qint64 member, const char *mode, qint64 minute) {
        got << (filter.isRepeat(member, QStringLiteral("20m"), QString::fromLatin1(mode), minute * 60000) ? "r" : "n");
    };
    for (qint64 member = 1; member <= 4; ++member)
        hit(member, "FT8", 0);
    hit(1, "FT8", 1); // a repeat keeps its place
    hit(5, "FT8", 2); // member 1 goes
    hit(1, "FT8", 3);
    hit(5, "FT8", 3);
    QCOMPARE(got.join(QString()), QStringLiteral("nnnnrnnr"));
    QCOMPARE(filter.size(), 4);

    // Made-up modes are one mode, "other": they cannot grow what is kept.
    HitFilter modes(600000);
    for (int i = 0; i < 1000; ++i)
        modes.isRepeat(3, QStringLiteral("20m"), QStringLiteral("MODE%1").arg(i), 0);
    QCOMPARE(modes.size(), 1);
    QCOMPARE(OnAirMode(u"ft8"), QStringLiteral("FT8"));
    QCOMPARE(OnAirMode(u"MSK144"), QStringLiteral("MSK144"));
    QCOMPARE(OnAirMode(QString(30000, u'F')), QStringLiteral("other"));
    QCOMPARE(OnAirMode(u"\x1b[2J"), QStringLiteral("other"));
    QCOMPARE(OnAirMode(u""), QString());
}

void TestOnAirSources::highlightsStayBounded()
{
    UdpListener listener;
    listener.setRoster(testRoster(150));
    listener.setTiming(15000, 1); // no budget in the way here
    const WsjtxColor back = WsjtxColor::rgb(255, 255, 0), fore = WsjtxColor::rgb(0, 0, 0);
    listener.setHighlight(true, back, fore);
    QString error;
    QVERIFY2(listener.listen(QHostAddress::LocalHost, 0, QHostAddress(), &error), qPrintable(error));
    FakeProgram program(listener.port(), 3, QStringLiteral("JTDX"));
    program.send(WsjtxHeartbeatDatagram(3, program.id, QStringLiteral("2.2.159")));
    QStringList calls;
    for (int i = 0; i < 105; ++i)
        calls << QStringLiteral("N%1A%2%3").arg(i % 10).arg(QChar(u'A' + i / 260 % 26)).arg(QChar(u'A' + i / 10 % 26));
    QStringList received;
    // Paced, so that no datagram is lost on the way: one datagram a decode.
    for (int i = 0; i < calls.size(); ++i) {
        program.decode(QStringLiteral("CQ %1 FN42").arg(calls[i]));
        if (i == 3)
            program.decode(QStringLiteral("W1AW %1 73").arg(calls[0])); // heard again: nothing sent
        QVERIFY(waitFor([&] {
            received += program.received(back, fore);
            return received.size() >= i + 1;
        }));
    }
    QTest::qWait(50);
    received += program.received(back, fore);
    QCOMPARE(received.size(), 105);
    QCOMPARE(received[99], calls[99] + " on");
    // Past 100, a new member's decode makes room (the oldest first:
    // calls[0] was heard again after calls[3]) and is highlighted at its
    // next; the member after it takes the room.
    QCOMPARE(received.mid(100), (QStringList{calls[1] + " off", calls[101] + " on", calls[2] + " off",
                                             calls[103] + " on", calls[3] + " off"}));
    program.decode(QStringLiteral("CQ %1 FN42").arg(calls[100]));
    QVERIFY(waitFor([&] {
        received += program.received(back, fore);
        return received.size() >= 106;
    }));
    QCOMPARE(received.last(), calls[100] + " on");
    QCOMPARE(listener.highlighted(QStringLiteral("JTDX")).size(), UdpListener::kMaxHighlights);
    QCOMPARE(listener.highlighted(QStringLiteral("JTDX")).first(), calls[0]);
    // Switched off: all taken back.
    listener.setHighlight(false, back, fore);
    QVERIFY(waitFor([&] {
        received += program.received(back, fore);
        return received.size() >= 206;
    }));
    QCOMPARE(received.filter(QStringLiteral(" off")).size(), 103);
    QVERIFY(listener.highlighted(QStringLiteral("JTDX")).isEmpty());
}

void TestOnAirSources::highlightsOnlyToAProgramThatIsThere()
{
    UdpListener listener;
    listener.setRoster(testRoster(150));
    listener.setTiming(15000, 600000);
    const WsjtxColor back = WsjtxColor::rgb(255, 255, 0), fore = WsjtxColor::rgb(0, 0, 0);
    listener.setHighlight(true, back, fore);
    QString error;
    QVERIFY2(listener.listen(QHostAddress::LocalHost, 0, QHostAddress(), &error), qPrintable(error));
    int hits = 0;
    connect(&listener, &UdpListener::hit, this, [&] { ++hits; });

    // Decodes from an address that never said it is there: listed, nothing sent back.
    FakeProgram program(listener.port(), 3, QStringLiteral("WSJT-X"));
    program.decode(QStringLiteral("CQ K1ABC FN42"));
    QVERIFY(waitFor([&] { return hits == 1; }));
    QTest::qWait(100);
    QCOMPARE(program.received(back, fore), QStringList());

    // There now: highlights, but no more than the budget of a period.
    program.send(WsjtxHeartbeatDatagram(3, program.id, QStringLiteral("2.7.0")));
    for (int i = 0; i < 60; ++i) {
        program.decode(QStringLiteral("CQ N%1A%2%3 FN42").arg(i % 10).arg(QChar(u'A')).arg(QChar(u'A' + i / 10 % 26)));
        QVERIFY(waitFor([&] { return hits == 2 + i; }));
    }
    QTest::qWait(100);
    QCOMPARE(program.received(back, fore).size(), UdpListener::kHighlightsPerPeriod);

    // The same id from another port is another program, not there: a
    // forged sender gets nothing, and the real one nothing more.
    FakeProgram forger(listener.port(), 3, QStringLiteral("WSJT-X"));
    for (int i = 0; i < 5; ++i)
        forger.decode(QStringLiteral("CQ N%1AAG FN42").arg(i)); // members not yet highlighted
    QVERIFY(waitFor([&] { return hits == 61 + 5; }));
    QTest::qWait(100);
    QCOMPARE(forger.received(back, fore), QStringList());
    QCOMPARE(program.received(back, fore), QStringList());
}

void TestOnAirSources::stoppedProgramsAreShown()
{
    UdpListener listener;
    listener.setRoster(testRoster());
    listener.setTiming(150, 15000); // silent for 450 ms: stopped
    QString error;
    QVERIFY2(listener.listen(QHostAddress::LocalHost, 0, QHostAddress(), &error), qPrintable(error));
    QStringList stopped;
    connect(&listener, &UdpListener::programStopped, this, [&](const QString &text) { stopped << text; });

    FakeProgram wsjtx(listener.port(), 3, QStringLiteral("WSJT-X - IC7300"));
    wsjtx.send(WsjtxHeartbeatDatagram(3, wsjtx.id, QStringLiteral("2.7.0")));
    wsjtx.decode(QStringLiteral("CQ K1ABC FN42"));
    QVERIFY(waitFor([&] { return listener.highlighted(wsjtx.id).size() == 1; }));
    const QString heard = QDateTime::currentDateTimeUtc().toString(QStringLiteral("HH:mm"));
    QVERIFY(waitFor([&] { return !stopped.isEmpty(); }));
    QCOMPARE(stopped, QStringList{QStringLiteral("WSJT-X - IC7300 stopped at %1").arg(heard)});
    QVERIFY2(listener.stateText().endsWith(QStringLiteral(" decodes in the last 15 minutes; WSJT-X - IC7300 stopped at %1").arg(heard)),
             qPrintable(listener.stateText()));
    QVERIFY(listener.highlighted(wsjtx.id).isEmpty());

    // Close says so at once; an id is shown, never obeyed.
    FakeProgram jtdx(listener.port(), 2, QStringLiteral("JTDX\x1b]0;owned\x07"));
    jtdx.send(WsjtxHeartbeatDatagram(2, jtdx.id, QStringLiteral("2.2")));
    jtdx.send(WsjtxIdOnlyDatagram(2, WsjtxMessage::Close, jtdx.id));
    QVERIFY(waitFor([&] { return stopped.size() == 2; }));
    QVERIFY2(stopped.last().startsWith(QStringLiteral("JTDX\\u001B]0;owned\\u0007 stopped at ")), qPrintable(stopped.last()));

    // Back again: no longer stopped.
    wsjtx.send(WsjtxHeartbeatDatagram(3, wsjtx.id, QStringLiteral("2.7.0")));
    QVERIFY(waitFor([&] { return !listener.stateText().contains(QStringLiteral("IC7300 stopped")); }));
}

void TestOnAirSources::aFloodLeavesTheEventLoopFree()
{
#ifndef Q_OS_UNIX
    QSKIP("the flood is sent through the POSIX socket calls");
#else
    UdpListener listener;
    listener.setRoster(testRoster());
    listener.setHighlight(false, {}, {});
    QString error;
    QVERIFY2(listener.listen(QHostAddress::LocalHost, 0, QHostAddress(), &error), qPrintable(error));
    // A member's decode, the most work a datagram can make, sent as fast
    // as a thread can for at most 20 s.
    const QByteArray datagram = WsjtxDecodeDatagram(3, QStringLiteral("WSJT-X"), true, 0, -5, 1500, QStringLiteral("~"),
                                                    QStringLiteral("CQ K1ABC FN42"));
    UdpFlood flood(listener.port(), datagram, 20000);
    // A timer still fires while the flood lasts.
    bool firedDuringFlood = false, fired = false;
    QTimer::singleShot(300, this, [&] {
        firedDuringFlood = flood.flooding();
        fired = true;
    });
    QDeadlineTimer deadline(30000);
    while (!fired && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    flood.stop();
    QVERIFY(fired);
    QVERIFY(firedDuringFlood);
    QVERIFY(listener.decodes() > 0);
#endif
}

void TestOnAirSources::multicastTakesOnlyItsGroup()
{
#ifdef Q_OS_WIN
    QSKIP("Windows binds no multicast address");
#else
    UdpListener listener;
    listener.setRoster(testRoster());
    QString error;
    const QHostAddress group(QStringLiteral("239.255.77.91"));
    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress::AnyIPv4, 0));
    const quint16 port = probe.localPort();
    probe.close();
    if (!listener.listen(QHostAddress(), port, group, &error))
        QSKIP(qPrintable(QStringLiteral("no multicast here: %1").arg(error)));
    int hits = 0;
    connect(&listener, &UdpListener::hit, this, [&] { ++hits; });
    // Sent to the port at the host's own address: not the group's, not taken.
    QUdpSocket sender;
    const QByteArray cq = WsjtxDecodeDatagram(3, QStringLiteral("WSJT-X"), true, 0, -5, 1500, QStringLiteral("~"),
                                              QStringLiteral("CQ K1ABC FN42"));
    sender.writeDatagram(cq, QHostAddress::LocalHost, port);
    QTest::qWait(300);
    QCOMPARE(listener.decodes(), 0);
    // Sent to the group: taken, where the network loops multicast back.
    sender.setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
    sender.writeDatagram(cq, group, port);
    if (!waitFor([&] { return hits == 1; }))
        QSKIP("multicast is not looped back here");
    QCOMPARE(listener.decodes(), 1);
#endif
}

namespace {

// A cluster on 127.0.0.1: prompts for the call without a line end, wants
// the login, then sends what the test gives it.
struct FakeCluster
{
    QTcpServer server;
    QList<QTcpSocket *> clients;
    QByteArrayList logins; // each up to its line end
    QByteArray reading;

    FakeCluster()
    {
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *client = server.nextPendingConnection()) {
                clients << client;
                client->write("\xFF\xFB\x01Welcome to the test cluster\r\nPlease enter your call: ");
                QObject::connect(client, &QTcpSocket::readyRead, [this, client] {
                    reading += client->readAll();
                    if (reading.endsWith("\r\n"))
                        logins << std::exchange(reading, {});
                });
            }
        });
    }
    QTcpSocket *last() { return clients.isEmpty() ? nullptr : clients.last(); }
};

} // namespace

void TestOnAirSources::clusterLogsInAndReconnects()
{
    FakeCluster cluster;
    // Declared before the watcher, which still reports while it is destroyed.
    QList<OnAirHit> hits;
    QStringList states;
    OnAirWatcher watcher;
    watcher.setRoster(testRoster());
    watcher.cluster()->setReconnectTiming(100, 400, 60000);
    connect(&watcher, &OnAirWatcher::hitsArrived, this, [&](const QList<OnAirHit> &batch) { hits += batch; });
    connect(&watcher, &OnAirWatcher::stateChanged, this, [&] {
        const QString s = watcher.stateText(OnAirWatcher::Cluster);
        if (states.isEmpty() || states.last() != s)
            states << s;
    });
    watcher.startCluster(QStringLiteral("127.0.0.1"), cluster.server.serverPort(), QStringLiteral("W1AW"));
    QVERIFY(waitFor([&] { return cluster.logins.size() == 1; }));
    // Its WILL ECHO refused, then the call.
    QCOMPARE(cluster.logins.first(), QByteArray("\xFF\xFE\x01W1AW\r\n"));

    cluster.last()->write("DX de W3LPL:     14025.0  K1ABC/P      CQ up 2                        1234Z\r\n"
                          "WWV de W0MU <18>:   SFI=152, A=4, K=1\r\n"
                          "DX de KM3T-#:    7025.10  w1xyz          CW    24 dB  22 WPM  CQ      0123Z\r\n"
                          "DX de N1MM:   14200.0  N0NE   59 in MA   1235Z\r\n"
                          "DX de W3LPL: 14025.0 " + QByteArray(2000, 'x') + " 1236Z\r\n"
                          "DX de DL1ABC:   144300.0  KH7Z     JO60 es         1750Z JO40\r\n");
    const bool three = waitFor([&] { return hits.size() == 3; });
    QVERIFY2(three, qPrintable(QStringLiteral("%1 hits, %2 spots, %3").arg(hits.size()).arg(watcher.spots()).arg(states.join(" | "))));
    QStringList got;
    for (const OnAirHit &h : hits)
        got << describe(h).replace(QString::number(cluster.server.serverPort()), QStringLiteral("PORT"));
    QCOMPARE(got, (QStringList{"K1ABC/P 3 20m  14025.000 - W3LPL via 127.0.0.1:PORT new",
                               "W1XYZ 7 40m CW 7025.100 24 KM3T-# via 127.0.0.1:PORT new",
                               "KH7Z 9 2m  144300.000 - DL1ABC via 127.0.0.1:PORT new"}));
    QCOMPARE(watcher.spots(), 4); // the long line is dropped

    // The cluster drops the line; the client comes back and logs in again.
    cluster.last()->disconnectFromHost();
    QVERIFY(waitFor([&] { return cluster.logins.size() == 2; }));
    cluster.last()->write("DX de W3LPL: 14025.0 K1ABC 1240Z\r\n");
    QVERIFY(waitFor([&] { return hits.size() == 4; }));
    QVERIFY(hits.last().repeat);
    const QString where = QStringLiteral("127.0.0.1:%1").arg(cluster.server.serverPort());
    QCOMPARE(states, (QStringList{"connecting to " + where, "connected to " + where, "connection lost, next try in 1 s",
                                  "connecting to " + where, "connected to " + where}));
}

void TestOnAirSources::clusterPausesGrowAndReset()
{
    // Nobody listens at first: every try fails and the pause doubles up to its cap.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    QStringList states;
    ClusterClient client;
    client.setReconnectTiming(50, 200, 300);
    connect(&client, &ClusterClient::stateChanged, this, [&] { states << client.stateText(); });
    QElapsedTimer clock;
    clock.start();
    client.start(QStringLiteral("127.0.0.1"), port, QStringLiteral("W1AW"));
    QVERIFY(waitFor([&] { return states.filter(QStringLiteral("cannot connect")).size() >= 4; }));
    // 50 + 100 + 200 ms at least between the four failures.
    QVERIFY(clock.elapsed() >= 350);
    QCOMPARE(client.nextPauseMs(), 200);
    QVERIFY(states.last().startsWith(QStringLiteral("cannot connect to 127.0.0.1:%1 (").arg(port)));
    QVERIFY(states.last().endsWith(QStringLiteral("), next try in 1 s")));

    // The cluster comes up: after a connection that held past the good time,
    // a drop starts the pauses over.
    FakeCluster cluster;
    client.stop();
    client.start(QStringLiteral("127.0.0.1"), cluster.server.serverPort(), QStringLiteral("W1AW"));
    QVERIFY(waitFor([&] { return cluster.logins.size() == 1; }));
    cluster.last()->disconnectFromHost();
    QVERIFY(waitFor([&] { return cluster.logins.size() == 2; }));
    QCOMPARE(client.nextPauseMs(), 100); // a short connection: the pause grew
    QTest::qWait(350);
    cluster.last()->disconnectFromHost();
    QVERIFY(waitFor([&] { return cluster.logins.size() == 3; }));
    QCOMPARE(client.nextPauseMs(), 100); // held long enough: started over at 50, next 100
}

void TestOnAirSources::aSilentClusterIsConnectedAgain()
{
    // Logged in, then nothing: a connection that died without a word.
    FakeCluster cluster;
    QStringList states;
    ClusterClient client;
    client.setReconnectTiming(100, 400, 60000);
    client.setIdleTimeout(300);
    connect(&client, &ClusterClient::stateChanged, this, [&] { states << client.stateText(); });
    client.start(QStringLiteral("127.0.0.1"), cluster.server.serverPort(), QStringLiteral("W1AW"));
    QVERIFY(waitFor([&] { return cluster.logins.size() == 1; }));
    QVERIFY(waitFor([&] { return cluster.logins.size() == 2; }));
    QVERIFY2(states.contains(QStringLiteral("nothing received for 1 s, next try in 1 s")), qPrintable(states.join(" | ")));
    // Lines that keep coming keep it.
    for (int i = 0; i < 6; ++i) {
        cluster.last()->write("WWV de W0MU <18>:   SFI=152, A=4, K=1\r\n");
        QTest::qWait(100);
    }
    QCOMPARE(cluster.logins.size(), 2);
}

void TestOnAirSources::clusterBehindAStockTelnetd()
{
#ifndef Q_OS_UNIX
    QSKIP("telnetd is a Unix server");
#else
    QString telnetd;
    for (const char *path : {"/usr/sbin/telnetd", "/usr/sbin/in.telnetd", "/usr/sbin/inetutils-telnetd"})
        if (QFileInfo(QString::fromLatin1(path)).isExecutable())
            telnetd = QString::fromLatin1(path);
    if (telnetd.isEmpty())
        QSKIP("no telnetd here (Debian package inetutils-telnetd)");
    // The session behind telnetd: a cluster's prompt, then a spot once the
    // call is read.
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("node.sh"));
    writeScript(script, "#!/bin/sh\nprintf 'Please enter your call: '\nread call\n"
                        "printf 'Hello %s\\nDX de W3LPL:  14025.0  K1ABC  CQ  1234Z\\n' \"$call\"\nsleep 30\n");
    // Started as inetd starts it: the connection is its standard input and
    // output, and this process keeps no reading end of it.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0 && ::listen(listener, 4) == 0
            && ::getsockname(listener, reinterpret_cast<sockaddr *>(&at), &length) == 0);
    QList<QProcess *> daemons;
    QSocketNotifier incoming(listener, QSocketNotifier::Read);
    connect(&incoming, &QSocketNotifier::activated, this, [&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            return;
        auto *daemon = new QProcess(this);
        daemon->setChildProcessModifier([fd] {
            ::dup2(fd, 0);
            ::dup2(fd, 1);
        });
        daemon->start(telnetd, {QStringLiteral("-E"), script});
        daemon->waitForStarted();
        ::close(fd);
        daemons << daemon;
    });
    QList<OnAirHit> hits;
    OnAirWatcher watcher;
    watcher.setRoster(testRoster());
    connect(&watcher, &OnAirWatcher::hitsArrived, this, [&](const QList<OnAirHit> &batch) { hits += batch; });
    watcher.startCluster(QStringLiteral("127.0.0.1"), ntohs(at.sin_port), QStringLiteral("W1AW"));
    const bool heard = waitFor([&] { return !hits.isEmpty(); });
    ::close(listener);
    for (QProcess *daemon : daemons) {
        daemon->kill();
        daemon->waitForFinished();
    }
    QVERIFY2(heard, qPrintable(watcher.stateText(OnAirWatcher::Cluster)));
    QCOMPARE(hits.first().call, QStringLiteral("K1ABC"));
#endif
}

void TestOnAirSources::spotsAreDatedByTheClockOfTheirBatch()
{
    // A live stream read for hours: the clock moves on between reads. A
    // file of more than one read stands for it, and a clock that is two
    // hours later at every read after the first.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("spots.txt"));
    const qint64 start = QDateTime(QDate(2026, 12, 13), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();
    QByteArray text = "DX de W3LPL: 14025.0 K1ABC CQ 1005Z\n";
    while (text.size() < (3 << 20))
        text += "To ALL de W3LPL: contest this weekend, 73 and good luck to all of you out there\n";
    // Read after the first megabyte: 11:30 is more than an hour after 10:00,
    // not after the clock of the later reads.
    text += "DX de W3LPL: 14025.0 W1XYZ CQ 1130Z\nDX de W3LPL: 7025.0 KH7Z CQ\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    std::atomic<int> reads = 0;
    SpotFileReader reader;
    reader.setClock([&] { return start + (reads++ == 0 ? 0 : 2 * 3600000LL); });
    QList<OnAirHit> hits;
    bool done = false;
    connect(&reader, &SpotFileReader::hits, this, [&](const QList<OnAirHit> &batch) { hits += batch; });
    connect(&reader, &SpotFileReader::finished, this, [&] { done = true; });
    QString error;
    QVERIFY2(reader.start(path, testRoster(), &error), qPrintable(error));
    QVERIFY(waitFor([&] { return done; }));
    QStringList got;
    for (const OnAirHit &h : hits)
        got << h.call + ' ' + QDateTime::fromMSecsSinceEpoch(h.utcMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    QCOMPARE(got, (QStringList{"K1ABC 2026-12-13 10:05", "W1XYZ 2026-12-13 11:30", "KH7Z 2026-12-13 12:00"}));
}

void TestOnAirSources::aBigFileGivesWhatReadingLineByLineGives()
{
    // Big reads are halved between two threads and their calls looked up
    // in batches: the members found must be those, and in the order, that
    // reading the lines one by one finds, whatever read or half a line
    // falls in. Portable and lower-case calls, lines over the limit, CR-LF
    // and a last line without its line feed among them.
    const auto roster = testRoster(3000);
    std::mt19937 random(29);
    const char *const spotters[] = {"W3LPL", "KM3T-#", "DL1ABC"};
    QByteArray text;
    while (text.size() < (6 << 20)) {
        const unsigned kind = random() % 100;
        QByteArray call;
        if (kind < 8) {
            // One of the extra members, as testRoster names them; now and then in lower case.
            const unsigned i = random() % 3000;
            call = "N" + QByteArray::number(i % 10) + 'A' + char('A' + i / 260 % 26) + char('A' + i / 10 % 26);
            if (kind < 2)
                call = call.toLower();
        } else if (kind < 10)
            call = "VE3/W1XYZ";
        else if (kind < 12)
            call = "KH7Z/P";
        else
            call = "ZZ" + QByteArray::number(random() % 100000) + "X";
        QByteArray line = "DX de " + QByteArray(spotters[random() % 3]) + ":  "
                          + QByteArray::number(7000 + random() % 7000) + ".0  " + call + "  CQ  1005Z";
        if (random() % 50 == 0)
            line += QByteArray(int(kMaxSpotLine), ' '); // over the limit: passed over whole
        if (random() % 40 == 0)
            line = "To ALL de W3LPL: " + call;
        text += line + (random() % 2 ? "\r\n" : "\n");
    }
    text += "DX de W3LPL: 7025.0 KH7Z CQ";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("spots.txt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), text.size());
    }
    QStringList expected;
    qint64 spots = 0;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const std::size_t limit = i + 1 < lines.size() ? kMaxSpotLine + 1 : kMaxSpotLine;
        SpotLine spot;
        if (std::size_t(line.size()) > limit || !ParseSpotLine(std::string_view(line.constData(), std::size_t(line.size())), spot))
            continue;
        ++spots;
        const int index = FindMemberByBaseCall(*roster, spot.call);
        if (index >= 0)
            expected << QString::fromLatin1(spot.call).toUpper() + ' ' + QString::number(roster->member(index).zelmar)
                            + ' ' + QString::number(spot.khz) + ' ' + QString::fromLatin1(spot.spotter);
    }
    QVERIFY(expected.size() > 10000);

    SpotFileReader reader;
    QStringList got;
    bool done = false;
    connect(&reader, &SpotFileReader::hits, this, [&](const QList<OnAirHit> &batch) {
        for (const OnAirHit &h : batch)
            got << h.call + ' ' + QString::number(h.zelmar) + ' ' + QString::number(h.khz) + ' '
                       + h.source.section(QStringLiteral(" via "), 0, 0);
    });
    connect(&reader, &SpotFileReader::finished, this, [&] { done = true; });
    QString error;
    QVERIFY2(reader.start(path, roster, &error), qPrintable(error));
    QVERIFY(waitFor([&] { return done; }));
    QCOMPARE(got.size(), expected.size());
    QCOMPARE(got, expected);
    QCOMPARE(reader.spots(), spots);
}

void TestOnAirSources::failedGroupJoinSaysWhy()
{
    // A group the listener's IPv4 socket cannot join: the reason in words,
    // not the socket's "Unknown error".
    UdpListener listener;
    QString error;
    QVERIFY(!listener.listen(QHostAddress::LocalHost, 0, QHostAddress(QStringLiteral("ff02::1")), &error));
    QVERIFY2(error.startsWith(QLatin1String("cannot listen on ff02::1:0: ")), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1String("Unknown error"), Qt::CaseInsensitive), qPrintable(error));
    QVERIFY2(error.endsWith(QLatin1String("only IPv4 multicast groups can be joined")), qPrintable(error));
    QCOMPARE(listener.port(), quint16(0));
    QCOMPARE(listener.stateText(), QStringLiteral("not listening"));
}

QTEST_GUILESS_MAIN(TestOnAirSources)
#include "tst_onair_sources.moc"
