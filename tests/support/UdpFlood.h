#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <thread>

#ifdef Q_OS_UNIX
// One datagram sent to 127.0.0.1:port as fast as a thread can, until
// stop() or for at most limitMs; stopped and joined when it goes.
class UdpFlood
{
public:
    UdpFlood(quint16 port, QByteArray datagram, int limitMs);
    ~UdpFlood();
    UdpFlood(const UdpFlood &) = delete;
    UdpFlood &operator=(const UdpFlood &) = delete;
    bool flooding() const { return m_flooding; }
    void stop();

private:
    std::atomic<bool> m_stop = false, m_flooding = true;
    std::thread m_thread;
};
#endif
