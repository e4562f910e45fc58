#pragma once

#include "update/RosterValidators.h"

#include <QString>
#include <QThread>

#include <atomic>

// Asks the club's server, on a thread of its own, whether its archive is
// newer than the roster these validators describe: one conditional GET whose
// answer is read only up to the end of its head; the connection is then
// closed, so the archive itself never comes down. Redirects and certificate
// checks are the update's; the whole check ends within the download's
// time-out. The outcome is read once finished() has been emitted.
class RosterCheck : public QThread
{
    Q_OBJECT

public:
    enum class Outcome { Unchanged, Newer, Failed };

    RosterCheck(const QString &url, const RosterValidators &stored, QObject *parent = nullptr);
    // Stops a check under way and waits for its thread.
    ~RosterCheck() override;

    void cancel() { m_cancelled = true; }

    Outcome outcome() const { return m_outcome; }
    // Why the check failed, for the user.
    QString failure() const { return m_failure; }
    // The answer's status (0 when none came).
    int status() const { return m_status; }

    // What a final answer says about the stored roster: 304 is unchanged; a
    // 200 is newer unless it carries the stored entity tag (or, without one,
    // the stored date): a server that ignores conditions sends 200 anyway.
    // Any other status is a failure.
    static Outcome judge(int status, const QByteArray &etag, const QByteArray &lastModified,
                         const RosterValidators &stored);

protected:
    void run() override;

private:
    void check();

    const QString m_url;
    const RosterValidators m_stored;
    std::atomic<bool> m_cancelled{false};
    Outcome m_outcome = Outcome::Failed;
    QString m_failure;
    int m_status = 0;
};
