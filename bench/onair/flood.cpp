// onair_bench_flood udp PORT COUNT MEMBER: sends COUNT of the worst datagrams
// it can to 127.0.0.1:PORT, as fast as one thread can: Status messages with a
// new mode text each time and decodes of MEMBER with the longest message,
// from thousands of ids. Prints the time taken.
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

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int udp(quint16 port, long long count, const QString &member)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Made beforehand, so the sending is as fast as the system allows.
    std::vector<QByteArray> pool;
    for (int i = 0; i < 10000; ++i) {
        const QString id = QStringLiteral("WSJT-X %1 ").arg(i % 5000).leftJustified(48, u'I');
        const QString mode = QStringLiteral("MODE%1").arg(i).leftJustified(48, u'M');
        const QString message = QStringLiteral("CQ %1 ").arg(member) + QString::number(i);
        pool.push_back(WsjtxStatusDatagram(3, id, 14074000 + quint64(i % 11) * 1000000, mode, QStringLiteral("W1AW")));
        pool.push_back(WsjtxDecodeDatagram(3, id, true, 3600000, -10, 1500, QStringLiteral("~"),
                                           message.leftJustified(256, u'X')));
    }
    QElapsedTimer clock;
    clock.start();
    for (long long sent = 0; sent < count; ++sent) {
        const QByteArray &d = pool[std::size_t(sent) % pool.size()];
        ::sendto(fd, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    ::close(fd);
    std::printf("%lld datagrams in %.1f s\n", count, double(clock.elapsed()) / 1000);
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
    // A peer that has gone ends the flood, not the process.
    std::signal(SIGPIPE, SIG_IGN);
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
    if (argc == 5 && std::strcmp(argv[1], "udp") == 0)
        return udp(quint16(std::atoi(argv[2])), std::atoll(argv[3]), QString::fromLatin1(argv[4]));
    if (argc == 3 && std::strcmp(argv[1], "cluster") == 0)
        return cluster(std::atof(argv[2]));
    std::fprintf(stderr, "usage: onair_bench_flood udp PORT COUNT MEMBER | cluster SECONDS\n");
    return 2;
}
