// The reachability check: one ICMP echo request.
#include "platform/Ping.h"

#include <QElapsedTimer>
#include <QtTest>

class TestPing : public QObject
{
    Q_OBJECT

private slots:
    void reachability_data();
    void reachability();
    void noReplyStillPasses_data();
    void noReplyStillPasses();
};

void TestPing::reachability_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("reachable");
    QTest::newRow("localhost") << "localhost" << true;
    QTest::newRow("address") << "127.0.0.1" << true;
    QTest::newRow("reserved name") << "zelmar-international.invalid" << false;
    QTest::newRow("empty") << "" << false;
}

void TestPing::reachability()
{
    QFETCH(QString, host);
    QFETCH(bool, reachable);
    QCOMPARE(PingHost(host), reachable);
}

void TestPing::noReplyStillPasses_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("reachable");
    // The name resolves and the request goes out, but nothing answers: the
    // check passes without waiting for a reply it would not look at.
    QTest::newRow("no reply") << "localhost" << true << true;
    // The request cannot be sent: the check fails at once.
    QTest::newRow("send refused") << "localhost" << false << false;
}

void TestPing::noReplyStillPasses()
{
    QFETCH(QString, host);
    QFETCH(bool, sent);
    QFETCH(bool, reachable);
    QStringList addresses;
    QByteArray request;
    // Nothing is sent anywhere: the sender only keeps what it was given.
    SetEchoSender([&](const QString &address, const QByteArray &packet) {
        addresses << address;
        request = packet;
        return sent;
    });
    const auto restore = qScopeGuard([] { SetEchoSender({}); });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(PingHost(host), reachable);
    // Far below the designed 5 s wait for a reply (a loaded machine may be slow).
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(addresses, QStringList{QStringLiteral("127.0.0.1")});
    // One echo request (type 8, code 0) with its 32-byte payload.
    QCOMPARE(request.size(), 8 + 32);
    QCOMPARE(int(quint8(request.at(0))), 8);
    QCOMPARE(int(quint8(request.at(1))), 0);
}

QTEST_GUILESS_MAIN(TestPing)
#include "tst_ping.moc"
