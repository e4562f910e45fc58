#pragma once

#include <functional>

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

// An update killed right after its commit left its date beside data.t: it
// becomes data.t when it belongs to the roster the database holds, and goes
// otherwise (once the folder can be written). Every open does this first.
void settlePendingDate(DbQuery &query);

// Runs body in one transaction: committed when it returns, rolled back when
// it throws (the exception goes on).
void inTransaction(DbQuery &query, const std::function<void()> &body);

// The stamp every import changes in the same transaction (user_version).
int rosterStamp(DbQuery &query);

// The database's write lock for the length of an update: no other program
// reads or writes the roster while it is replaced, and between updates any
// number of them read side by side. Throws ZelmarError saying that the
// database is in use when another program has it, and the engine's error
// otherwise.
class [[nodiscard]] WriteLock
{
public:
    explicit WriteLock(DbQuery &query);
    ~WriteLock();
    WriteLock(const WriteLock &) = delete;
    WriteLock &operator=(const WriteLock &) = delete;

private:
    DbQuery &m_query;
};

} // namespace MemberDatabase
