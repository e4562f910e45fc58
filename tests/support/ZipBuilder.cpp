/*
 * Writes zip archives for tests in two ways. writeZip builds real archives with libzip and, after
 * closing them, patches the bytes of entries asked to carry a bad CRC. writeZeroBomb and
 * writeShortEntry deflate data with zlib and pass it to writeDeflatedEntry. writeDeflatedEntry
 * lays out a one-entry archive byte by byte, so its headers can state any size and CRC.
 * markEncrypted patches an existing archive in place. Every failure stops the run with qFatal
 * through fail().
 */
#include "ZipBuilder.h"

#include <QFile>

#include <zip.h>
#include <zlib.h>

#include <utility>

namespace {

[[noreturn]] void fail(const char *what, const QString &path, zip_t *archive = nullptr)
{
    // zip_strerror needs an archive, so failures before one exists are reported with an empty
    // reason.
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
    // The contents must occur exactly once in the file. Otherwise the flipped byte could land in
    // another entry or in a header.
    const qsizetype at = archive.indexOf(bytes);
    if (bytes.isEmpty() || at < 0 || archive.indexOf(bytes, at + 1) >= 0)
        fail("needs unique, non-empty contents to damage", path);
    // XOR with 0x20 changes the middle byte of the contents. The entry was stored uncompressed, so
    // the archive still parses and only the CRC check fails.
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
        // With a last argument of 0, libzip does not free the buffer, and it reads the bytes at
        // zip_close. The entries must still hold them until then.
        zip_source_t *source = zip_source_buffer(archive, entry.bytes.constData(),
                                                 zip_uint64_t(entry.bytes.size()), 0);
        if (!source)
            fail("cannot add data", path, archive);
        const zip_int64_t index = zip_file_add(archive, entry.name.toUtf8().constData(), source,
                                               ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        // A source that zip_file_add did not take must be freed here.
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
        // Storing without compression puts the entry's bytes verbatim in the file, where damage()
        // can find them after zip_close.
        if (entry.damagedCrc) {
            if (zip_set_file_compression(archive, i, ZIP_CM_STORE, 0) != 0)
                fail("cannot store uncompressed", path, archive);
            damaged << entry.bytes;
        }
    }
    if (zip_close(archive) != 0)
        fail("cannot write", path, archive);
    // Damage comes only after zip_close has written the file, so the headers carry the true CRC of
    // the undamaged bytes.
    for (const QByteArray &bytes : damaged)
        damage(path, bytes);
}

namespace {

void put16(QByteArray &out, quint32 v)
{
    // Little-endian, as every ZIP header field is: 0x0403 is written as 03 04.
    out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Raw deflate of count fill bytes; full flush keeps the pieces independent,
// so they may be repeated one after the other.
QByteArray deflateZeros(qint64 count, bool last, char fill)
{
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        qFatal("writeZeroBomb: deflateInit2");
    const QByteArray zeros(count, fill);
    // deflateBound plus slack lets one deflate call take all the input. That is why Z_FULL_FLUSH
    // must return Z_OK and Z_FINISH must return Z_STREAM_END.
    QByteArray out(int(deflateBound(&z, uLong(count))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
    z.avail_in = uInt(count);
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
    if (rc != (last ? Z_STREAM_END : Z_OK))
        qFatal("writeZeroBomb: deflate");
    out.resize(qsizetype(out.size() - z.avail_out));
    deflateEnd(&z);
    return out;
}

} // namespace

void writeZeroBomb(const QString &path, const QString &entryName, qint64 zeros, qint64 declaredSize, char fill)
{
    // One 1 MiB piece is deflated once and reused, and its CRC is combined rather than recomputed.
    // For 3.5 MiB the loop adds three pieces, then a final 0.5 MiB block ends the stream with
    // Z_FINISH. For exactly 1 MiB the loop does not run.
    constexpr qint64 kPiece = 1 << 20;
    const QByteArray piece = deflateZeros(kPiece, false, fill);
    const QByteArray zeroPiece(kPiece, fill);
    const uLong pieceCrc = crc32(0, reinterpret_cast<const Bytef *>(zeroPiece.constData()), uInt(kPiece));
    QByteArray data;
    uLong crc = crc32(0, nullptr, 0);
    qint64 left = zeros;
    while (left > kPiece) {
        data += piece;
        crc = crc32_combine(crc, pieceCrc, kPiece);
        left -= kPiece;
    }
    data += deflateZeros(left, true, fill);
    // The last block's CRC uses the first left bytes of zeroPiece, which is enough because every
    // byte is fill.
    crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef *>(zeroPiece.constData()), uInt(left)), left);
    writeDeflatedEntry(path, entryName, data, quint32(crc), quint32(declaredSize < 0 ? zeros : declaredSize));
}

void writeShortEntry(const QString &path, const QString &entryName, const QByteArray &bytes, qint64 statedSize)
{
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        qFatal("writeShortEntry: deflateInit2");
    QByteArray out(int(deflateBound(&z, uLong(bytes.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        qFatal("writeShortEntry: deflate");
    out.resize(qsizetype(out.size() - z.avail_out));
    deflateEnd(&z);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size()));
    // The CRC covers all of bytes, so the entry checks out if a reader stops at the stream's end.
    // Only statedSize disagrees with the data.
    writeDeflatedEntry(path, entryName, out, quint32(crc), quint32(statedSize));
}

void writeDeflatedEntry(const QString &path, const QString &entryName, const QByteArray &data, quint32 crc,
                        quint32 size)
{
    const QByteArray name = entryName.toUtf8();
    // A fixed DOS timestamp: hour 23 and minute 30 in the time; year 2024 minus 1980, month 3 and
    // day 5 in the date.
    const quint32 dosTime = (23u << 11) | (30u << 5);
    const quint32 dosDate = ((2024u - 1980u) << 9) | (3u << 5) | 5u;
    QByteArray zip;
    // Local file header: version 20, no flags, method 8 (deflate), then the time, the CRC, the
    // compressed size, the stated size, the name length and no extra field.
    put32(zip, 0x04034b50);
    put16(zip, 20);
    put16(zip, 0);
    put16(zip, 8);
    put16(zip, dosTime);
    put16(zip, dosDate);
    put32(zip, quint32(crc));
    put32(zip, quint32(data.size()));
    put32(zip, size);
    put16(zip, quint32(name.size()));
    put16(zip, 0);
    zip += name;
    zip += data;
    // The central directory starts right after the data. Its offset and size go into the end
    // record.
    const quint32 central = quint32(zip.size());
    put32(zip, 0x02014b50);
    put16(zip, 20);
    put16(zip, 20);
    put16(zip, 0);
    put16(zip, 8);
    put16(zip, dosTime);
    put16(zip, dosDate);
    put32(zip, quint32(crc));
    put32(zip, quint32(data.size()));
    put32(zip, size);
    put16(zip, quint32(name.size()));
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 0);
    put32(zip, 0);
    put32(zip, 0);
    zip += name;
    const quint32 centralSize = quint32(zip.size()) - central;
    // End of central directory record: one entry on this disk and one in all, and no comment.
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 1);
    put16(zip, 1);
    put32(zip, centralSize);
    put32(zip, central);
    put16(zip, 0);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(zip) != zip.size())
        fail("cannot write", path);
}

void markEncrypted(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        fail("cannot reopen", path);
    QByteArray zip = file.readAll();
    // Sets bit 0 of the general-purpose flags at offset 6 of each local header and offset 8 of
    // each central header. The data itself stays unencrypted; only the flag changes.
    for (const auto &[signature, flagsAt] : {std::pair{QByteArrayLiteral("PK\x03\x04"), 6},
                                            std::pair{QByteArrayLiteral("PK\x01\x02"), 8}}) {
        for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4))
            zip[at + flagsAt] = char(zip[at + flagsAt] | 1);
    }
    file.seek(0);
    file.write(zip);
}
