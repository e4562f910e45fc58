#include "platform/Ping.h"

#ifdef Q_OS_WIN

// Windows: the system's ICMP helper, which needs no raw socket.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <cstring>

namespace {

EchoSender &echoSender()
{
    static EchoSender sender;
    return sender;
}

// The echo request as it goes on the wire, for a sender set by a test: the
// ICMP service builds its own from the same payload.
QByteArray echoPacket(const char *payload, int size)
{
    QByteArray packet(8, '\0');
    packet[0] = char(8); // echo request, code 0
    packet[4] = char(0x5a);
    packet[5] = char(0x4d);
    packet[7] = char(1);
    packet.append(payload, size);
    quint32 sum = 0;
    for (qsizetype i = 0; i + 1 < packet.size(); i += 2)
        sum += quint32(quint8(packet[i])) << 8 | quint8(packet[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    packet[2] = char(~sum >> 8);
    packet[3] = char(~sum);
    return packet;
}

} // namespace

void SetEchoSender(EchoSender sender)
{
    echoSender() = std::move(sender);
}

bool PingHost(const QString &host)
{
    WSADATA wsa;
    if (host.isEmpty() || WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *found = nullptr;
    IPAddr target = 0;
    const bool resolved = getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) == 0 && found;
    if (resolved) {
        target = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr.S_un.S_addr;
        freeaddrinfo(found);
    }
    WSACleanup();
    if (!resolved)
        return false;

    char payload[32];
    for (int i = 0; i < int(sizeof payload); ++i)
        payload[i] = char('a' + i % 23);
    if (echoSender()) {
        const QString address = QStringLiteral("%1.%2.%3.%4")
                                    .arg(target & 0xff)
                                    .arg((target >> 8) & 0xff)
                                    .arg((target >> 16) & 0xff)
                                    .arg((target >> 24) & 0xff);
        return echoSender()(address, echoPacket(payload, int(sizeof payload)));
    }
    const HANDLE icmp = IcmpCreateFile();
    if (icmp == INVALID_HANDLE_VALUE)
        return false;
    char reply[sizeof(ICMP_ECHO_REPLY) + sizeof payload + 8];
    // The shortest wait: a time-out still means the request went out, and
    // the reply is never looked at.
    const DWORD replies = IcmpSendEcho(icmp, target, payload, WORD(sizeof payload), nullptr, reply,
                                       DWORD(sizeof reply), 1);
    const DWORD error = replies == 0 ? GetLastError() : 0;
    IcmpCloseHandle(icmp);
    // IP_* statuses (a time-out, an error reply) still mean the request went
    // out; any other error means it could not be sent.
    return replies != 0 || (error >= IP_STATUS_BASE && error <= IP_STATUS_BASE + 100);
}

#else

#include <atomic>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kPayloadSize = 32;
// What raw sockets match replies by: one per process, so that two programs
// pinging at once do not take each other's replies.
quint16 identifier()
{
    static const quint16 id = quint16(0x5a4d ^ quint16(::getpid()));
    return id;
}

struct Socket
{
    int fd = -1;
    bool raw = false;
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool refusedBySystem(int error)
{
    return error == EACCES || error == EPERM || error == EPROTONOSUPPORT;
}

quint16 checksum(const unsigned char *data, size_t size)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += quint32(data[i]) << 8 | data[i + 1];
    if (size % 2)
        sum += quint32(data[size - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

EchoSender &echoSender()
{
    static EchoSender sender;
    return sender;
}

} // namespace

void SetEchoSender(EchoSender sender)
{
    echoSender() = std::move(sender);
}

bool PingHost(const QString &host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW;
    hints.ai_protocol = IPPROTO_ICMP;
    addrinfo *found = nullptr;
    if (host.isEmpty() || ::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return false;
    sockaddr_in target{};
    std::memcpy(&target, found->ai_addr, qMin<size_t>(sizeof target, found->ai_addrlen));
    ::freeaddrinfo(found);

    Socket sock;
    sock.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (sock.fd < 0) {
        if (!refusedBySystem(errno))
            return false;
        sock.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (sock.fd < 0)
            return refusedBySystem(errno);
        sock.raw = true;
    }

    static std::atomic<quint16> nextSequence{0};
    const quint16 sequence = ++nextSequence;
    unsigned char packet[8 + kPayloadSize] = {};
    packet[0] = ICMP_ECHO;
    packet[4] = identifier() >> 8;
    packet[5] = identifier() & 0xff;
    packet[6] = sequence >> 8;
    packet[7] = sequence & 0xff;
    for (int i = 0; i < kPayloadSize; ++i)
        packet[8 + i] = static_cast<unsigned char>('a' + i % 23);
    const quint16 sum = checksum(packet, sizeof packet);
    packet[2] = sum >> 8;
    packet[3] = sum & 0xff;

    if (const EchoSender &send = echoSender()) {
        char address[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &target.sin_addr, address, sizeof address);
        if (!send(QString::fromLatin1(address), QByteArray(reinterpret_cast<const char *>(packet), sizeof packet)))
            return false;
    } else if (::sendto(sock.fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr *>(&target),
                        sizeof target) < 0) {
        return false;
    }
    // Sent: that is the whole answer, whatever the reply will be.
    return true;
}

#endif
