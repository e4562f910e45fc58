#include "onair/SpotFileReader.h"

#include "onair/SpotLine.h"
#include "platform/Ascii.h"
#include "roster/MemberRoster.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// What the reading thread and the owner share. The owner may go while the
// thread still waits for input: it then finds no receiver and stops.
struct SpotFileReader::Shared
{
    std::mutex mutex;
    std::condition_variable room;
    SpotFileReader *receiver = nullptr;
    int unread = 0; // batches handed over and not yet taken
    static constexpr int kMaxUnread = 4;

    // Waits for room; false when the owner has gone.
    bool waitForRoom()
    {
        std::unique_lock lock(mutex);
        room.wait(lock, [this] { return !receiver || unread < kMaxUnread; });
        return receiver != nullptr;
    }
};

namespace {

QString qstring(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The spot's own time on the day it lies in, or now when it has none: a
// replayed session keeps the spacing of its spots. A time more than an hour
// ahead of now belongs to the day before.
qint64 spotTime(int hhmm, qint64 now)
{
    if (hhmm < 0)
        return now;
    const qint64 dayStart = now - now % 86400000;
    qint64 t = dayStart + (hhmm / 100 * 60 + hhmm % 100) * 60000LL;
    if (t > now + 3600000)
        t -= 86400000;
    return t;
}

// Bytes read at a time, and the least of them worth halving between two
// threads.
constexpr std::size_t kBuffer = std::size_t(1) << 20;
constexpr std::size_t kSplitAt = std::size_t(1) << 18;

// A second thread that reads the second half of a big read while the
// reader reads the first.
class HalfWorker
{
public:
    HalfWorker() : m_thread([this] { loop(); }) {}
    ~HalfWorker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    HalfWorker(const HalfWorker &) = delete;
    HalfWorker &operator=(const HalfWorker &) = delete;

    void run(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_job = std::move(job);
        }
        m_changed.notify_all();
    }

    // Until the job given last has ended.
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_job; });
    }

private:
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_quit || m_job; });
            if (!m_job)
                return;
            const std::function<void()> job = m_job;
            lock.unlock();
            job();
            lock.lock();
            m_job = nullptr;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_job;
    bool m_quit = false;
    std::thread m_thread; // last: it starts with the others in place
};

// The members among spot lines, found in the order of the lines. Calls are
// looked up a batch at a time: the roster's slots for a whole batch are
// asked for first, so their reads from memory overlap instead of following
// one another, most spots being of others. Without a roster the spots are
// only counted.
class MemberLines
{
public:
    MemberLines(const MemberRoster *roster, qint64 now, const QString &via, QList<OnAirHit> &hits)
        : m_roster(roster), m_now(now), m_via(via), m_hits(hits)
    {
    }

    // Whole lines, each ended by a line feed; lines longer than the limit
    // are passed over.
    void scan(const char *begin, const char *end)
    {
        while (begin < end) {
            const auto *nl = static_cast<const char *>(std::memchr(begin, '\n', std::size_t(end - begin)));
            if (!nl)
                nl = end;
            if (std::size_t(nl - begin) <= kMaxSpotLine + 1)
                add(std::string_view(begin, std::size_t(nl - begin)));
            begin = nl + 1;
        }
        flush();
    }

    // One line; its member is found by flush() at the latest, and the line
    // must stay until then.
    void add(std::string_view line)
    {
        Pending &p = m_pending[m_count];
        if (!ScanSpotLine(line, p.spot))
            return;
        ++m_spots;
        if (!m_roster)
            return;
        p.key = BaseCallKey(p.spot.call, p.buffer);
        if (p.key.empty())
            return;
        p.line = line;
        p.hash = MemberRoster::hashOf(p.key);
        m_roster->prefetch(p.hash);
        if (++m_count == kBatch)
            flush();
    }

    void flush()
    {
        // In steps, each asking for what the next reads: the slots were
        // asked for by add, the records of the likely members now.
        for (std::size_t i = 0; i < m_count; ++i)
            m_pending[i].index = m_roster->candidate(m_pending[i].key, m_pending[i].hash);
        for (std::size_t i = 0; i < m_count; ++i)
            if (m_pending[i].index >= 0)
                m_roster->prefetchRecord(m_pending[i].index);
        for (std::size_t i = 0; i < m_count; ++i) {
            Pending &p = m_pending[i];
            if (p.index < 0)
                continue;
            const int index = m_roster->isKey(p.index, p.key) ? p.index : m_roster->find(p.key, p.hash);
            if (index >= 0)
                hit(p.line, p.spot, index);
        }
        m_count = 0;
    }

