#include "update/UpdateSequence.h"

#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/ZipExtract.h"
#include "storage/DataFolder.h"
#include "storage/DataUpdateFile.h"
#include "storage/MemberDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void deleteFile(const QString &path)
{
    QFile file(path);
    if (!file.remove())
        throw ZelmarError(QStringLiteral("Cannot delete file \"%1\". %2")
                              .arg(QDir::toNativeSeparators(path), file.errorString()));
}

QString dataFile(const char *name)
{
    return DataFolder::file(QString::fromLatin1(name));
}

bool samePath(const QString &a, const QString &b)
{
    return !a.isEmpty() && !b.isEmpty()
        && QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

} // namespace

QString LastUpdateText(const QString &masterFilePath)
{
    const QFileInfo info(masterFilePath);
    if (!info.exists())
        throw ZelmarError(QStringLiteral("Cannot read the time of file \"%1\": it does not exist")
                              .arg(QDir::toNativeSeparators(masterFilePath)));
    // The extraction stamped the archived time as local time; read it back so.
    return FormatLongDate(info.lastModified().toLocalTime().date());
}

void ImportMasterWithDate(const QString &masterFile, const QString &date, const UpdateSteps &steps)
{
    int committedStamp = 0;
    // The date waits beside data.t until the commit is known (see DataUpdateFile).
    try {
        steps.importFile(masterFile, [&date, &committedStamp](int stamp) {
            DataUpdateFile::writePending(date, stamp);
            committedStamp = stamp;
        });
    } catch (...) {
        QFile::remove(DataUpdateFile::pendingPath()); // rolled back: not this roster's date
        throw;
    }
    DataUpdateFile::settlePending(committedStamp);
    if (!steps.validators.isEmpty()) {
        try {
            RosterValidators::write(steps.validators, committedStamp);
        } catch (const FileWriteError &) {
            // Without them the next check is a whole download; the roster is in.
        }
    }
    if (steps.setDate)
        steps.setDate(date);
}

void ImportFromArchive(const QString &archivePath, const UpdateSteps &steps)
{
    const QString master = dataFile(DataFolder::kMasterFile);
    ExtractZipEntry(archivePath, QString::fromLatin1(DataFolder::kMasterFile), master);
    ImportMasterWithDate(master, LastUpdateText(master), steps);
    deleteFile(master);
    if (steps.deleteArchive)
        deleteFile(archivePath);
}

TransientFiles::TransientFiles(const QString &keep) : m_keep(keep)
{
    removeAll();
}

TransientFiles::~TransientFiles()
{
    removeAll();
}

void TransientFiles::removeAll() const
{
    const QString master = dataFile(DataFolder::kMasterFile);
    for (const QString &path : {dataFile(DataFolder::kArchive), master, PartialFileName(master)}) {
        // Only files: a folder in their place is the user's, and is reported
        // by the extraction.
        if (samePath(path, m_keep) || !QFileInfo(path).isFile())
            continue;
        QFile::remove(path);
    }
}

MemberDatabase::WriteLock LockForUpdate(DbQuery &query)
{
    return MemberDatabase::WriteLock(query);
}
