#include "update/DownloadWorker.h"

#include "platform/Error.h"
#include "platform/SizeText.h"
#include "platform/TextLines.h"
#include "update/HttpResponse.h"
#include "update/HttpsRequest.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <type_traits>

namespace {

QString spanText(qint64 ms)
{
    if (ms % 1000 != 0)
        return QStringLiteral("%1 ms").arg(ms);
    if (ms >= 120000 && ms % 60000 == 0)
        return QStringLiteral("%1 minutes").arg(ms / 60000);
    if (ms == 60000)
        return QStringLiteral("1 minute");
    return ms == 1000 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(ms / 1000);
}

// ZELMAR_DOWNLOAD_LIMITS may shorten the limits, never lengthen them.
DownloadWorker::Limits limitsFromEnvironment()
{
    DownloadWorker::Limits limits;
    const QByteArray setting = qgetenv("ZELMAR_DOWNLOAD_LIMITS");
    for (const QByteArray &item : setting.split(',')) {
        const qsizetype eq = item.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray name = item.left(eq).trimmed();
        bool ok = false;
        const qint64 value = item.mid(eq + 1).trimmed().toLongLong(&ok);
        if (!ok || value <= 0)
            continue;
        const auto shorten = [value](auto &field) {
            if (value < qint64(field))
                field = std::remove_reference_t<decltype(field)>(value);
        };
        if (name == "timeout")
            shorten(limits.timeoutMs);
        else if (name == "stall")
            shorten(limits.stallWindowMs);
        else if (name == "grace")
            shorten(limits.rateGraceMs);
        else if (name == "deadline")
            shorten(limits.deadlineMs);
        else if (name == "max")
            shorten(limits.maxBytes);
    }
    return limits;
}

std::mutex defaultsMutex;
DownloadWorker::Limits &defaults()
{
    static DownloadWorker::Limits limits = limitsFromEnvironment();
    return limits;
}

// Watches one transfer's pace: nothing at all for the time-out, too little in
// any stretch of the stall window, too low an average after the grace time,
// or the deadline passed. Samples of the running byte count are taken on
// every tick; the oldest kept is the newest one a whole window old.
class PaceWatch
{
public:
    explicit PaceWatch(const DownloadWorker::Limits &limits) : m_limits(limits) { m_clock.start(); }

    // A tick often enough that no limit is noticed much late, and a cancel
    // within a tenth of a second.
    int tickMs() const
    {
        return qBound(1, std::min({m_limits.timeoutMs, m_limits.stallWindowMs, m_limits.deadlineMs}) / 60, 100);
    }

    void activity() { m_lastActivity = m_clock.elapsed(); }
    void received(qint64 bytes)
    {
        m_received += bytes;
        activity();
    }

    // Empty while the pace is fine, else the failure's message.
    QString check()
    {
        const qint64 now = m_clock.elapsed();
        if (now >= m_limits.deadlineMs)
            return QStringLiteral("The download did not finish in %1 and was stopped").arg(spanText(m_limits.deadlineMs));
        if (now - m_lastActivity >= m_limits.timeoutMs)
            return timedOut(m_limits.timeoutMs);
        m_samples.push_back({now, m_received});
        while (m_samples.size() > 1 && now - m_samples[1].at >= m_limits.stallWindowMs)
            m_samples.pop_front();
        const Sample &oldest = m_samples.front();
        if (now - oldest.at >= m_limits.stallWindowMs && m_received - oldest.bytes < m_limits.stallMinBytes) {
            // Nothing at all in the stretch is a time-out, whichever watch sees it first.
            if (m_received == oldest.bytes)
                return timedOut(m_limits.stallWindowMs);
            return QStringLiteral("The download stalled: less than %1 arrived in %2")
                .arg(SizeText(m_limits.stallMinBytes), spanText(m_limits.stallWindowMs));
        }
        if (now >= m_limits.rateGraceMs && m_received * 1000 < m_limits.minBytesPerSecond * now)
            return QStringLiteral("The download is too slow: %1 bytes arrived in %2, less than %3 a second")
                .arg(m_received)
                .arg(spanText(now / 1000 * 1000), SizeText(m_limits.minBytesPerSecond));
        return {};
    }

private:
    static QString timedOut(int ms)
    {
        return QStringLiteral("The download timed out: no data arrived for %1").arg(spanText(ms));
    }

    struct Sample
    {
        qint64 at;
        qint64 bytes;
    };