    qint64 spots() const { return m_spots; }

private:
    // Most spots are of others: the rest of a line is read for members only.
    void hit(std::string_view line, SpotLine &spot, int index)
    {
        ParseSpotLine(line, spot);
        const MemberRoster::Member member = m_roster->member(index);
        OnAirHit h;
        h.utcMs = spotTime(spot.time, m_now);
        h.call = upperCall(spot.call);
        h.zelmar = member.zelmar;
        h.name = qstring(member.name);
        h.status = m_status.take(member.status);
        h.khz = spot.khz;
        h.band = m_band.take(BandOfKhz(spot.khz));
        h.mode = m_mode.take(SpotMode(spot.comment));
        h.hasSnr = spot.fromSkimmer() && SpotSnr(spot.comment, h.snr);
        QString source(qsizetype(spot.spotter.size()) + m_via.size(), Qt::Uninitialized);
        if (IsAscii(spot.spotter)) {
            QChar *out = source.data();
            for (const char c : spot.spotter)
                *out++ = QLatin1Char(c);
            std::copy(m_via.cbegin(), m_via.cend(), out);
        } else {
            source = qstring(spot.spotter) + m_via;
        }
        h.source = std::move(source);
        m_hits.append(std::move(h));
    }

    static QString upperCall(std::string_view call)
    {
        if (!IsAscii(call))
            return qstring(call).toUpper();
        QString text(qsizetype(call.size()), Qt::Uninitialized);
        QChar *out = text.data();
        for (const char c : call)
            *out++ = QLatin1Char(AsciiUpper(c));
        return text;
    }

    // The few texts that recur (band, mode, status) shared, not made anew.
    // Each is kept by view: every one comes from a fixed table or from the
    // roster, never from the read buffer, which the next read overwrites.
    struct Recurring
    {
        std::string_view last;
        QString text;
        QString take(std::string_view bytes)
        {
            if (bytes.empty())
                return qstring(bytes);
            if (bytes != last || text.isNull()) {
                text = qstring(bytes);
                last = bytes;
            }
            return text;
        }
    };

    static constexpr std::size_t kBatch = 16;
    struct Pending
    {
        std::string_view line;
        SpotLine spot;
        std::string_view key; // in buffer
        std::size_t hash = 0;
        int index = -1; // the likely member
        char buffer[kMaxLookupCall];
    };

    const MemberRoster *m_roster;
    const qint64 m_now;
    const QString &m_via;
    QList<OnAirHit> &m_hits;
    Pending m_pending[kBatch];
    std::size_t m_count = 0;
    qint64 m_spots = 0;
    Recurring m_status, m_band, m_mode;
};

} // namespace

SpotFileReader::SpotFileReader(QObject *parent)
    : QObject(parent), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    qRegisterMetaType<OnAirHit>();
    qRegisterMetaType<QList<OnAirHit>>();
}

SpotFileReader::~SpotFileReader()
{
    stop();
}

void SpotFileReader::stop()
{
    if (!m_shared)
        return;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->receiver = nullptr;
    }
    m_shared->room.notify_all();
    m_shared.reset();
}

