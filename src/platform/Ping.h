#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// One ICMP echo request (32-byte payload) to a host name's IPv4 address.
// Returns true as soon as the request is sent: whatever becomes of the reply
// (received, timed out or an error reply), the answer is the same, so it is
// not waited for. Returns false when the name does not resolve or the request
// cannot be sent.
// Where the system refuses ICMP sockets to this program, a name that resolves
// counts as reachable: the refusal is the local system's, not the server's.
bool PingHost(const QString &host);

// What sends the echo request: the address it goes to (dotted IPv4) and the
// ICMP packet. Returns false when the request cannot be sent. Tests put a
// sender here that sends nothing, to see the check without a reply and
// without a packet leaving this machine; an empty one restores the real send.
using EchoSender = std::function<bool(const QString &address, const QByteArray &packet)>;
void SetEchoSender(EchoSender sender);
