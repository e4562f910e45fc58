#pragma once

#include "storage/MemberDatabase.h"

#include <QString>

#include <functional>

class DbQuery;

// Imports a master file; beforeCommit must run inside the import's
// transaction (ImportMasterFile takes it as it is).
using ImportFileStep =
    std::function<void(const QString &masterFile, const std::function<void(int rosterStamp)> &beforeCommit)>;

// What the update does once the archive is at hand: extract its master file
// into the data folder, import it through importFile, then (only after the
// import committed) write the last-update date from the master file's
// archived time, formatted "mmmm dd yyyy", to data.t and hand it to setDate;
// finally delete zelmarmaster.csv and then the archive (unless deleteArchive
// is false: a user's own copy stays). Every failure raises and leaves date
// and roster as they were.
struct UpdateSteps
{
    ImportFileStep importFile;
    std::function<void(const QString &date)> setDate;
    bool deleteArchive = true;
    // Where the master file is extracted; empty: zelmarmaster.csv in the data
    // folder (see MasterTargetFor).
    QString masterFile;
};

// The file an archive's master file is extracted to: zelmarmaster.csv in the
// data folder, or another transient name there when source (a user's own
// file given to update --from) is that file or its partial copy, so that the
// user's file is never written to nor deleted.
QString MasterTargetFor(const QString &source);

// True when both paths name the same existing file (device and inode), however
// they are spelt (links, symlinked folders, case).
bool IsSameFile(const QString &a, const QString &b);

void ImportFromArchive(const QString &archivePath, const UpdateSteps &steps);

// The same for a plain master file that stays where it is, with its date.
void ImportMasterWithDate(const QString &masterFile, const QString &date, const UpdateSteps &steps);

// The last-update date text for a file time: the full month name in the
// user's locale, two-digit day, four-digit year.
QString LastUpdateText(const QString &masterFilePath);

// The files an update keeps in the data folder only while it runs: the
// archive, the master file and the master file's partial copy (under either
// of its names). The ones a killed run left are removed when the next update
// starts, and whatever this update wrote is removed when it ends, on every
// path. keep names a file that is never removed, compared by identity: a
// user's own file given to update --from that happens to be one of them.
class TransientFiles
{
public:
    explicit TransientFiles(const QString &keep = {});
    ~TransientFiles();
    TransientFiles(const TransientFiles &) = delete;
    TransientFiles &operator=(const TransientFiles &) = delete;

private:
    void removeAll() const;
    QString m_keep;
};

// Before an update fetches anything: the database's write lock (an error
// saying the database is in use when another program has it), held until
// the returned lock ends with the update.
MemberDatabase::WriteLock LockForUpdate(DbQuery &query);