bool SpotFileReader::start(const QString &path, std::shared_ptr<const MemberRoster> roster, QString *error)
{
    stop();
    auto file = std::make_shared<QFile>();
    bool opened;
    if (path == QLatin1String("-")) {
        m_name = QStringLiteral("standard input");
        // By descriptor: a read returns what a pipe holds instead of waiting for a full buffer.
        opened = file->open(0, QIODevice::ReadOnly | QIODevice::Unbuffered);
    } else {
        m_name = QFileInfo(path).fileName();
        file->setFileName(path);
        const QFileInfo info(path);
        // A named pipe without a writer would block the open itself, before
        // any time-out; a device reads without end. Standard input ("-")
        // is the way to read from a pipe.
        if (info.isDir() || (info.exists() && !info.isFile())) {
            if (error)
                *error = QStringLiteral("cannot read %1: %2")
                             .arg(path, info.isDir() ? QStringLiteral("it is a folder")
                                                     : QStringLiteral("it is not a regular file"));
            return false;
        }
        opened = file->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    if (!opened) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file->errorString());
        return false;
    }
    m_shared = std::make_shared<Shared>();
    m_shared->receiver = this;
    const QString via = QStringLiteral(" via ") + m_name;
    std::thread([shared = m_shared, file, roster = std::move(roster), via, clock = m_clock] {
        const auto post = [&](QList<OnAirHit> batch, qint64 spots, const QString *end) {
            if (!shared->waitForRoom())
                return false;
            std::lock_guard lock(shared->mutex);
            if (!shared->receiver)
                return false;
            ++shared->unread;
            SpotFileReader *receiver = shared->receiver;
            Shared *from = shared.get();
            if (end)
                QMetaObject::invokeMethod(
                    receiver, [receiver, from, spots, e = *end] { receiver->takeEnd(from, e, spots); },
                    Qt::QueuedConnection);
            else
                QMetaObject::invokeMethod(
                    receiver, [receiver, from, spots, b = std::move(batch)] { receiver->takeBatch(from, b, spots); },
                    Qt::QueuedConnection);
            return true;
        };
        // Not cleared: the pages are touched by the reads alone.
        const std::unique_ptr<char[]> buffer(new char[kBuffer]);
        std::size_t kept = 0; // bytes of an unfinished line at the start
        bool dropping = false; // inside a line longer than the limit
        // A read's hits come on top of a batch not yet full.
        constexpr qsizetype kBatchRoom = 2048;
        QList<OnAirHit> batch, second;
        batch.reserve(kBatchRoom);
        qint64 spots = 0;
        qint64 lastPosted = 0;
        std::optional<HalfWorker> helper;
        QString error;
        for (;;) {
            const qint64 got = file->read(buffer.get() + kept, qint64(kBuffer - kept));
            // Read again for every batch: a live stream runs for hours.
            const qint64 now = clock();
            if (got < 0) {
                error = file->errorString();
                break;
            }
            const char *const begin = buffer.get();
            const char *const end = begin + kept + std::size_t(got);
            const char *start = begin;
            if (dropping) {
                const auto *nl = static_cast<const char *>(std::memchr(start, '\n', std::size_t(end - start)));
                start = nl ? nl + 1 : end;
                dropping = !nl;
            }
            // Whole lines up to the last line feed; the rest waits for more.
            const char *wholeEnd = end;
            while (wholeEnd > start && wholeEnd[-1] != '\n')
                --wholeEnd;
            const std::size_t whole = std::size_t(wholeEnd - start);
            // A big read is halved at a line feed, the second half read by a
            // second thread meanwhile.
            const char *half = whole >= kSplitAt ? start + whole / 2 : wholeEnd;
            while (half < wholeEnd && half[-1] != '\n')
                ++half;
            MemberLines first(roster.get(), now, via, batch);
            std::optional<MemberLines> rest;
            if (half < wholeEnd) {
                if (!helper)
                    helper.emplace();
                rest.emplace(roster.get(), now, via, second);
                helper->run([&rest, half, wholeEnd] { rest->scan(half, wholeEnd); });
            }
            first.scan(start, half);
            spots += first.spots();
            if (rest) {
                helper->wait();
                spots += rest->spots();
                for (OnAirHit &h : second)
                    batch.append(std::move(h));
                second.clear();
            }
            if (got == 0) {
                if (!dropping && wholeEnd < end && std::size_t(end - wholeEnd) <= kMaxSpotLine) {
                    MemberLines last(roster.get(), now, via, batch);
                    last.add(std::string_view(wholeEnd, std::size_t(end - wholeEnd)));
                    last.flush();
                    spots += last.spots();
                }
                break;
            }
            // An unfinished line moves to the front; a long one is dropped.
            kept = std::size_t(end - wholeEnd);
            if (dropping || kept > kMaxSpotLine + 1) {
                dropping = true;
                kept = 0;
            } else {
                std::memmove(buffer.get(), wholeEnd, kept);
            }
            // Standard input hands over what it has at once; a file in big batches.
            if (batch.size() >= 1024 || (!batch.isEmpty() && got < qint64(kBuffer / 2))
                || spots - lastPosted >= 100000) {
                if (!post(std::exchange(batch, {}), spots, nullptr))
                    return;
                batch.reserve(kBatchRoom);
                lastPosted = spots;
            }
        }
        if (!batch.isEmpty() && !post(std::exchange(batch, {}), spots, nullptr))
            return;
        post({}, spots, &error);
    }).detach();
    return true;
}

void SpotFileReader::takeBatch(Shared *from, const QList<OnAirHit> &batch, qint64 spots)
{
    // A batch of a read stopped since is dropped.
    if (!m_shared || m_shared.get() != from)
        return;
    {
        std::lock_guard lock(m_shared->mutex);
        --m_shared->unread;
    }
    m_shared->room.notify_all();
    m_spots = spots;
    if (!batch.isEmpty())
        emit hits(batch);
}

void SpotFileReader::takeEnd(Shared *from, const QString &error, qint64 spots)
{
    if (!m_shared || m_shared.get() != from)
        return;
    takeBatch(from, {}, spots);
    stop();
    emit finished(error);
}
