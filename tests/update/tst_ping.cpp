// The reachability check: one ICMP echo request.
#include "platform/Ping.h"

#include <QtTest>

class TestPing : public QObject
{
    Q_OBJECT

private slots:
    void reachability_data();
    void reachability();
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
    QCOMPARE(PingHost(host, 2000), reachable);
}

QTEST_GUILESS_MAIN(TestPing)
#include "tst_ping.moc"
