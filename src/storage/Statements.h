#pragma once

// Every statement the program sends to the member database. Values from
// outside (search text, master-file fields) are always bound parameters.
namespace Statements {

#define ZELMAR_CALL_INDEX "CREATE INDEX [call] ON [members]([callsign])"
inline constexpr const char *kSchema =
    "CREATE TABLE [members]([zelmar] INTEGER PRIMARY KEY,[callsign] TEXT,[name] TEXT,"
    "[expire] TEXT,[status] INTEGER);" ZELMAR_CALL_INDEX ";";
// The import loads the table without its index and builds it once at the
// end, inside the same transaction, with the schema's own text.
inline constexpr const char *kDropCallIndex = "DROP INDEX IF EXISTS [call]";
inline constexpr const char *kCreateCallIndex = ZELMAR_CALL_INDEX;
#undef ZELMAR_CALL_INDEX

// Engine settings applied right after opening, in this order.
inline constexpr const char *kPragmas[] = {
    "PRAGMA cache_size = 10000",
    // Locks only for the length of each statement, so that other programs
    // read side by side; an update keeps other updates out (kTakeWriteLock).
    "PRAGMA locking_mode = Normal",
    // A commit waits until the roster is on the disk: a power cut never
    // leaves it half written.
    "PRAGMA synchronous = Full",
    "PRAGMA journal_mode = Delete",
    "PRAGMA foreign_keys = On",
};

inline constexpr const char *kHasMembersTable =
    "select count(*) from sqlite_master where type='table' and name='members'";

// ?1 is the name text with a percent sign at each end.
inline constexpr const char *kSearchByName = "select * from members where name like ?1";
inline constexpr const char *kSearchByNumber = "select * from members where zelmar=?1";
inline constexpr const char *kSearchByCallsign = "select * from members where callsign=?1";

inline constexpr const char *kDeleteMembers = "Delete from members";
inline constexpr const char *kBeginTransaction = "Begin Transaction";
inline constexpr const char *kInsertMember =
    "insert into members (zelmar,callsign,name,expire,status) values(?1,?2,?3,?4,?5)";
// The import's one insert: every member of the master file, read from a
// table of the connection's own that streams the file's lines (never part
// of the database file).
inline constexpr const char *kMasterRowsTable = "zelmar_master_rows";
inline constexpr const char *kInsertMasterRows =
    "insert into members (zelmar,callsign,name,expire,status) "
    "select zelmar,callsign,name,expire,status from zelmar_master_rows";
inline constexpr const char *kCommit = "Commit";
inline constexpr const char *kRollback = "Rollback";
// Taken before an update downloads anything and kept while it runs: a write
// transaction that writes nothing keeps a second update out, while readers go
// on reading (the new roster is built in a file of its own).
inline constexpr const char *kTakeWriteLock = "BEGIN IMMEDIATE";
inline constexpr const char *kReleaseWriteLock = "ROLLBACK";
// A fresh roster file is written without a journal (it is thrown away
// whole when the build fails) and in a small page cache: rows go in in
// number order, so a full page is never needed again until the index is
// built, and pages written out early cost less than a cache that grows
// page by page in fresh memory. Its schema and stamp are written unsynced;
// the import's commit syncs it once (kFreshRosterSync).
inline constexpr const char *kFreshRosterPragmas =
    "PRAGMA journal_mode = Off;PRAGMA locking_mode = Exclusive;PRAGMA cache_size = -1024;"
    "PRAGMA synchronous = Off";
inline constexpr const char *kFreshRosterSync = "PRAGMA synchronous = Full";
// Changes with every commit by another connection: a roster written in place.
inline constexpr const char *kDataVersion = "PRAGMA data_version";
// A batch of look-ups reads in one transaction.
inline constexpr const char *kBeginRead = "BEGIN";
inline constexpr const char *kEndRead = "COMMIT";
// A stamp that every import changes inside its transaction.
inline constexpr const char *kReadRosterStamp = "PRAGMA user_version";
inline constexpr const char *kWriteRosterStamp = "PRAGMA user_version = %1";

inline constexpr const char *kSelectAll = "select * from members";
inline constexpr const char *kCountMembers = "select count(*) as n from members";

// The log check's roster: every member in number order.
inline constexpr const char *kRosterMembers = "select zelmar, callsign, name, status from members order by zelmar";

// The callsign index: every callsign with its member, in the engine's order.
inline constexpr const char *kIndexCallsigns = "select zelmar, callsign from members order by callsign";

// The call history and callsign list exports.
inline constexpr const char *kCallHistoryMembers = "select zelmar, callsign, name, status from members";
inline constexpr const char *kCallHistoryCalls = "select callsign from members";
// The page cache's size, read and set around a scan of the whole roster
// (the number is the program's own, never outside text).
inline constexpr const char *kReadCacheSize = "PRAGMA cache_size";
inline constexpr const char *kSetCacheSize = "PRAGMA cache_size = %1";

} // namespace Statements
