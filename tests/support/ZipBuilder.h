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