    const DownloadWorker::Limits m_limits;
    QElapsedTimer m_clock;
    qint64 m_lastActivity = 0;
    qint64 m_received = 0;
    std::deque<Sample> m_samples{{0, 0}};
};

} // namespace

DownloadWorker::Limits DownloadWorker::defaultLimits()
{
    std::lock_guard lock(defaultsMutex);
    return defaults();
}

void DownloadWorker::setDefaultLimits(const Limits &limits)
{
    std::lock_guard lock(defaultsMutex);
    defaults() = limits;
}

DownloadWorker::DownloadWorker(const QString &url, const QString &filename, QObject *parent)
    : DownloadWorker(url, filename, defaultLimits(), parent)
{
}

DownloadWorker::DownloadWorker(const QString &url, const QString &filename, const Limits &limits,
                               QObject *parent)
    : QThread(parent), m_url(url), m_filename(filename), m_limits(limits)
{
}

DownloadWorker::~DownloadWorker()
{
    wait();
}

void DownloadWorker::cancel()
{
    m_cancelled = true;
}

// Runs step on this object's thread and waits for it; an exception the step
// raises there is raised again here.
template <typename Step>
void DownloadWorker::handOver(Step &&step)
{
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        this,
        [&] {
            try {
                step();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

void DownloadWorker::setConditions(const QByteArray &etag, const QByteArray &lastModified)
{
    m_ifNoneMatch = etag;
    m_ifModifiedSince = lastModified;
}

void DownloadWorker::run()
{
    try {
        handOver([this] { emit transferStarted(m_url, m_filename); });
    } catch (...) {
        m_endedByException = true;
        return;
    }
    try {
        transfer();
    } catch (...) {
        try {
            handOver([this] { emit downloadError(); });
        } catch (...) {
            m_endedByException = true;
        }
    }
}

namespace {

constexpr qint64 kReadBlock = 64 * 1024;

} // namespace

void DownloadWorker::transfer()
{
    auto file = std::make_unique<QFile>(m_filename);
    // Missing files are created, existing ones truncated; no request without it.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ZelmarError(file->errorString());

    QString failure;
    qint64 written = 0;
    const QString tooLarge =
        QStringLiteral("The download stopped: the file is larger than %1").arg(SizeText(m_limits.maxBytes));
    QSslConfiguration tls;
    QUrl url(m_url);
    try {
        // Only a verified TLS peer may supply the roster.
        if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
            throw ZelmarError(QStringLiteral("Only https addresses can be downloaded: %1").arg(VisibleText(m_url)));
        tls = ClubTlsConfiguration();
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }

    PaceWatch pace(m_limits);
    int redirects = 0;
    while (failure.isEmpty()) {
        if (m_cancelled) {
            failure = QString::fromLatin1(kCancelledMessage);
            break;
        }
        QSslSocket socket;
        socket.setSslConfiguration(tls);
        socket.setPeerVerifyName(url.host());
        // The socket never holds more than this of what the server sends.
        socket.setReadBufferSize(4 * kReadBlock);
        HttpResponse response;
        QByteArray errorBody;
        QStringList sslErrors;
        bool headHandled = false;
        bool done = false;
        QUrl redirectTo;
        qint64 contentLength = -1;
        QEventLoop loop;

        struct Stop
        {
        };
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
            headHandled = true;
            const int status = response.status();
            if (IsHttpRedirect(status) && !response.header("Location").isEmpty()) {
                redirectTo = RedirectTarget(url, response);
                throw Stop{};
            }
            if (status != 200)
                return; // only its first bytes are kept, to quote
            const QByteArray coding = response.header("Content-Encoding").trimmed().toLower();
            if (!coding.isEmpty() && coding != "identity") {
                fail(QStringLiteral("The download stopped: the server sent the file encoded (%1), which this "
                                    "program does not read")
                         .arg(VisibleText(QString::fromLatin1(coding.left(40)))));
                throw Stop{};
            }
            contentLength = response.contentLength() > 0 ? response.contentLength() : -1;
            if (contentLength > m_limits.maxBytes) {
                fail(tooLarge); // before its first byte
                throw Stop{};
            }
            handOver([&] { emit receiveData(contentLength, 0); });
        };
        const auto sink = [&](QByteArrayView piece) {
            if (!headHandled)
                handleHead();
            if (response.status() != 200) {
                errorBody.append(piece.first(qMin<qsizetype>(piece.size(), kMaxErrorBody - errorBody.size())));
                if (errorBody.size() >= kMaxErrorBody)
                    throw Stop{}; // enough to say what it is; the rest is dropped
                return;
            }
            if (written + piece.size() > m_limits.maxBytes) {
                fail(tooLarge);
                throw Stop{};
            }
            if (file->write(piece.data(), piece.size()) != piece.size()) {
                fail(QStringLiteral("Cannot write %1: %2").arg(m_filename, file->errorString()));
                throw Stop{};
            }
            written += piece.size();
            handOver([&] { emit receiveData(contentLength, written); });
        };
        const auto readSome = [&] {
            try {
                while (!done && socket.bytesAvailable() > 0) {
                    const QByteArray block = socket.read(kReadBlock);
                    pace.received(block.size());
                    response.feed(block, sink);
                    if (response.headComplete() && !headHandled)
                        handleHead();
                    if (response.complete())
                        stop();
                }
            } catch (const Stop &) {
                stop();
            } catch (const HttpResponseError &e) {
                fail(QStringLiteral("The download stopped: %1").arg(e.message()));
            } catch (const std::exception &e) {
                fail(errorMessage(e));
            }
        };
        const auto closed = [&] {
            if (done)
                return;
            readSome();
            if (done)
                return;
            response.closed();
            if (response.complete() || (headHandled && response.status() != 200)) {
                if (response.headComplete() && !headHandled) {
                    try {
                        handleHead();
                    } catch (const Stop &) {
                    }
                }
                stop();
                return;
            }
            const QString reason = QStringLiteral("Connection closed");
            if (!response.headComplete())
                fail(QStringLiteral("The server closed the connection before its answer was complete"));
            else if (contentLength > 0)
                fail(QStringLiteral("The download ended after %1 of %2 bytes: %3").arg(written).arg(contentLength).arg(reason));
            else
                fail(QStringLiteral("The download ended after %1 bytes: %2").arg(written).arg(reason));
        };

        QObject::connect(&socket, &QAbstractSocket::connected, &socket, [&] { pace.activity(); });
        QObject::connect(&socket, &QSslSocket::encrypted, &socket, [&] {
            pace.activity();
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
            if (error == QAbstractSocket::RemoteHostClosedError && socket.isEncrypted()) {
                closed();
                return;
            }
            fail(SocketFailureText(socket, sslErrors));
        });
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, &socket, [&] {
            if (done)
                return;
            if (m_cancelled) {
                fail(QString::fromLatin1(kCancelledMessage));
                return;
            }
            QString slow = pace.check();
            if (slow.isEmpty())
                return;
            // Say what the server was doing: a head that never ends is no silence.
            if (!response.headComplete() && response.headBytes() > 0)
                slow += QStringLiteral("; the server's answer never finished its headers");
            fail(slow);
        });
        ticker.start(pace.tickMs());
        const QString host = url.host();
        socket.connectToHostEncrypted(host, quint16(url.port(443)));
        if (!done)
            loop.exec();
        ticker.stop();
        socket.abort();

        if (!failure.isEmpty())
            break;
        if (!redirectTo.isEmpty()) {
            if (++redirects > kMaxRedirects) {
                failure = QStringLiteral("Too many redirects");
            } else if (redirectTo.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
                       || redirectTo.host().isEmpty()) {
                failure = QStringLiteral("Insecure redirect");
            } else {
                url = redirectTo;
                continue;
            }
            break;
        }
        const int status = response.status();
        m_responseEtag = response.header("ETag").trimmed();
        m_responseLastModified = response.header("Last-Modified").trimmed();
        if (status == 304) {
            // Only an answer to our conditions; to a plain request it would
            // leave an empty file that was never the archive.
            if (m_ifNoneMatch.isEmpty() && m_ifModifiedSince.isEmpty())
                failure = QStringLiteral("The server answered 304 Not Modified to a request without conditions");
            else
                m_notModified = true;
        } else if (status != 200) {
            failure = status >= 400 ? HttpStatusText(response, errorBody)
                                    : QStringLiteral("The server did not send the file: %1")
                                          .arg(HttpStatusText(response, errorBody));
        }
        break;
    }

    // The file is complete and closed before anyone hears of the outcome.
    if (!file->flush() && failure.isEmpty())
        failure = QStringLiteral("Cannot write %1: %2").arg(m_filename, file->errorString());
    file.reset();

    if (failure.isEmpty())
        handOver([this] { emit requestCompleted(); });
    else
        handOver([&] { emit requestError(failure); });
}
