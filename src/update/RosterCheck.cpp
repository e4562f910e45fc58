#include "update/RosterCheck.h"

#include "platform/Error.h"
#include "platform/TextLines.h"
#include "update/DownloadWorker.h"
#include "update/HttpResponse.h"
#include "update/HttpsRequest.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

namespace {

// A weak tag names the same file as its strong form, for this purpose.
QByteArray opaqueTag(const QByteArray &etag)
{
    const QByteArray tag = etag.trimmed();
    return tag.startsWith("W/") ? tag.mid(2) : tag;
}

} // namespace

RosterCheck::RosterCheck(const QString &url, const RosterValidators &stored, QObject *parent)
    : QThread(parent), m_url(url), m_stored(stored)
{
}

RosterCheck::~RosterCheck()
{
    cancel();
    wait();
}

RosterCheck::Outcome RosterCheck::judge(int status, const QByteArray &etag, const QByteArray &lastModified,
                                        const RosterValidators &stored)
{
    if (status == 304)
        return Outcome::Unchanged;
    if (status != 200)
        return Outcome::Failed;
    if (!stored.etag.isEmpty() && !etag.trimmed().isEmpty())
        return opaqueTag(etag) == opaqueTag(stored.etag) ? Outcome::Unchanged : Outcome::Newer;
    if (!stored.lastModified.isEmpty() && !lastModified.trimmed().isEmpty())
        return lastModified.trimmed() == stored.lastModified ? Outcome::Unchanged : Outcome::Newer;
    return Outcome::Newer;
}

void RosterCheck::run()
{
    try {
        check();
    } catch (const std::exception &e) {
        m_outcome = Outcome::Failed;
        m_failure = errorMessage(e);
    }
}

void RosterCheck::check()
{
    QUrl url(m_url);
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        throw ZelmarError(QStringLiteral("Only https addresses can be checked: %1").arg(VisibleText(m_url)));
    const QSslConfiguration tls = ClubTlsConfiguration();
    const DownloadWorker::Limits limits = DownloadWorker::defaultLimits();
    const QDeadlineTimer deadline(limits.timeoutMs);
    const QString span = limits.timeoutMs % 1000 == 0 && limits.timeoutMs > 1000
        ? QStringLiteral("%1 seconds").arg(limits.timeoutMs / 1000)
        : QStringLiteral("%1 ms").arg(limits.timeoutMs);

    for (int redirects = 0;; ++redirects) {
        QSslSocket socket;
        socket.setSslConfiguration(tls);
        socket.setPeerVerifyName(url.host());
        socket.setReadBufferSize(16 * 1024);
        HttpResponse response;
        QStringList sslErrors;
        QString failure;
        bool done = false;
        QEventLoop loop;

        const auto stop = [&] {
            done = true;
            socket.abort();
            loop.quit();
        };
        const auto fail = [&](const QString &message) {
            if (failure.isEmpty())
                failure = message;
            stop();
        };
        // Body bytes that come with the head are dropped; nothing more is read.
        const auto readSome = [&] {
            try {
                while (!done && socket.bytesAvailable() > 0) {
                    response.feed(socket.read(socket.bytesAvailable()), [](QByteArrayView) {});
                    if (response.headComplete())
                        stop();
                }
            } catch (const HttpResponseError &e) {
                if (!response.headComplete())
                    fail(QStringLiteral("The server's answer is not valid: %1").arg(e.message()));
                stop();
            }
        };
        QObject::connect(&socket, &QSslSocket::encrypted, &socket,
                         [&] { socket.write(HttpGetRequest(url, m_stored.etag, m_stored.lastModified)); });
        QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&](const QList<QSslError> &errors) {
            for (const QSslError &e : errors)
                sslErrors << e.errorString();
        });
        QObject::connect(&socket, &QIODevice::readyRead, &socket, readSome);
        QObject::connect(&socket, &QAbstractSocket::disconnected, &socket, [&] {
            readSome();
            if (!done)
                fail(QStringLiteral("The server closed the connection before its answer was complete"));
        });
        QObject::connect(&socket, &QAbstractSocket::errorOccurred, &socket, [&](QAbstractSocket::SocketError) {
            if (done)
                return;
            readSome();
            if (done)
                return;
            fail(SocketFailureText(socket, sslErrors));
        });
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, &socket, [&] {
            if (m_cancelled)
                fail(QStringLiteral("The check was cancelled"));
            else if (deadline.hasExpired())
                fail(QStringLiteral("The server did not answer in %1").arg(span));
        });
        ticker.start(qBound(1, limits.timeoutMs / 60, 100));
        socket.connectToHostEncrypted(url.host(), quint16(url.port(443)));
        if (!done)
            loop.exec();
        ticker.stop();
        socket.abort();

        if (!failure.isEmpty())
            throw ZelmarError(failure);
        m_status = response.status();
        if (IsHttpRedirect(m_status) && !response.header("Location").isEmpty()) {
            const QUrl next = RedirectTarget(url, response);
            if (redirects >= DownloadWorker::kMaxRedirects)
                throw ZelmarError(QStringLiteral("Too many redirects"));
            if (next.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || next.host().isEmpty())
                throw ZelmarError(QStringLiteral("Insecure redirect"));
            url = next;
            continue;
        }
        m_outcome = judge(m_status, response.header("ETag"), response.header("Last-Modified"), m_stored);
        if (m_outcome == Outcome::Failed)
            m_failure = HttpStatusText(response);
        return;
    }
}
