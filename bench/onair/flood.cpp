// onair_bench_flood udp PORT SECONDS: sends the worst datagrams it can to
// 127.0.0.1:PORT for SECONDS, as fast as one thread can: Status messages
// with a new mode text each time and member decodes with the longest
// message, each from an id of its own among thousands. Prints the count.
// onair_bench_flood cluster SECONDS: listens on a free port on 127.0.0.1
// (printed first), prompts for the call and then sends spot lines as fast as
// the peer takes them for SECONDS. Prints the megabytes sent.
#include "onair/WsjtxMessages.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int udp(quint16 port, double seconds)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QElapsedTimer clock;
    clock.start();
    long long sent = 0;
    const QString message = QStringLiteral("CQ K1ZZZ ") + QString(256 - 9, u'X');
    while (clock.elapsed() < qint64(seconds * 1000)) {
        const QString id = QStringLiteral("WSJT-X %1 ").arg(sent % 5000).leftJustified(48, u'I');
        const QString mode = QStringLiteral("MODE%1").arg(sent).leftJustified(48, u'M');
        const QByteArray status = WsjtxStatusDatagram(3, id, 14074000, mode, QStringLiteral("W1AW"));
        const QByteArray decode = WsjtxDecodeDatagram(3, id, true, 3600000, -10, 1500, QStringLiteral("~"),
                                                      message.left(9) + QString::number(sent).rightJustified(247, u'0'));
        for (const QByteArray *d : {&status, &decode}) {
            ::sendto(fd, d->constData(), size_t(d->size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
            ++sent;
        }
    }
    ::close(fd);
    std::printf("%lld datagrams in %.1f s\n", sent, double(clock.elapsed()) / 1000);
    return 0;
}

int cluster(double seconds)
{
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (::bind(server, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || ::listen(server, 1) != 0
        || ::getsockname(server, reinterpret_cast<sockaddr *>(&at), &length) != 0)
        return 1;
    std::printf("%d\n", ntohs(at.sin_port));
    std::fflush(stdout);
    const int peer = ::accept(server, nullptr, nullptr);
    if (peer < 0)
        return 1;
    const char prompt[] = "login: ";
    [[maybe_unused]] ssize_t n = ::write(peer, prompt, sizeof prompt - 1);
    char login[64];
    n = ::read(peer, login, sizeof login);
    QByteArray block;
    while (block.size() < (1 << 20))
        block += "DX de W3LPL:     14025.0  N0NE         CQ up 2                        1234Z\r\n";
    QElapsedTimer clock;
    clock.start();
    long long sent = 0;
    while (clock.elapsed() < qint64(seconds * 1000)) {
        const ssize_t w = ::write(peer, block.constData(), size_t(block.size()));
        if (w <= 0)
            break;
        sent += w;
    }
    ::close(peer);
    ::close(server);
    std::fprintf(stderr, "%.0f MB of spots in %.1f s\n", double(sent) / 1e6, double(clock.elapsed()) / 1000);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "udp") == 0)
        return udp(quint16(std::atoi(argv[2])), std::atof(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "cluster") == 0)
        return cluster(std::atof(argv[2]));
    std::fprintf(stderr, "usage: onair_bench_flood udp PORT SECONDS | cluster SECONDS\n");
    return 2;
}
