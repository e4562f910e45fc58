// The sources of members on the air, over real sockets on 127.0.0.1: a fake
// decoding program that sends datagrams and receives the highlights, and a
// cluster that prompts for the call, sends spots, drops and comes back.
#include "logcheck/MemberRoster.h"
#include "onair/ClusterClient.h"
#include "onair/HitFilter.h"
#include "onair/OnAirWatcher.h"
#include "onair/UdpListener.h"
#include "onair/WsjtxMessages.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

class TestOnAirSources : public QObject
{
    Q_OBJECT

private slots:
    void repeats_data();
    void repeats();
    void decodesFromAProgram_data();
    void decodesFromAProgram();
    void highlightsStayBounded();
    void clusterLogsInAndReconnects();
    void clusterPausesGrowAndReset();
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

void TestOnAirSources::highlightsStayBounded()
{
    UdpListener listener;
    listener.setRoster(testRoster(150));
    const WsjtxColor back = WsjtxColor::rgb(255, 255, 0), fore = WsjtxColor::rgb(0, 0, 0);
    listener.setHighlight(true, back, fore);
    QString error;
    QVERIFY2(listener.listen(QHostAddress::LocalHost, 0, QHostAddress(), &error), qPrintable(error));
    FakeProgram program(listener.port(), 3, QStringLiteral("JTDX"));
    QStringList calls;
    for (int i = 0; i < 105; ++i)
        calls << QStringLiteral("N%1A%2%3").arg(i % 10).arg(QChar(u'A' + i / 260 % 26)).arg(QChar(u'A' + i / 10 % 26));
    QStringList received;
    // Paced, so that no datagram is lost on the way.
    for (int i = 0; i < calls.size(); ++i) {
        program.decode(QStringLiteral("CQ %1 FN42").arg(calls[i]));
        if (i == 3)
            program.decode(QStringLiteral("W1AW %1 73").arg(calls[0])); // heard again: nothing sent
        QVERIFY(waitFor([&] {
            received += program.received(back, fore);
            return received.size() >= (i < 100 ? i + 1 : 100 + 2 * (i - 99));
        }));
    }
    QTest::qWait(50);
    received += program.received(back, fore);
    QCOMPARE(received.size(), 110);
    // The 101st member cancels the oldest: calls[1], since calls[0] was heard again.
    QCOMPARE(received.mid(100, 4), (QStringList{calls[100] + " on", calls[1] + " off", calls[101] + " on", calls[2] + " off"}));
    QCOMPARE(listener.highlighted(QStringLiteral("JTDX")).size(), UdpListener::kMaxHighlights);
    QCOMPARE(listener.highlighted(QStringLiteral("JTDX")).first(), calls[5]);
    // Switched off: all taken back.
    listener.setHighlight(false, back, fore);
    QVERIFY(waitFor([&] {
        received += program.received(back, fore);
        return received.size() >= 210;
    }));
    // The oldest went first: calls[0], heard again after calls[3], went after it.
    QCOMPARE(received.filter(QStringLiteral(" off")).mid(0, 5),
             (QStringList{calls[1] + " off", calls[2] + " off", calls[3] + " off", calls[0] + " off", calls[4] + " off"}));
    QCOMPARE(received.filter(QStringLiteral(" off")).size(), 105);
    QVERIFY(listener.highlighted(QStringLiteral("JTDX")).isEmpty());
}

namespace {

// A cluster on 127.0.0.1: prompts for the call without a line end, wants
// the login, then sends what the test gives it.
struct FakeCluster
{
    QTcpServer server;
    QList<QTcpSocket *> clients;
    QByteArrayList logins;

    FakeCluster()
    {
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *client = server.nextPendingConnection()) {
                clients << client;
                client->write("\xFF\xFB\x01Welcome to the test cluster\r\nPlease enter your call: ");
                QObject::connect(client, &QTcpSocket::readyRead, [this, client] {
                    logins << client->readAll();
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
    QCOMPARE(cluster.logins.first(), QByteArray("W1AW\r\n"));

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
