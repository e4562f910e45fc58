#pragma once

class DbConnection;
class DbQuery;

namespace MemberDatabase {

// Opens quib1.db in the data folder, creating the folder first when it is
// missing. Returns true on a first run: the folder was missing, or its
// database has no members table (a first run that stopped early); the schema
// has then just been created and the table is empty.
bool open(DbConnection &connection, DbQuery &query);

// True when the open database has the members table.
bool hasMembersTable(DbQuery &query);

// The stamp every import changes in the same transaction (user_version).
int rosterStamp(DbQuery &query);

// The database's write lock, kept until the connection closes. Throws
// ZelmarError saying that the database is in use when another program holds
// it, and the engine's error otherwise.
void takeWriteLock(DbQuery &query);

} // namespace MemberDatabase
