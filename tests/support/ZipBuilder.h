#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// One entry of a test archive.
struct ZipEntry
{
    ZipEntry() = default;
    ZipEntry(const QString &name, const QByteArray &bytes, const QDateTime &modified = {},
             bool symlink = false, bool damagedCrc = false)
        : name(name), bytes(bytes), modified(modified), symlink(symlink), damagedCrc(damagedCrc)
    {
    }

    QString name;            // stored exactly as given ("../x", "/abs", "C:\\x" included)
    QByteArray bytes;        // contents; for a symlink, the link's target
    QDateTime modified;      // wall-clock time recorded in the archive; invalid: now
    bool symlink = false;    // a Unix symbolic-link entry
    bool damagedCrc = false; // stored uncompressed, then one byte of its data flipped
};

Q_DECLARE_METATYPE(ZipEntry)

// Writes a real zip archive (libzip) with the entries in order. Fails the
// test run (qFatal) when it cannot.
void writeZip(const QString &path, const QList<ZipEntry> &entries);

// Writes an archive holding one deflated entry of zeros (a "zip bomb": about a
// kilobyte per megabyte), built straight from repeated deflate blocks, so a
// gigabyte costs the test a megabyte. declaredSize is the size its headers
// state (-1: the true size). fill gives another byte than zero.
void writeZeroBomb(const QString &path, const QString &entryName, qint64 zeros, qint64 declaredSize = -1,
                   char fill = '\0');

// Writes an archive holding one deflated entry whose stream ends after bytes
// (with the CRC of bytes) while its headers state statedSize: a short entry
// that only the size shows.
void writeShortEntry(const QString &path, const QString &entryName, const QByteArray &bytes, qint64 statedSize);

// Writes an archive of one entry from deflated data, its CRC and its stated size.
void writeDeflatedEntry(const QString &path, const QString &entryName, const QByteArray &data, quint32 crc,
                        quint32 size);

// Marks every entry of an archive as encrypted (the traditional zip flag).
void markEncrypted(const QString &path);
