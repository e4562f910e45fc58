#include "ZipBuilder.h"

#include <QFile>

#include <zip.h>

namespace {

[[noreturn]] void fail(const char *what, const QString &path, zip_t *archive = nullptr)
{
    qFatal("writeZip %s (%s): %s", what, qPrintable(path),
           archive ? zip_strerror(archive) : "");
}

// Flips one byte of the stored data, so only the CRC tells.
void damage(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        fail("cannot reopen", path);
    QByteArray archive = file.readAll();
    const qsizetype at = archive.indexOf(bytes);
    if (bytes.isEmpty() || at < 0 || archive.indexOf(bytes, at + 1) >= 0)
        fail("needs unique, non-empty contents to damage", path);
    archive[at + bytes.size() / 2] = char(archive[at + bytes.size() / 2] ^ 0x20);
    file.seek(0);
    file.write(archive);
}

} // namespace

void writeZip(const QString &path, const QList<ZipEntry> &entries)
{
    QFile::remove(path);
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        fail("cannot create", path);
    QList<QByteArray> damaged;
    for (const ZipEntry &entry : entries) {
        zip_source_t *source = zip_source_buffer(archive, entry.bytes.constData(),
                                                 zip_uint64_t(entry.bytes.size()), 0);
        if (!source)
            fail("cannot add data", path, archive);
        const zip_int64_t index = zip_file_add(archive, entry.name.toUtf8().constData(), source,
                                               ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            fail("cannot add entry", path, archive);
        }
        const auto i = zip_uint64_t(index);
        // libzip turns the time into the archive's zone-less form as local time.
        const QDateTime when = entry.modified.isValid() ? entry.modified : QDateTime::currentDateTime();
        if (zip_file_set_mtime(archive, i, time_t(when.toSecsSinceEpoch()), 0) != 0)
            fail("cannot set the time", path, archive);
        if (entry.symlink
            && zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX,
                                                zip_uint32_t(0120777) << 16 /* a Unix symlink, rwxrwxrwx */) != 0)
            fail("cannot mark a link", path, archive);
        if (entry.damagedCrc) {
            if (zip_set_file_compression(archive, i, ZIP_CM_STORE, 0) != 0)
                fail("cannot store uncompressed", path, archive);
            damaged << entry.bytes;
        }
    }
    if (zip_close(archive) != 0)
        fail("cannot write", path, archive);
    for (const QByteArray &bytes : damaged)
        damage(path, bytes);
}
