#include "update/DownloadWorker.h"

#include "platform/Error.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <exception>
#include <memory>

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

} // namespace

DownloadWorker::DownloadWorker(const QString &url, const QString &filename, QObject *parent)
    : QThread(parent), m_url(url), m_filename(filename)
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
            request.setTransferTimeout(kTimeoutMs);
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::NoLessSafeRedirectPolicy);
            request.setMaximumRedirectsAllowed(kMaxRedirects);
            request.setSslConfiguration(tlsConfiguration());
            reply.reset(manager.get(request));
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }

        if (reply) {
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
            QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
                if (!failure.isEmpty())
                    return;
                try {
                    announce();
                    const QByteArray block = reply->readAll();
                    if (file->write(block) != block.size())
                        throw ZelmarError(QStringLiteral("Cannot write %1: %2").arg(m_filename, file->errorString()));
                    written += block.size();
                    if (statusNow() < 300)
                        handOver([&] { emit receiveData(contentLength, written); });
                } catch (const std::exception &e) {
                    failure = errorMessage(e);
                    reply->abort();
                }
            });
            QEventLoop loop;
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            if (!reply->isFinished())
                loop.exec();

            status = statusNow();
            encoded = !reply->rawHeader("Content-Encoding").isEmpty();
            if (failure.isEmpty()) {
                if (status >= 400) {
                    QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
                    if (reason.isEmpty())
                        reason = QStringLiteral("HTTP error");
                    failure = QStringLiteral("%1 (%2)").arg(reason).arg(status);
                } else if (reply->error() != QNetworkReply::NoError) {
                    failure = reply->errorString();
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
