/*
 * Keeps a worked table current from the user's log file. A file watcher, a poll timer and a 50 ms
 * single-shot timer all lead to schedule, which starts a read on the background task or, while one
 * runs, sets m_again so that exactly one more read follows. On the worker thread the read decides
 * whether the file was only appended to, by comparing its first bytes and the bytes before the
 * previous end with those saved, and then reads either the rest or the whole file. take applies
 * the Result on the owning thread, drops results outdated by a newer generation, and replays the
 * contacts the decoding program logged onto every new whole table.
 */
#include "onair/WorkedLog.h"

#include "platform/BackgroundTask.h"
#include "roster/MemberRoster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include <algorithm>

namespace {

// What is compared to tell an appended log from a rewritten one: the first
// bytes of the file and the last ones before where the read ended.
constexpr qint64 kPrint = 64;
// Contacts logged by the decoding program kept for the next whole read.
constexpr std::size_t kMaxLogged = 1000;

// Empty on a negative offset, a non-positive count or a failed seek. An empty saved tail therefore
// matches the empty read at end, so a log read whole while empty can afterwards be appended to.
QByteArray readAt(QFile &file, qint64 at, qint64 n)
{
    if (at < 0 || n <= 0 || !file.seek(at))
        return {};
    return file.read(n);
}

} // namespace

// Carried by value from the worker to take. It holds either a fresh table (whole) or the member
// contacts found past the old end (appended), together with the bookmark for the next read:
// format, utf16, end, head and tail.
struct WorkedLog::Result
{
    quint64 generation = 0;
    QString error;
    bool whole = false;
    bool unchanged = false;
    std::shared_ptr<WorkedTable> table; // a whole read
    WorkedContacts appended; // the rest of the log
    std::optional<LogFormat> format;
    bool utf16 = false;
    qint64 end = 0;
    QByteArray head, tail;
    qint64 bytes = 0;
};

WorkedLog::WorkedLog(QObject *parent) : QObject(parent)
{
    m_task = new BackgroundTask(this);
    m_watcher = new QFileSystemWatcher(this);
    // Notices come in bursts while a logger writes; one read follows them.
    m_soon = new QTimer(this);
    m_soon->setSingleShot(true);
    m_soon->setInterval(50);
    connect(m_soon, &QTimer::timeout, this, &WorkedLog::schedule);
    m_poll = new QTimer(this);
    m_poll->setInterval(kPollMs);
    connect(m_poll, &QTimer::timeout, this, [this] {
        const QFileInfo info(m_path);
        // Compares against the size and time recorded when the last read started, so an untouched
        // file costs no read. A vanished file also schedules one, which then records why it cannot
        // be opened.
        if (info.size() != m_seenSize || info.lastModified() != m_seenModified || !info.exists())
            schedule();
    });
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] {
        // A file replaced by renaming another over it is no longer watched.
        watchPath();
        m_soon->start();
    });
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        watchPath();
        const QFileInfo info(m_path);
        // Other files in the same folder change it too; only a log that looks different is read
        // again.
        if (info.size() != m_seenSize || info.lastModified() != m_seenModified)
            m_soon->start();
    });
}

WorkedLog::~WorkedLog()
{
    // The task waits for its thread; nothing is delivered to a half-gone object.
    blockSignals(true);
}

void WorkedLog::setPath(const QString &path)
{
    // The same non-empty path keeps everything as it is. An empty path always goes on to clear the
    // state and emit, even when it was already empty.
    if (path == m_path && !m_path.isEmpty())
        return;
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    m_path = path;
    // Makes take discard the result of a read still running for the old path and start a fresh
    // read instead.
    ++m_generation;
    m_table.reset();
    m_logged.clear();
    m_error.clear();
    m_format.reset();
    m_end = 0;
    m_head.clear();
    m_tail.clear();
    m_seenSize = -1;
    m_seenModified = {};
    m_bytesRead = 0;
    m_wholeReads = 0;
    m_again = false;
    m_wholeNext = true;
    if (m_path.isEmpty()) {
        m_poll->stop();
        emit changed();
        emit stateChanged();
        return;
    }
    watchPath();
    m_poll->start();
    startRead();
    emit changed();
    emit stateChanged();
}

