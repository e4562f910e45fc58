#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class DbConnection;
class DbQuery;
class MemberRoster;
struct ImportProgress;

// The roster of this process: the one owner of the member database. It opens
// quib1.db, hands out what readers need (the connection for the searches, the
// in-memory roster), runs every update the same way, and says when the roster
// was replaced, by this process or by another one.
//
// An update builds the new roster in a fresh file beside quib1.db (no
// journal, one sync at its commit) and renames it into place. Readers, ours
// and other programs', keep reading the file they opened, old or new, and
// never stand in the update's way; two updates at once are kept apart by a
// write lock on the current file.
class RosterStore : public QObject
{
    Q_OBJECT

public:
    // connection and query are the window's (or the command's) own; the store
    // opens, reopens and closes them.
    RosterStore(DbConnection &connection, DbQuery &query, QObject *parent = nullptr);
    ~RosterStore() override;

    // Opens quib1.db in the data folder, making folder and schema on a first
    // run (then true; see MemberDatabase::open).
    bool open();
    // Opens an existing quib1.db at path for reading commands.
    void openExisting(const QString &path);
    bool isOpen() const;
    QString path() const;

    DbConnection &connection() { return m_connection; }
    DbQuery &query() { return m_query; }

    // The whole roster in memory, read once for each roster.
    std::shared_ptr<const MemberRoster> roster();
    // The roster in memory when it has been read already, otherwise null.
    std::shared_ptr<const MemberRoster> loadedRoster() const { return m_roster; }
    // The stamp of the roster open now.
    int stamp();

    // Whether the roster was replaced since it was last looked at: by
    // another program's update (the file was renamed over, or written in
    // place) or by ours. Costs one stat and one small read, never a loop:
    // called when the window is activated, before each search and before
    // each batch of look-ups. A replaced file is opened anew and replaced()
    // is emitted. True when it was.
    bool checkReplaced();

    // One update, the same for the window, the command line and the first
    // start: our readers are settled (aboutToUpdate), the write lock is taken
    // (ZelmarError "The member database is in use by another program" when
    // another update has it), transient files of a killed run are removed,
    // then body fetches and imports (importMaster). keep names a user's own
    // file that must never be removed. replaced() follows once the new roster
    // is in place and body has returned or failed, then updateEnded().
    void runUpdate(const std::function<void()> &body, const QString &keep = {});

    // Imports one master file into a fresh roster and puts it in place
    // (inside runUpdate, or on its own for a file at hand). beforeCommit runs
    // right before the new file takes the old one's place, with its stamp.
    void importMaster(const QString &masterFile, const ImportProgress &progress,
                      const std::function<void(int)> &beforeCommit = {});

    // The name of the file a new roster is built in, beside quib1.db.
    static QString freshFileFor(const QString &database);

signals:
    // Before an update takes its lock: readers of ours finish or stop.
    void aboutToUpdate();
    // The roster is another one now.
    void replaced();
    // An update has ended, whether it replaced the roster or not.
    void updateEnded();

private:
    struct Identity
    {
        quint64 device = 0;
        quint64 inode = 0;
        bool valid = false;
        bool operator==(const Identity &o) const
        {
            return valid == o.valid && device == o.device && inode == o.inode;
        }
    };
    static Identity identityOf(const QString &path);
    void remember();
    void reopen();
    qint64 dataVersion();
    void announce();

    DbConnection &m_connection;
    DbQuery &m_query;
    Identity m_identity;
    qint64 m_dataVersion = -1;
    std::shared_ptr<const MemberRoster> m_roster;
    int m_updating = 0;
    bool m_replacedInUpdate = false;
};
