#include "update/UpdateSequence.h"

#include "platform/Error.h"
#include "platform/ZipExtract.h"
#include "storage/DataFolder.h"
#include "storage/DataUpdateFile.h"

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

void ImportFromArchive(const QString &archivePath, const UpdateSteps &steps)
{
    const QString master = DataFolder::file(QString::fromLatin1(DataFolder::kMasterFile));
    const QStringList written = ExtractZipFile(archivePath, DataFolder::path());
    // Only the archive's own master file counts, never one left by an earlier run.
    const QString wanted = QDir::cleanPath(QFileInfo(master).absoluteFilePath());
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    bool found = false;
    for (const QString &path : written)
        found = found || QDir::cleanPath(path).compare(wanted, cs) == 0;
    if (!found)
        throw ZelmarError(QStringLiteral("The archive \"%1\" holds no %2")
                              .arg(QDir::toNativeSeparators(archivePath),
                                   QString::fromLatin1(DataFolder::kMasterFile)));

    const QString date = LastUpdateText(master);
    steps.importFile(master);
    if (steps.setDate)
        steps.setDate(date);
    deleteFile(master);
    if (steps.deleteArchive)
        deleteFile(archivePath);
}