void WorkedLog::setRoster(std::shared_ptr<const MemberRoster> roster)
{
    if (roster == m_roster)
        return;
    m_roster = std::move(roster);
    // Without a path there is nothing to read; the next setPath reads against this roster.
    if (m_path.isEmpty())
        return;
    ++m_generation;
    m_wholeNext = true;
    m_again = false;
    startRead();
}

void WorkedLog::watchPath()
{
    if (m_path.isEmpty())
        return;
    const QFileInfo info(m_path);
    // The folder tells of a log deleted and made again.
    const QString folder = info.absolutePath();
    // The folder is watched only while it exists, and the file only while it exists. A missing log
    // is then noticed through the folder once it is made.
    if (!m_watcher->directories().contains(folder) && QFileInfo(folder).isDir())
        m_watcher->addPath(folder);
    if (info.exists() && !m_watcher->files().contains(m_path))
        m_watcher->addPath(m_path);
}

std::optional<WorkedState> WorkedLog::state(qint64 zelmar, const QString &band) const
{
    if (!m_table)
        return std::nullopt;
    // The table compares band names as bytes.
    const QByteArray b = band.toLatin1();
    return m_table->stateOf(zelmar, std::string_view(b.constData(), std::size_t(b.size())), CurrentUtcYear());
}

void WorkedLog::addLogged(const LoggedContact &contact)
{
    if (m_path.isEmpty())
        return;
    m_logged.push_back(contact);
    // Bounded, with the oldest contact dropped first: the 1001st contact pushes out the first one.
    if (m_logged.size() > kMaxLogged)
        m_logged.pop_front();
    // Before the first whole read the contact is only kept; take marks it on the new table.
    if (!m_table)
        return;
    const QByteArray call = contact.call.toUtf8(), band = contact.band.toLatin1();
    m_table->mark(std::string_view(call.constData(), std::size_t(call.size())),
                 std::string_view(band.constData(), std::size_t(band.size())), contact.date);
    emit changed();
    emit stateChanged();
}

QString WorkedLog::stateText() const
{
    if (m_path.isEmpty())
        return {};
    const QString name = QDir::toNativeSeparators(m_path);
    if (!m_error.isEmpty())
        return QStringLiteral("cannot read your log: %1").arg(m_error);
    if (!m_table)
        return QStringLiteral("reading your log %1").arg(name);
    return QStringLiteral("your log %1: %2 contacts, %3 members worked")
        .arg(name)
        .arg(m_table->contacts())
        .arg(m_table->membersWorked());
}

bool WorkedLog::reading() const
{
    return m_task->isBusy();
}

void WorkedLog::checkNow()
{
    schedule();
}

void WorkedLog::schedule()
{
    if (m_path.isEmpty())
        return;
    // Notices arriving during a read collapse into the single read that take starts afterwards.
    if (m_task->isBusy()) {
        m_again = true;
        return;
    }
    startRead();
}

void WorkedLog::waitForReads()
{
    // Loops because each delivered result can call for another read, either through m_again or
    // through an outdated generation.
    while (m_task->isBusy())
        m_task->finish();
}

