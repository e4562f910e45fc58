/*
 * Builds the TLS settings and the GET request that requests to the club's server share. It also
 * turns redirects, error answers and socket failures into targets and texts.
 */
#include "update/HttpsRequest.h"

#include "platform/Error.h"
#include "platform/TextLines.h"
#include "update/DownloadWorker.h"
#include "update/HttpResponse.h"

#include <QSslCertificate>
#include <QSslSocket>

#include <algorithm>

QSslConfiguration ClubTlsConfiguration()
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString caFile = qEnvironmentVariable("ZELMAR_CA_FILE");
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (extra.isEmpty())
            throw ZelmarError(QStringLiteral("No trusted certificate could be read from %1").arg(caFile));
        // The extra certificates are added to the system's list instead of replacing it.
        conf.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    }
    return conf;
}

QByteArray HttpGetRequest(const QUrl &url, const QByteArray &ifNoneMatch, const QByteArray &ifModifiedSince)
{
    const auto condition = [](const char *name, const QByteArray &value) {
        // A value goes out only with 1 to 1024 printable ASCII bytes; CR and LF are excluded, so
        // it cannot add lines to the request.
        const bool plain = !value.isEmpty() && value.size() <= 1024
            && std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
        return plain ? QByteArray(name) + ": " + value + "\r\n" : QByteArray();
    };
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 address is bracketed, and the port is added only when it is not 443, as in
    // "host:8443".
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port(443) != 443)
        host += ':' + QByteArray::number(url.port());
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: " + DownloadWorker::kUserAgent
        + "\r\nAccept-Encoding: identity\r\n" + condition("If-None-Match", ifNoneMatch)
        + condition("If-Modified-Since", ifModifiedSince) + "Connection: close\r\n\r\n";
}

bool IsHttpRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QUrl RedirectTarget(const QUrl &from, const HttpResponse &response)
{
    return from.resolved(QUrl::fromEncoded(response.header("Location").trimmed()));
}

QString HttpStatusText(const HttpResponse &response, const QByteArray &body)
{
    QString reason = VisibleText(response.reason().left(200)).trimmed();
    if (reason.isEmpty())
        reason = QStringLiteral("HTTP error");
    // For example "Not Found (404)". A plain-text body adds at most 160 characters from its first
    // 400 bytes, with whitespace collapsed.
    QString text = QStringLiteral("%1 (%2)").arg(reason).arg(response.status());
    if (response.header("Content-Type").trimmed().toLower().startsWith("text/plain")) {
        const QString quote = VisibleText(QString::fromUtf8(body.left(400)).simplified().left(160));
        if (!quote.isEmpty())
            text += QStringLiteral(": \"%1\"").arg(quote);
    }
    return text;
}

QString SocketFailureText(const QSslSocket &socket, const QStringList &sslErrors)
{
    if (!sslErrors.isEmpty())
        return QStringLiteral("SSL handshake failed: %1").arg(sslErrors.join(QStringLiteral("; ")));
    // A handshake failure with no recorded certificate errors still gets the same prefix.
    if (socket.error() == QAbstractSocket::SslHandshakeFailedError)
        return QStringLiteral("SSL handshake failed: %1").arg(socket.errorString());
    return socket.errorString();
}
