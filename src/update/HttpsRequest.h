#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QStringList>
#include <QUrl>

class HttpResponse;
class QSslSocket;

// What every request to the club's server shares: the TLS settings and the
// request itself.

// Certificates are always verified. ZELMAR_CA_FILE adds trusted PEM
// certificates (a club mirror, the tests) to the system's own; raises
// ZelmarError when it names a file without any.
QSslConfiguration ClubTlsConfiguration();

// The request line and headers for one GET; the answer is asked for as it is
// stored (no compression) and the connection ends with it. A condition goes
// out only when it is one plain line (empty values are not sent).
QByteArray HttpGetRequest(const QUrl &url, const QByteArray &ifNoneMatch = {}, const QByteArray &ifModifiedSince = {});

bool IsHttpRedirect(int status);

// Where a redirect answer points, resolved against the URL it answered.
QUrl RedirectTarget(const QUrl &from, const HttpResponse &response);

// The server's own words about an answer that is not the file: its reason
// phrase and status and, for a plain-text body, the start of it, shown as text.
QString HttpStatusText(const HttpResponse &response, const QByteArray &body = {});

// Why a connection to the server failed: the certificate errors seen during
// the handshake when there were any, otherwise the socket's own error.
QString SocketFailureText(const QSslSocket &socket, const QStringList &sslErrors);
