#include "update/DownloadWorker.h"

#include "platform/Error.h"
#include "platform/SizeText.h"
#include "platform/TextLines.h"
#include "update/HttpResponse.h"
#include "update/HttpsGet.h"
#include "update/HttpsRequest.h"

#include <QElapsedTimer>
#include <QFile>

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

void DownloadWorker::transfer()
{
    auto file = std::make_unique<QFile>(m_filename);
    // Missing files are created, existing ones truncated; no request without it.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ZelmarError(file->errorString());

    QString failure;
    qint64 written = 0;
    qint64 contentLength = -1;
    int status = 0;
    QByteArray errorBody;
    const QString tooLarge =
        QStringLiteral("The download stopped: the file is larger than %1").arg(SizeText(m_limits.maxBytes));
    PaceWatch pace(m_limits);

    HttpsGet::Handlers on;
    on.activity = [&] { pace.activity(); };
    on.received = [&](qint64 bytes) { pace.received(bytes); };
    on.watch = [&](const HttpResponse &response) {
        QString slow = pace.check();
        // Say what the server was doing: a head that never ends is no silence.
        if (!slow.isEmpty() && !response.headComplete() && response.headBytes() > 0)
            slow += QStringLiteral("; the server's answer never finished its headers");
        return slow;
    };
    // What the final answer's head decides, before its first body byte.
    on.head = [&](const HttpResponse &response) {
        status = response.status();
        if (status != 200)
            return; // only its first bytes are kept, to quote
        const QByteArray coding = response.header("Content-Encoding").trimmed().toLower();
        if (!coding.isEmpty() && coding != "identity")
            throw ZelmarError(QStringLiteral("The download stopped: the server sent the file encoded (%1), which "
                                             "this program does not read")
                                  .arg(VisibleText(QString::fromLatin1(coding.left(40)))));
        contentLength = response.contentLength() > 0 ? response.contentLength() : -1;
        if (contentLength > m_limits.maxBytes)
            throw ZelmarError(tooLarge); // before its first byte
        handOver([&] { emit receiveData(contentLength, 0); });
    };
    on.body = [&](QByteArrayView piece) {
        if (status != 200) {
            errorBody.append(piece.first(qMin<qsizetype>(piece.size(), kMaxErrorBody - errorBody.size())));
            if (errorBody.size() >= kMaxErrorBody)
                throw HttpsGet::Enough{}; // enough to say what it is; the rest is dropped
            return;
        }
        if (written + piece.size() > m_limits.maxBytes)
            throw ZelmarError(tooLarge);
        if (file->write(piece.data(), piece.size()) != piece.size())
            throw ZelmarError(QStringLiteral("Cannot write %1: %2").arg(m_filename, file->errorString()));
        written += piece.size();
        handOver([&] { emit receiveData(contentLength, written); });
    };
    on.cutShort = [&](const HttpResponse &) {
        if (status != 200)
            return QString(); // what came of an error answer is enough
        const QString reason = QStringLiteral("Connection closed");
        if (contentLength > 0)
            return QStringLiteral("The download ended after %1 of %2 bytes: %3").arg(written).arg(contentLength).arg(reason);
        return QStringLiteral("The download ended after %1 bytes: %2").arg(written).arg(reason);
    };

    try {
        HttpsGet get(m_url,
                     {QStringLiteral("Only https addresses can be downloaded: %1"),
                      QStringLiteral("The download stopped: %1"), QString::fromLatin1(kCancelledMessage)},
                     on);
        get.setConditions(m_ifNoneMatch, m_ifModifiedSince);
        get.setReadBufferSize(4 * HttpsGet::kReadBlock);
        get.setTickMs(pace.tickMs());
        const HttpResponse response = get.run(m_cancelled);
        m_responseEtag = response.header("ETag").trimmed();
        m_responseLastModified = response.header("Last-Modified").trimmed();
        if (response.status() == 304) {
            // Only an answer to our conditions; to a plain request it would
            // leave an empty file that was never the archive.
            if (m_ifNoneMatch.isEmpty() && m_ifModifiedSince.isEmpty())
                failure = QStringLiteral("The server answered 304 Not Modified to a request without conditions");
            else
                m_notModified = true;
        } else if (response.status() != 200) {
            failure = response.status() >= 400 ? HttpStatusText(response, errorBody)
                                               : QStringLiteral("The server did not send the file: %1")
                                                     .arg(HttpStatusText(response, errorBody));
        }
    } catch (const std::exception &e) {
        failure = errorMessage(e);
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
