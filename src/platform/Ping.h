#pragma once

#include <QString>

// One ICMP echo request (32-byte payload) to a host name's IPv4 address.
// Returns true when the ping could be carried out, whatever became of the
// reply (received, timed out or an error reply): the reply is not examined.
// Returns false when the name does not resolve or the request cannot be sent.
// Where the system refuses ICMP sockets to this program, a name that resolves
// counts as reachable: the refusal is the local system's, not the server's.
bool PingHost(const QString &host, int timeoutMs = 5000);
