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

} // namespace MemberDatabase
