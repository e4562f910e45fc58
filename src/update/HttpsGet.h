#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <functional>

class HttpResponse;

// One GET of the club's server over HTTPS, run on the calling thread (which
// needs no event loop of its own): only https addresses, the club's TLS
// settings with verified certificates, redirects followed up to
// DownloadWorker::kMaxRedirects and never to a plain address, a cancel or a
// watch that ends it at any tick. The download and the check for a newer
// roster both go this way; what each does with the answer, and how long it
// may take, is its own.
class HttpsGet
{
public:
    // What is read from the socket at a time.
    static constexpr qint64 kReadBlock = 64 * 1024;

    // Raised by a handler once the answer has been read far enough.
    struct Enough
    {
    };

    // The request's own words for its failures.
    struct Texts
    {
        QString notHttps;      // %1: the address as given
        QString invalidAnswer; // %1: what the answer broke
        QString cancelled;
    };

    struct Handlers
    {
        // The head of the final answer (not a redirect), before its body.
        std::function<void(const HttpResponse &)> head;
        // The final answer's body, piece by piece.
        std::function<void(QByteArrayView)> body;
        // Each byte count read from the server, heads included.
        std::function<void(qint64)> received;
        // The connection was made, or its encryption.
        std::function<void()> activity;
        // Each tick: a text ends the request with it as the failure.
        std::function<QString(const HttpResponse &)> watch;
        // The server closed the connection inside the final answer's body:
        // the failure, or an empty text when what came is all that is needed.
        std::function<QString(const HttpResponse &)> cutShort;
    };

    HttpsGet(const QString &url, Texts texts, Handlers handlers);

    // Sent with the request when not empty (and one plain line).
    void setConditions(const QByteArray &ifNoneMatch, const QByteArray &ifModifiedSince);
    // What the socket may hold of what the server sends.
    void setReadBufferSize(qint64 bytes) { m_readBuffer = bytes; }
    void setTickMs(int ms) { m_tickMs = ms; }

    // Runs the request to its end; the final answer is returned (its head,
    // and its body was handed on). Raises ZelmarError with the failure's text.
    HttpResponse run(const std::atomic<bool> &cancelled);

private:
    const QString m_url;
    const Texts m_texts;
    const Handlers m_handlers;
    QByteArray m_ifNoneMatch;
    QByteArray m_ifModifiedSince;
    qint64 m_readBuffer = 4 * kReadBlock;
    int m_tickMs = 100;
};
