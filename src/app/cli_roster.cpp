// The member database as the commands open it.
#include "app/Cli.h"

#include "roster/MemberRoster.h"
#include "roster/RosterStore.h"
#include "storage/DataFolder.h"
#include "storage/Database.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Opening would create an empty database; the commands need the real one.
QString existingDatabase(CliStreams &io, int status)
{
    // The path comes from the data folder whether or not the file exists; only a regular file
    // counts, so a directory of that name also fails.
    const QString database = DataFolder::file(QString::fromLatin1(DataFolder::kDatabase));
    if (!QFileInfo(database).isFile()) {
        cliFail(io, QStringLiteral("no member database at %1").arg(QDir::toNativeSeparators(database)), status);
        // An empty path tells both callers that the failure has already been reported through
        // cliFail with the caller's status.
        return {};
    }
    return database;
}

} // namespace

bool cliOpenDatabase(DbConnection &connection, CliStreams &io, int status)
{
    const QString database = existingDatabase(io, status);
    if (database.isEmpty())
        return false;
    connection.Open(database);
    return true;
}

bool cliOpenStore(RosterStore &store, CliStreams &io, int status)
{
    const QString database = existingDatabase(io, status);
    if (database.isEmpty())
        return false;
    store.openExisting(database);
    return true;
}

std::shared_ptr<const MemberRoster> cliLoadRoster(CliStreams &io)
{
    DbConnection connection;
    // A missing database gives a null roster after the message has gone out with status 2.
    if (!cliOpenDatabase(connection, io, 2))
        return nullptr;
    return MemberRoster::load(connection);
}
