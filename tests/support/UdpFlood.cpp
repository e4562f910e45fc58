/*
 * Runs one background thread that sends the same datagram to the loopback address in a tight loop.
 * The loop ends at stop() or at the time limit, and the thread then clears m_flooding so a test
 * can see the flood has ended.
 */
#include "UdpFlood.h"

#ifdef Q_OS_UNIX
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

UdpFlood::UdpFlood(quint16 port, QByteArray datagram, int limitMs)
{
    // Plain socket calls: as many datagrams a second as the machine can send.
    m_thread = std::thread([this, port, datagram = std::move(datagram), limitMs] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QElapsedTimer clock;
        clock.start();
        while (!m_stop && clock.elapsed() < limitMs)
            ::sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        ::close(fd);
        m_flooding = false;
    });
}

UdpFlood::~UdpFlood()
{
    stop();
}

void UdpFlood::stop()
{
    // m_stop ends the loop after at most one more send. A second stop() is harmless because a
    // joined thread is no longer joinable.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}
#endif
