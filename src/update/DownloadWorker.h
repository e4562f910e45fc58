#pragma once

#include <QString>
#include <QThread>

#include <atomic>

// The transfer of one file over HTTPS, on a thread of its own. The worker owns
// its network manager and its output file, so whoever listens may go away
// while it winds down.
//
// Every notification is a signal emitted on the thread that owns this object
// (the one that created it, normally the UI thread) while the worker waits:
// the worker hands each step over with a blocking queued call. Handlers
// therefore run on that thread and may touch widgets. That thread must not
// block waiting for the worker (wait()) before the last notification has been
// handled, or both wait for each other.
class DownloadWorker : public QThread
{
    Q_OBJECT

public:
    static constexpr const char *kUserAgent =
        "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 7.0; InfoPath.3; .NET CLR 3.1.40767; "
        "Trident/6.0; en-IN)";
    static constexpr int kTimeoutMs = 60000;
    static constexpr int kMaxRedirects = 5;
    static constexpr int kStallWindowMs = 60000;
    static constexpr qint64 kStallMinBytes = 16 * 1024;
    static constexpr qint64 kMaxBytes = qint64(256) * 1024 * 1024;
    static constexpr int kRateGraceMs = 60000;
    static constexpr qint64 kMinBytesPerSecond = 16 * 1024;
    static constexpr int kDeadlineMs = 10 * 60000;
    // What is kept of an answer that is not the file, to quote in the message.
    static constexpr qint64 kMaxErrorBody = 64 * 1024;

    // What a transfer may take: a server that sends nothing for timeoutMs
    // (connecting, sending, waiting for the answer, between blocks) has timed
    // out; one that sends less than stallMinBytes in any stretch of
    // stallWindowMs has stalled; one whose average since the start falls
    // below minBytesPerSecond after rateGraceMs is too slow; a transfer not
    // done after deadlineMs is stopped; a body past maxBytes is refused.
    // Every byte the server sends counts, its headers included.
    struct Limits
    {
        int timeoutMs = kTimeoutMs;
        int stallWindowMs = kStallWindowMs;
        qint64 stallMinBytes = kStallMinBytes;
        qint64 maxBytes = kMaxBytes;
        int rateGraceMs = kRateGraceMs;
        qint64 minBytesPerSecond = kMinBytesPerSecond;
        int deadlineMs = kDeadlineMs;
    };

    // The limits of workers made without their own; tests shorten them so
    // that a stalled server fails in a moment. They start from the values
    // above, each shortened by ZELMAR_DOWNLOAD_LIMITS when it names it
    // ("timeout=MS,stall=MS,grace=MS,deadline=MS,max=BYTES": tests of the
    // built programs); it can never lengthen one.
    static Limits defaultLimits();
    static void setDefaultLimits(const Limits &limits);

    DownloadWorker(const QString &url, const QString &filename, QObject *parent = nullptr);
    DownloadWorker(const QString &url, const QString &filename, const Limits &limits, QObject *parent = nullptr);
    ~DownloadWorker() override;

    const QString &url() const { return m_url; }
    const QString &filename() const { return m_filename; }

    // Stops the transfer from any thread: it then ends with requestError and
    // kCancelledMessage, as soon as the worker sees it (at most a tenth of a
    // second, or once the hand-over under way has been handled).
    void cancel();
    bool cancelled() const { return m_cancelled; }
    static constexpr const char *kCancelledMessage = "The download was cancelled";

    // True when the thread ended by a failure that none of the notifications
    // below could report (a handler that raised before or while reporting).
    bool endedByException() const { return m_endedByException; }

signals:
    // Before anything else: what is fetched into which file.
    void transferStarted(const QString &url, const QString &filename);
    // Progress, only for the answer that is the file (status 200): once with
    // a read count of 0 before the first byte, then after each block written.
    // contentLength is -1 when the response states no length (or 0).
    void receiveData(qint64 contentLength, qint64 readCount);
    // The whole body is in the file and the file is closed.
    void requestCompleted();
    // The request failed: name resolution, connection, TLS, time-out, stall,
    // too slow, the deadline, a cancel, any answer other than 200 (its body
    // is read to at most kMaxErrorBody and dropped), an answer that breaks
    // the protocol, a body shorter than its stated length or longer than the
    // limit, a write error. The message says why.
    void requestError(const QString &message);
    // The local file could not be opened (no request was sent), or another
    // failure arose outside the request's own reporting.
    void downloadError();

protected:
    void run() override;

private:
    template <typename Step>
    void handOver(Step &&step);
    void transfer();

    const QString m_url;
    const QString m_filename;
    const Limits m_limits;
    std::atomic<bool> m_endedByException{false};
    std::atomic<bool> m_cancelled{false};
};
