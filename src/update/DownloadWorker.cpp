#include "update/DownloadWorker.h"

#include "platform/Error.h"
#include "platform/SizeText.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <exception>
#include <memory>
#include <mutex>

namespace {

// Certificates are always verified. ZELMAR_CA_FILE adds trusted PEM
// certificates (a club mirror, the tests) to the system's own.
QSslConfiguration tlsConfiguration()
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString caFile = qEnvironmentVariable("ZELMAR_CA_FILE");
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (extra.isEmpty())
            throw ZelmarError(QStringLiteral("No trusted certificate could be read from %1").arg(caFile));
        conf.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    }
    return conf;
}

// -1 when the length is missing, not a number or 0.
qint64 contentLengthOf(const QNetworkReply &reply)
{
    bool ok = false;
    const qint64 length = reply.rawHeader("Content-Length").trimmed().toLongLong(&ok);
    return ok && length > 0 ? length : -1;
}

QString spanText(int ms)
{
    if (ms % 1000 != 0)
        return QStringLiteral("%1 ms").arg(ms);
    return ms == 1000 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(ms / 1000);
}

std::mutex defaultsMutex;
DownloadWorker::Limits defaults;

// Watches one transfer's pace: nothing at all for the time-out, or too little
// in any stretch of the stall window. Samples of the running byte count are
// taken on every tick; the oldest kept is the newest one a whole window old.
class PaceWatch
{
public:
    explicit PaceWatch(const DownloadWorker::Limits &limits) : m_limits(limits) { m_clock.start(); }

    // A tick often enough that neither limit is noticed much late.
    int tickMs() const { return qMax(1, qMin(m_limits.timeoutMs, m_limits.stallWindowMs) / 60); }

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
    return defaults;
}

void DownloadWorker::setDefaultLimits(const Limits &limits)
{
    std::lock_guard lock(defaultsMutex);
    defaults = limits;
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
    qint64 contentLength = -1;
    qint64 written = 0;
    int status = 0;
    bool encoded = false;
    const QString tooLarge =
        QStringLiteral("The download stopped: the file is larger than %1").arg(SizeText(m_limits.maxBytes));
    {
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply;
        try {
            const QUrl url(m_url);
            // Only a verified TLS peer may supply the roster.
            if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
                throw ZelmarError(QStringLiteral("Only https addresses can be downloaded: %1").arg(m_url));
            QNetworkRequest request(url);
            request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(kUserAgent));
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::NoLessSafeRedirectPolicy);
            request.setMaximumRedirectsAllowed(kMaxRedirects);
            request.setSslConfiguration(tlsConfiguration());
            reply.reset(manager.get(request));
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }

        if (reply) {
            PaceWatch pace(m_limits);
            const auto fail = [&](const QString &message) {
                if (failure.isEmpty())
                    failure = message;
                reply->abort();
            };
            bool announced = false;
            const auto statusNow = [&] {
                return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            };
            // The first notification, with nothing read yet, once the final
            // response's headers are known.
            const auto announce = [&] {
                if (announced)
                    return;
                announced = true;
                contentLength = contentLengthOf(*reply);
                if (statusNow() < 300)
                    handOver([&] { emit receiveData(contentLength, 0); });
            };
            // Any sign of life from the server keeps the time-out away.
            const auto alive = [&] { pace.activity(); };
            QObject::connect(reply.get(), &QNetworkReply::socketStartedConnecting, reply.get(), alive);
            QObject::connect(reply.get(), &QNetworkReply::encrypted, reply.get(), alive);
            QObject::connect(reply.get(), &QNetworkReply::requestSent, reply.get(), alive);
            QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(), alive);
            QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&] {
                pace.activity();
                // A stated length past the limit is refused before its first byte.
                const int code = statusNow();
                if (code >= 200 && code < 300 && contentLengthOf(*reply) > m_limits.maxBytes)
                    fail(tooLarge);
            });
            QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
                if (!failure.isEmpty())
                    return;
                try {
                    announce();
                    const QByteArray block = reply->readAll();
                    pace.received(block.size());
                    if (written + block.size() > m_limits.maxBytes)
                        throw ZelmarError(tooLarge);
                    if (file->write(block) != block.size())
                        throw ZelmarError(QStringLiteral("Cannot write %1: %2").arg(m_filename, file->errorString()));
                    written += block.size();
                    if (statusNow() < 300)
                        handOver([&] { emit receiveData(contentLength, written); });
                } catch (const std::exception &e) {
                    fail(errorMessage(e));
                }
            });
            QEventLoop loop;
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            QTimer ticker;
            QObject::connect(&ticker, &QTimer::timeout, reply.get(), [&] {
                if (!failure.isEmpty() || reply->isFinished())
                    return;
                const QString slow = pace.check();
                if (!slow.isEmpty())
                    fail(slow);
            });
            ticker.start(pace.tickMs());
            if (!reply->isFinished())
                loop.exec();
            ticker.stop();

            status = statusNow();
            encoded = !reply->rawHeader("Content-Encoding").isEmpty();
            const bool cutShort = contentLength > 0 && !encoded && written < contentLength && status < 300;
            if (failure.isEmpty()) {
                if (status >= 400) {
                    QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
                    if (reason.isEmpty())
                        reason = QStringLiteral("HTTP error");
                    failure = QStringLiteral("%1 (%2)").arg(reason).arg(status);
                } else if (reply->error() != QNetworkReply::NoError) {
                    failure = reply->errorString();
                    if (cutShort) {
                        failure = QStringLiteral("The download ended after %1 of %2 bytes: %3")
                                      .arg(written)
                                      .arg(contentLength)
                                      .arg(failure);
                    } else if (announced && status < 300) {
                        failure = QStringLiteral("The download ended after %1 bytes: %2").arg(written).arg(failure);
                    }
                } else {
                    try {
                        announce(); // an empty body still gets its first notification
                    } catch (const std::exception &e) {
                        failure = errorMessage(e);
                    }
                }
            }
        }
    }

    // The file is complete and closed before anyone hears of the outcome.
    if (!file->flush() && failure.isEmpty())
        failure = QStringLiteral("Cannot write %1: %2").arg(m_filename, file->errorString());
    file.reset();
    if (failure.isEmpty() && contentLength > 0 && !encoded && written < contentLength)
        failure = QStringLiteral("The download ended after %1 of %2 bytes").arg(written).arg(contentLength);

    if (failure.isEmpty())
        handOver([this] { emit requestCompleted(); });
    else
        handOver([&] { emit requestError(failure); });
}