void WorkedLog::startRead()
{
    m_again = false;
    const QFileInfo info(m_path);
    // Recorded before reading, so a write made during the read shows up at the next poll and leads
    // to another read.
    m_seenSize = info.size();
    m_seenModified = info.lastModified();
    // A UTF-16 log, or one without a table or known format yet, is always read whole.
    const bool whole = m_wholeNext || !m_table || !m_format || m_utf16;
    const quint64 generation = m_generation;
    // Everything the worker needs is copied into the lambda, so the worker touches no member of
    // this object.
    std::function<Result()> work = [path = m_path, roster = m_roster, whole, format = m_format, end = m_end,
                                    head = m_head, tail = m_tail, generation]() {
        Result r;
        r.generation = generation;
        try {
            const QFileInfo fileInfo(path);
            if (fileInfo.exists() && !fileInfo.isFile())
                throw ZelmarError(QStringLiteral("%1 is not a regular file").arg(QDir::toNativeSeparators(path)));
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw ZelmarError(
                    QStringLiteral("Cannot open the log %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
            const qint64 size = file.size();
            r.head = readAt(file, 0, kPrint);
            // A byte-order mark at the start of the file marks it as UTF-16.
            r.utf16 = r.head.startsWith("\xFF\xFE") || r.head.startsWith("\xFE\xFF");
            // Appended to only when everything read before is still there.
            r.whole = whole || !roster || size < end || !r.head.startsWith(head) || readAt(file, end - tail.size(), tail.size()) != tail;
            // The bookmark is carried forward, so take keeps the same end, tail and format.
            if (!r.whole && size == end) {
                r.unchanged = true;
                r.format = format;
                r.end = end;
                r.tail = tail;
                return r;
            }
            LogReadControl control;
            // Feeds bytesRead(), which counts what each kind of read costs.
            control.progress = [&r](qint64 bytesRead, qint64) { r.bytes = bytesRead; };
            if (r.whole) {
                r.table = std::make_shared<WorkedTable>(roster);
                // The format stays unset here, so the next read is whole again.
                if (size == 0) {
                    // A log just started holds no contact yet.
                    r.end = 0;
                    return r;
                }
                file.seek(0);
                WorkedSink sink(*r.table);
                r.format = ReadLog(file, path, size, sink, control);
                r.end = sink.end();
            } else {
                try {
                    file.seek(end);
                    LogReadControl rest = control;
                    rest.format = format;
                    r.format = format;
                    // Member contacts go into a list rather than the table, which belongs to the
                    // owning thread and is changed only in take.
                    WorkedSink sink(*roster, r.appended);
                    ReadLog(file, path, size - end, sink, rest);
                    // The sink's end counts from where this read began. For example, 5000 plus 230
                    // gives 5230; with 0 the end stays at 5000 and the next read starts there
                    // again.
                    r.end = sink.end() > 0 ? end + sink.end() : end;
                } catch (const ZelmarError &) {
                    // Read whole, so that the message counts bytes and records from the start.
                    r.whole = true;
                    r.appended = {};
                    r.table = std::make_shared<WorkedTable>(roster);
                    file.seek(0);
                    WorkedSink sink(*r.table);
                    r.format = ReadLog(file, path, size, sink, control);
                    r.end = sink.end();
                }
            }
            // Up to 64 bytes ending at the new end. An end of 30 keeps bytes 0 to 29; an end of
            // 5230 keeps bytes 5166 to 5229.
            r.tail = readAt(file, std::max<qint64>(0, r.end - kPrint), std::min(r.end, kPrint));
        } catch (const ZelmarError &e) {
            r.error = e.message();
        } catch (const std::exception &e) {
            r.error = QString::fromLocal8Bit(e.what());
        }
        return r;
    };
    m_task->start<Result>(std::move(work), [this](Result r) { take(std::move(r)); });
}

void WorkedLog::take(Result r)
{
    // Its bytes are not counted. A new read starts with the current generation.
    if (r.generation != m_generation) {
        if (!m_path.isEmpty())
            startRead();
        return;
    }
    // Counted even when the read failed.
    m_bytesRead += r.bytes;
    const bool hadError = !m_error.isEmpty();
    bool changedState = false;
    if (!r.error.isEmpty()) {
        // The last state read stands; the next read starts from the beginning.
        m_error = r.error;
        // The table read before is kept, so worked state is still given while the error is shown.
        m_wholeNext = true;
    } else {
        m_error.clear();
        m_wholeNext = false;
        m_format = r.format;
        m_utf16 = r.utf16;
        m_end = r.end;
        m_head = r.head;
        m_tail = r.tail;
        if (r.whole) {
            ++m_wholeReads;
            m_table = std::move(r.table);
            // Contacts logged since the path was set are marked again, because a log read whole
            // may not hold them yet; marking a contact twice changes nothing.
            for (const LoggedContact &c : m_logged) {
                const QByteArray call = c.call.toUtf8(), band = c.band.toLatin1();
                m_table->mark(std::string_view(call.constData(), std::size_t(call.size())),
                             std::string_view(band.constData(), std::size_t(band.size())), c.date);
            }
            changedState = true;
        } else if (!r.unchanged) {
            const int before = m_table->membersWorked();
            for (const WorkedContacts::Contact &c : r.appended.members)
                changedState = m_table->addMember(c.member, c.band, c.year) || changedState;
            // The table receives the appended totals: all contacts and member contacts.
            m_table->countContacts(r.appended.contacts, qint64(r.appended.members.size()));
            changedState = changedState || before != m_table->membersWorked();
        }
    }
    if (changedState)
        emit changed();
    // An unchanged, error-free read that follows an error-free one emits nothing.
    if (changedState || hadError || !m_error.isEmpty() || r.whole || !r.unchanged)
        emit stateChanged();
    if (m_again)
        startRead();
}
