#include "storage/MemberDatabase.h"

#include "platform/Error.h"
#include "storage/DataFolder.h"
#include "storage/DataUpdateFile.h"
#include "storage/Database.h"
#include "storage/Statements.h"

#include <QDir>
#include <QFileInfo>

namespace MemberDatabase {

bool hasMembersTable(DbQuery &query)
{
    query.Open(QString::fromLatin1(Statements::kHasMembersTable));
    const bool found = !query.Eof() && query.FieldNames().size() == 1
        && DbField(query.FieldByName(query.FieldNames().first())).AsString() != QLatin1String("0");
    query.Close();
    return found;
}

namespace {

// Table and index in one commit: one round of syncs, and never a table
// without its index.
void createSchema(DbQuery &query)
{
    inTransaction(query, [&] { query.ExecSQL(QString::fromLatin1(Statements::kSchema)); });
}

} // namespace

void inTransaction(DbQuery &query, const std::function<void()> &body)
{
    query.ExecSQL(QString::fromLatin1(Statements::kBeginTransaction));
    try {
        body();
        query.ExecSQL(QString::fromLatin1(Statements::kCommit));
    } catch (...) {
        try {
            query.ExecSQL(QString::fromLatin1(Statements::kRollback));
        } catch (const std::exception &) {
            // the engine may have rolled back by itself already
        }
        throw;
    }
}

bool open(DbConnection &connection, DbQuery &query)
{
    const QString folder = DataFolder::path();
    bool firstRun = !QFileInfo(folder).isDir();
    if (firstRun)
        QDir().mkpath(folder); // a failure shows as the open's own error below
    connection.Open(DataFolder::file(QString::fromLatin1(DataFolder::kDatabase)));
    if (!firstRun && !hasMembersTable(query))
        firstRun = true;
    if (firstRun)
        createSchema(query);
    // An update killed right after its commit left its date beside data.t
    // (settled once the folder can be written again).
    settlePendingDate(query);
    return firstRun;
}

void settlePendingDate(DbQuery &query)
{
    if ((DataUpdateFile::hasPending() || QFileInfo::exists(DataUpdateFile::nextPath())) && DataFolder::isWritable())
        DataUpdateFile::settlePending(rosterStamp(query));
}

int rosterStamp(DbQuery &query)
{
    query.Open(QString::fromLatin1(Statements::kReadRosterStamp));
    const int stamp = query.Eof() ? 0 : DbField(query.FieldByName(QStringLiteral("user_version"))).AsString().toInt();
    query.Close();
    return stamp;
}

namespace {

void releaseWriteLock(DbQuery &query) noexcept
{
    try {
        query.ExecSQL(QString::fromLatin1(Statements::kReleaseWriteLock));
    } catch (const std::exception &) {
        // The connection keeps the lock until it closes: later updates of
        // this program still work, other programs wait for it to end.
    }
}

} // namespace

WriteLock::WriteLock(DbQuery &query) : m_query(query)
{
    try {
        query.ExecSQL(QString::fromLatin1(Statements::kTakeWriteLock));
    } catch (const DatabaseError &e) {
        releaseWriteLock(query);
        if (e.isBusy())
            throw ZelmarError(QStringLiteral("The member database is in use by another program (%1)")
                                  .arg(e.message()));
        throw;
    } catch (...) {
        releaseWriteLock(query);
        throw;
    }
}

WriteLock::~WriteLock()
{
    releaseWriteLock(m_query);
}

} // namespace MemberDatabase
