#include "update/UpdateSequence.h"

#include "platform/Error.h"
#include "platform/ZipExtract.h"
#include "storage/DataFolder.h"
#include "storage/DataUpdateFile.h"
#include "storage/MemberDatabase.h"
#include "update/MasterImport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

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

// The second name of the extracted master file, for when the first is the
// user's own.
constexpr const char *kOtherMasterFile = "zelmarmaster.from.csv";

} // namespace

bool IsSameFile(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    std::error_code error;
    const bool same = std::filesystem::equivalent(std::filesystem::path(QFile::encodeName(a).toStdString()),
                                                  std::filesystem::path(QFile::encodeName(b).toStdString()), error);
    return !error && same;
}

QString MasterTargetFor(const QString &source)
{
    const QString master = dataFile(DataFolder::kMasterFile);
    if (IsSameFile(source, master) || IsSameFile(source, PartialFileName(master)))
        return dataFile(kOtherMasterFile);
    return master;
}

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
        // rolled back: not this roster's date
        QFile::remove(DataUpdateFile::pendingPath());
        QFile::remove(DataUpdateFile::nextPath());
        throw;
    }
    DataUpdateFile::settlePending(committedStamp);
    if (steps.setDate)
        steps.setDate(date);
}

void ImportFromArchive(const QString &archivePath, const UpdateSteps &steps)
{
    const QString master = steps.masterFile.isEmpty() ? MasterTargetFor(archivePath) : steps.masterFile;
    // What cannot be a master file is refused as it is unpacked, before a
    // gigabyte of it reaches the disk.
    MasterFileScreen screen;
    ExtractZipEntry(archivePath, QString::fromLatin1(DataFolder::kMasterFile), master, kMaxExtractedBytes,
                    [&screen](QByteArrayView piece) { screen.feed(piece); });
    screen.finish();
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
    const QString other = dataFile(kOtherMasterFile);
    for (const QString &path :
         {dataFile(DataFolder::kArchive), master, PartialFileName(master), other, PartialFileName(other)}) {
        // Only files: a folder in their place is the user's, and is reported
        // by the extraction.
        if (!QFileInfo(path).isFile() || IsSameFile(path, m_keep))
            continue;
        QFile::remove(path);
    }
}

MemberDatabase::WriteLock LockForUpdate(DbQuery &query)
{
    return MemberDatabase::WriteLock(query);
}
