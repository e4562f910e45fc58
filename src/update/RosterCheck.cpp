/*
 * Checks on its own thread, over HTTPS, whether the roster at a URL differs from the copy the
 * stored validators describe, reading only the response head. check() sends the stored ETag and
 * Last-Modified as conditions, and judge() turns the status and headers into Unchanged, Newer or
 * Failed. run() turns any std::exception into Failed with its message.
 */
#include "update/RosterCheck.h"

#include "platform/Error.h"
#include "update/DownloadWorker.h"
#include "update/HttpResponse.h"
#include "update/HttpsGet.h"
#include "update/HttpsRequest.h"

#include <QDeadlineTimer>

namespace {

// A weak tag names the same file as its strong form, for this purpose.
QByteArray opaqueTag(const QByteArray &etag)
{
    const QByteArray tag = etag.trimmed();
    // A weak tag such as W/"a1" compares as "a1", so it matches a stored strong "a1".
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
    // run() writes the members, so the object must outlive the thread.
    wait();
}

RosterCheck::Outcome RosterCheck::judge(int status, const QByteArray &etag, const QByteArray &lastModified,
                                        const RosterValidators &stored)
{
    if (status == 304)
        return Outcome::Unchanged;
    if (status != 200)
        return Outcome::Failed;
    // The ETag decides whenever both sides have one; Last-Modified is compared only without one.
    if (!stored.etag.isEmpty() && !etag.trimmed().isEmpty())
        return opaqueTag(etag) == opaqueTag(stored.etag) ? Outcome::Unchanged : Outcome::Newer;
    if (!stored.lastModified.isEmpty() && !lastModified.trimmed().isEmpty())
        return lastModified.trimmed() == stored.lastModified ? Outcome::Unchanged : Outcome::Newer;
    // A 200 with nothing to compare against counts as Newer.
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
    const DownloadWorker::Limits limits = DownloadWorker::defaultLimits();
    const QDeadlineTimer deadline(limits.timeoutMs);
    // For example, 30000 ms reads "30 seconds", while 1000 or 1500 ms stay in ms.
    const QString span = limits.timeoutMs % 1000 == 0 && limits.timeoutMs > 1000
        ? QStringLiteral("%1 seconds").arg(limits.timeoutMs / 1000)
        : QStringLiteral("%1 ms").arg(limits.timeoutMs);

    HttpsGet::Handlers on;
    // The head says it all; the archive itself never comes down.
    on.head = [](const HttpResponse &) { throw HttpsGet::Enough{}; };
    on.watch = [&](const HttpResponse &) {
        // An empty message lets the request go on; a non-empty one ends it.
        return deadline.hasExpired() ? QStringLiteral("The server did not answer in %1").arg(span) : QString();
    };
    HttpsGet get(m_url,
                 {QStringLiteral("Only https addresses can be checked: %1"),
                  QStringLiteral("The server's answer is not valid: %1"), QStringLiteral("The check was cancelled")},
                 on);
    get.setConditions(m_stored.etag, m_stored.lastModified);
    get.setReadBufferSize(16 * 1024);
    // The timeout divided by 60, kept within 1..100 ms: 30000 ms gives 100.
    get.setTickMs(qBound(1, limits.timeoutMs / 60, 100));
    const HttpResponse response = get.run(m_cancelled);
    m_status = response.status();
    m_outcome = judge(m_status, response.header("ETag"), response.header("Last-Modified"), m_stored);
    if (m_outcome == Outcome::Failed)
        m_failure = HttpStatusText(response);
}
