#include "platform/ZipExtract.h"

#include "platform/Error.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <zip.h>

#include <memory>
#include <vector>

namespace {

struct ZipCloser
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct ZipFileCloser
{
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

struct Entry
{
    zip_uint64_t index;
    QString name;     // as stored
    QString relative; // with "/" separators, checked
    bool directory;
    time_t mtime;
    bool hasTime;
};

QString libzipReason(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString reason = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return reason;
}

[[noreturn]] void refuse(const QString &archivePath, const QString &name, const QString &why)
{
    throw ZelmarError(QStringLiteral("The archive \"%1\" was not extracted: its entry \"%2\" %3")
                          .arg(QDir::toNativeSeparators(archivePath), name, why));
}

bool isSymlink(zip_t *archive, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0)
        return false;
    // Unix-made archives keep the file mode in the high half of the attributes;
    // the mode's type bits are Unix's on every system that reads them.
    constexpr zip_uint32_t kUnixTypeMask = 0170000;
    constexpr zip_uint32_t kUnixSymlink = 0120000;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixTypeMask) == kUnixSymlink;
}

// The entry's path below the target folder, or a reason to refuse it.
QString checkedRelative(const QString &name, QString &why)
{
    if (name.isEmpty()) {
        why = QStringLiteral("has no name");
        return {};
    }
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (relative.startsWith(QLatin1Char('/'))) {
        why = QStringLiteral("has an absolute name");
        return {};
    }
    if (relative.size() >= 2 && relative.at(1) == QLatin1Char(':')) {
        why = QStringLiteral("carries a drive letter");
        return {};
    }
    if (relative.contains(QLatin1Char(':'))) {
        // a stream name on Windows; never part of a member file's name
        why = QStringLiteral("contains a colon");
        return {};
    }
    const QStringList parts = relative.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part == QLatin1String("..")) {
            why = QStringLiteral("climbs out of the folder with \"..\"");
            return {};
        }
    }
    return relative;
}

void stampTime(QFileDevice &file, const Entry &entry)
{
    if (!entry.hasTime)
        return;
    const QDateTime time = QDateTime::fromSecsSinceEpoch(qint64(entry.mtime));
    file.setFileTime(time, QFileDevice::FileModificationTime);
#ifdef Q_OS_WIN
    file.setFileTime(time, QFileDevice::FileBirthTime);
#endif
}

void extractEntry(zip_t *archive, const QString &archivePath, const Entry &entry,
                  const QString &target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    ZipFilePtr source(zip_fopen_index(archive, entry.index, 0));
    if (!source)
        throw ZelmarError(QStringLiteral("Cannot read \"%1\" from the archive \"%2\": %3")
                              .arg(entry.name, QDir::toNativeSeparators(archivePath),
                                   QString::fromUtf8(zip_strerror(archive))));
    QSaveFile out(target);
    const auto cannotWrite = [&out, &target](const char *what) {
        return ZelmarError(QStringLiteral("Cannot %1 file \"%2\". %3")
                               .arg(QLatin1String(what), QDir::toNativeSeparators(target), out.errorString()));
    };
    if (!out.open(QIODevice::WriteOnly))
        throw cannotWrite("create");
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const zip_int64_t n = zip_fread(source.get(), buffer.data(), buffer.size());
        if (n < 0)
            throw ZelmarError(QStringLiteral("The entry \"%1\" of the archive \"%2\" is damaged: %3")
                                  .arg(entry.name, QDir::toNativeSeparators(archivePath),
                                       QString::fromUtf8(zip_file_strerror(source.get()))));
        if (n == 0)
            break;
        if (out.write(buffer.data(), n) != n)
            throw cannotWrite("write");
    }
    if (!out.flush())
        throw cannotWrite("write");
    // Renaming keeps the time, so it can be set on the finished temporary file.
    stampTime(out, entry);
    if (!out.commit())
        throw cannotWrite("write");
}

} // namespace

QStringList ExtractZipFile(const QString &archivePath, const QString &folder)
{
    int code = 0;
    ZipPtr archive(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &code));
    if (!archive)
        throw ZelmarError(QStringLiteral("\"%1\" is not a valid zip archive (%2)")
                              .arg(QDir::toNativeSeparators(archivePath), libzipReason(code)));

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::vector<Entry> entries;
    entries.reserve(size_t(qMax<zip_int64_t>(count, 0)));
    // Every entry is checked before anything is written.
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = zip_uint64_t(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw ZelmarError(QStringLiteral("\"%1\" is not a valid zip archive (%2)")
                                  .arg(QDir::toNativeSeparators(archivePath),
                                       QString::fromUtf8(zip_strerror(archive.get()))));
        const QString name = QString::fromUtf8(st.name);
        QString why;
        const QString relative = checkedRelative(name, why);
        if (relative.isEmpty())
            refuse(archivePath, name, why);
        if (isSymlink(archive.get(), index))
            refuse(archivePath, name, QStringLiteral("is a symbolic link"));
        entries.push_back(Entry{index, name, relative, relative.endsWith(QLatin1Char('/')),
                                st.mtime, (st.valid & ZIP_STAT_MTIME) != 0});
    }

    const QDir base(folder);
    const QString root = QDir::cleanPath(base.absolutePath());
    QStringList written;
    for (const Entry &entry : entries) {
        const QString target = QDir::cleanPath(base.absoluteFilePath(entry.relative));
        if (entry.directory && target == root)
            continue; // "./"
        if (!target.startsWith(root + QLatin1Char('/')))
            refuse(archivePath, entry.name, QStringLiteral("lies outside the folder"));
        if (entry.directory) {
            if (!QDir().mkpath(target))
                throw ZelmarError(QStringLiteral("Cannot create folder \"%1\"")
                                      .arg(QDir::toNativeSeparators(target)));
            continue;
        }
        extractEntry(archive.get(), archivePath, entry, target);
        written << target;
    }
    return written;
}
