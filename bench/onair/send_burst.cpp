// onair_bench_burst PORT COUNT RATE: sends COUNT Decode datagrams to
// 127.0.0.1:PORT from one local socket at RATE a second, after a Status
// message, as a busy decoding program would.
#include "onair/WsjtxMessages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUdpSocket>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: onair_bench_burst PORT COUNT RATE\n");
        return 2;
    }
    const quint16 port = quint16(args.at(1).toUInt());
    const int count = args.at(2).toInt();
    const int rate = args.at(3).toInt();
    QUdpSocket socket;
    const QString id = QStringLiteral("WSJT-X");
    socket.writeDatagram(WsjtxStatusDatagram(3, id, 14074000, QStringLiteral("FT8"), QStringLiteral("W1AW")),
                         QHostAddress::LocalHost, port);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        // Paced by the clock, not by sleeping a fixed time after each one.
        const qint64 due = qint64(i) * 1000000 / rate;
        while (clock.nsecsElapsed() / 1000 < due)
            QThread::usleep(100);
        const QString message = QStringLiteral("CQ K%1ZZZ FN42").arg(i % 10);
        const QByteArray d = WsjtxDecodeDatagram(3, id, true, 3600000, -10, quint32(200 + i % 2800),
                                                 QStringLiteral("~"), message);
        if (socket.writeDatagram(d, QHostAddress::LocalHost, port) != d.size()) {
            std::fprintf(stderr, "send %d failed: %s\n", i, qPrintable(socket.errorString()));
            return 1;
        }
    }
    std::printf("%d datagrams in %.3f s\n", count, double(clock.nsecsElapsed()) / 1e9);
    return 0;
}
