#include "onair/SpotFileReader.h"

#include "roster/MemberRoster.h"
#include "onair/SpotLine.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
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
        std::vector<char> buffer(1 << 20);
        std::size_t kept = 0; // bytes of an unfinished line at the start
        bool dropping = false; // inside a line longer than the limit
        std::string scratch;
        QList<OnAirHit> batch;
        batch.reserve(1024);
        qint64 spots = 0;
        qint64 lastPosted = 0;
        // Read again for every batch: a live stream runs for hours.
        qint64 now = clock();
        const auto handle = [&](std::string_view line) {
            // Most spots are of others: the rest of a line is read for members only.
            SpotLine spot;
            if (!ScanSpotLine(line, spot))
                return;
            ++spots;
            const int index = roster ? FindMemberByBaseCall(*roster, spot.call, scratch) : -1;
            if (index < 0)
                return;
            ParseSpotLine(line, spot);
            const MemberRoster::Member member = roster->member(index);
            OnAirHit h;
            h.utcMs = spotTime(spot.time, now);
            h.call = qstring(spot.call).toUpper();
            h.zelmar = member.zelmar;
            h.name = qstring(member.name);
            h.status = qstring(member.status);
            h.khz = spot.khz;
            h.band = qstring(BandOfKhz(spot.khz));
            h.mode = qstring(SpotMode(spot.comment));
            h.hasSnr = spot.fromSkimmer() && SpotSnr(spot.comment, h.snr);
            h.source = qstring(spot.spotter) + via;
            batch.append(std::move(h));
        };
        QString error;
        for (;;) {
            const qint64 got = file->read(buffer.data() + kept, qint64(buffer.size() - kept));
            now = clock();
            if (got < 0) {
                error = file->errorString();
                break;
            }
            const std::size_t end = kept + std::size_t(got);
            std::size_t start = 0;
            for (;;) {
                const void *nl = std::memchr(buffer.data() + start, '\n', end - start);
                if (!nl)
                    break;
                const std::size_t stop = std::size_t(static_cast<const char *>(nl) - buffer.data());
                if (!dropping && stop - start <= kMaxSpotLine + 1)
                    handle(std::string_view(buffer.data() + start, stop - start));
                dropping = false;
                start = stop + 1;
            }
            if (got == 0) {
                if (!dropping && start < end && end - start <= kMaxSpotLine)
                    handle(std::string_view(buffer.data() + start, end - start));
                break;
            }
            // An unfinished line moves to the front; a long one is dropped.
            kept = end - start;
            if (dropping || kept > kMaxSpotLine + 1) {
                dropping = true;
                kept = 0;
            } else {
                std::memmove(buffer.data(), buffer.data() + start, kept);
            }
            // Standard input hands over what it has at once; a file in big batches.
            if (batch.size() >= 1024 || (!batch.isEmpty() && got < qint64(buffer.size() / 2))
                || spots - lastPosted >= 100000) {
                if (!post(std::exchange(batch, {}), spots, nullptr))
                    return;
                batch.reserve(1024);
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
