#pragma once

#include "onair/LoggedContact.h"
#include "onair/WorkedTable.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <optional>

class BackgroundTask;
class MemberRoster;
class QFileSystemWatcher;
class QTimer;

// The user's log, kept current: read whole at first on a worker thread,
// then watched. A log that grew is read from where the last read ended; one
// that was rewritten, shrank or was replaced is read whole again. Contacts
// the decoding program logs count at once and again after every whole
// read, until the log has them (counting twice changes nothing).
class WorkedLog : public QObject
{
    Q_OBJECT

public:
    // How often the file is looked at where change notices are unreliable.
    static constexpr int kPollMs = 10000;

    explicit WorkedLog(QObject *parent = nullptr);
    ~WorkedLog() override;

    // An empty path: no log, no worked state.
    void setPath(const QString &path);
    QString path() const { return m_path; }
    // A new roster: the log is read whole against it.
    void setRoster(std::shared_ptr<const MemberRoster> roster);

    // Whether there is a worked state to give: a log is set and has been read.
    bool ready() const { return m_table != nullptr; }
    // The state of a member heard on a band, in the current UTC year;
    // nothing while there is no worked state.
    std::optional<WorkedState> state(qint64 zelmar, const QString &band) const;
    const WorkedTable *table() const { return m_table.get(); }

    // A contact the decoding program logged.
    void addLogged(const LoggedContact &contact);

    // "" without a log; "reading …", "… N contacts, M members worked" or
    // "cannot read …: reason".
    QString stateText() const;
    QString error() const { return m_error; }

    // Looks at the file now instead of at the next notice.
    void checkNow();
    // Blocks until the read under way and any it calls for have ended (for
    // the command line, which prints nothing before the log is known).
    void waitForReads();
    bool reading() const;

    // Bytes read from the file since the path was set, and the whole reads
    // among the reads: what an appended contact costs.
    qint64 bytesRead() const { return m_bytesRead; }
    int wholeReads() const { return m_wholeReads; }

signals:
    // The worked state of some member may have changed.
    void changed();
    // The state line changed.
    void stateChanged();

private:
    struct Result;
    void schedule();
    void startRead();
    void take(Result result);
    void watchPath();

    QString m_path;
    std::shared_ptr<const MemberRoster> m_roster;
    std::shared_ptr<WorkedTable> m_table;
    std::deque<LoggedContact> m_logged; // kept for the next whole read
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_soon = nullptr;
    QTimer *m_poll = nullptr;
    BackgroundTask *m_task = nullptr;
    bool m_again = false;
    bool m_wholeNext = true;
    quint64 m_generation = 0; // a new path or roster makes reads under way moot

    // Where the last read ended, and what the file looked like there.
    std::optional<LogFormat> m_format;
    bool m_utf16 = false;
    qint64 m_end = 0;
    QByteArray m_head, m_tail;
    qint64 m_seenSize = -1;
    QDateTime m_seenModified;

    QString m_error;
    qint64 m_bytesRead = 0;
    int m_wholeReads = 0;
};
