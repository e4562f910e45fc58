/*
 * Runs one GET as a loop of attempts, one per redirect, each with a fresh socket, response and
 * event loop on the calling thread. Lambdas share the attempt's locals by reference. Socket
 * signals feed bytes to the HttpResponse, the final head reaches the head handler before any body
 * piece, and stop or fail end the loop. Afterwards a recorded failure is thrown, a redirect target
 * starts the next attempt, and otherwise the response is returned.
 */
#include "update/HttpsGet.h"

#include "platform/Error.h"
#include "platform/TextLines.h"
#include "update/DownloadWorker.h"
#include "update/HttpResponse.h"
#include "update/HttpsRequest.h"

#include <QEventLoop>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

namespace {

bool isHttps(const QUrl &url)
{
    // The scheme is compared without case, and a non-empty host is also required; this holds for
    // the first address and for each redirect target.
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

} // namespace

HttpsGet::HttpsGet(const QString &url, Texts texts, Handlers handlers)
    : m_url(url), m_texts(std::move(texts)), m_handlers(std::move(handlers))
{
}

void HttpsGet::setConditions(const QByteArray &ifNoneMatch, const QByteArray &ifModifiedSince)
{
    m_ifNoneMatch = ifNoneMatch;
    m_ifModifiedSince = ifModifiedSince;
}

HttpResponse HttpsGet::run(const std::atomic<bool> &cancelled)
{
    QUrl url(m_url);
    // Only a verified TLS peer may supply the roster or speak of it.
    if (!isHttps(url))
        throw ZelmarError(m_texts.notHttps.arg(VisibleText(m_url)));
    const QSslConfiguration tls = ClubTlsConfiguration();

    // redirects counts the redirects followed across attempts; the conditions are sent again to
    // each target.
    for (int redirects = 0;;) {
        if (cancelled)
            throw ZelmarError(m_texts.cancelled);
        QSslSocket socket;
        socket.setSslConfiguration(tls);
        socket.setPeerVerifyName(url.host());
        // The socket never holds more than this of what the server sends.
        socket.setReadBufferSize(m_readBuffer);
        HttpResponse response;
        QStringList sslErrors;
        QString failure;
        bool headHandled = false;
        bool done = false;
        QUrl redirectTo;
        QEventLoop loop;

        // stop marks the attempt done, aborts the socket and quits the loop; fail keeps only the
        // first message, so later failures cannot replace it.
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
        // What the final answer's head decides, before its first body byte.
        const auto handleHead = [&] {
            // A redirect with a Location sets the next target and throws Enough, so no more of it
            // is read; a redirect without one is handled as the final answer.
            headHandled = true;
            if (IsHttpRedirect(response.status()) && !response.header("Location").isEmpty()) {
                redirectTo = RedirectTarget(url, response);
                throw Enough{};
            }
            if (m_handlers.head)
                m_handlers.head(response);
        };
        // feed calls the sink from inside itself, so the head must be handled here before the
        // first body piece; the check after feed covers a head with no body byte yet.
        const auto sink = [&](QByteArrayView piece) {
            if (!headHandled)
                handleHead();
            if (m_handlers.body)
                m_handlers.body(piece);
        };
        // Reads until the socket is empty or the attempt ends. Enough stops quietly, a protocol
        // breach gets the invalidAnswer wording, and any other exception from a handler becomes
        // the failure.
        const auto readSome = [&] {
            try {
                while (!done && socket.bytesAvailable() > 0) {
                    const QByteArray block = socket.read(kReadBlock);
                    if (m_handlers.received)
                        m_handlers.received(block.size());
                    response.feed(block, sink);
                    if (response.headComplete() && !headHandled)
                        handleHead();
                    if (response.complete())
                        stop();
                }
            } catch (const Enough &) {
                stop();
            } catch (const HttpResponseError &e) {
                fail(m_texts.invalidAnswer.arg(e.message()));
            } catch (const std::exception &e) {
                fail(errorMessage(e));
            }
        };
        const auto closed = [&] {
            if (done)
                return;
            // Bytes still buffered are read first, since they may complete the answer. After that,
            // a head that came with no body byte is handled, a missing head fails, and a final
            // body cut short fails unless cutShort accepts it with an empty text.
            readSome();
            if (done)
                return;
            response.closed();
            if (response.headComplete() && !headHandled) {
                try {
                    // Enough here only means a redirect target was set; the attempt then ends
                    // without a failure.
                    handleHead();
                } catch (const Enough &) {
                } catch (const std::exception &e) {
                    fail(errorMessage(e));
                    return;
                }
            }
            if (!response.headComplete()) {
                fail(QStringLiteral("The server closed the connection before its answer was complete"));
                return;
            }
            if (!response.complete() && redirectTo.isEmpty() && m_handlers.cutShort) {
                const QString cut = m_handlers.cutShort(response);
                if (!cut.isEmpty()) {
                    fail(cut);
                    return;
                }
            }
            stop();
        };

        QObject::connect(&socket, &QAbstractSocket::connected, &socket, [&] {
            if (m_handlers.activity)
                m_handlers.activity();
        });
        QObject::connect(&socket, &QSslSocket::encrypted, &socket, [&] {
            if (m_handlers.activity)
                m_handlers.activity();
            // The request is written only once encryption is established with the peer verified.
            socket.write(HttpGetRequest(url, m_ifNoneMatch, m_ifModifiedSince));
        });
        QObject::connect(&socket, &QSslSocket::sslErrors, &socket, [&](const QList<QSslError> &errors) {
            for (const QSslError &e : errors)
                sslErrors << e.errorString();
        });
        QObject::connect(&socket, &QIODevice::readyRead, &socket, readSome);
        QObject::connect(&socket, &QAbstractSocket::disconnected, &socket, closed);
        QObject::connect(&socket, &QAbstractSocket::errorOccurred, &socket, [&](QAbstractSocket::SocketError error) {
            if (done)
                return;
            // An encrypted peer that closes is treated as the ordinary end of the answer.
            if (error == QAbstractSocket::RemoteHostClosedError && socket.isEncrypted()) {
                closed();
                return;
            }
            // What came before the error may be the whole answer.
            readSome();
            if (!done)
                fail(SocketFailureText(socket, sslErrors));
        });
        QTimer ticker;
        // Each tick checks the cancel flag and the watch handler, which can end an attempt even
        // while the socket signals nothing.
        QObject::connect(&ticker, &QTimer::timeout, &socket, [&] {
            if (done)
                return;
            if (cancelled) {
                fail(m_texts.cancelled);
                return;
            }
            if (m_handlers.watch) {
                const QString late = m_handlers.watch(response);
                if (!late.isEmpty())
                    fail(late);
            }
        });
        ticker.start(m_tickMs);
        socket.connectToHostEncrypted(url.host(), quint16(url.port(443)));
        // Handlers may already have ended the attempt during the connect call; the loop is then
        // skipped.
        if (!done)
            loop.exec();
        ticker.stop();
        socket.abort();

        // A failure wins over a redirect target; with neither, the response goes back with its
        // head and body counts.
        if (!failure.isEmpty())
            throw ZelmarError(failure);
        if (redirectTo.isEmpty())
            return response;
        // The count rises before the check, so kMaxRedirects redirects are followed and the next
        // one fails.
        if (++redirects > DownloadWorker::kMaxRedirects)
            throw ZelmarError(QStringLiteral("Too many redirects"));
        if (!isHttps(redirectTo))
            throw ZelmarError(QStringLiteral("Insecure redirect"));
        url = redirectTo;
    }
}
