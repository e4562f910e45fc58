#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <functional>

// The most an archive may deliver for one entry: a master file of a few
// hundred thousand members is a few tens of megabytes.
inline constexpr qint64 kMaxExtractedBytes = qint64(1) << 30;

// Archives deliver exactly one file. Every entry name is checked first: an
// archive with an entry whose name is absolute, carries a drive letter, holds
// a colon or climbs out with "..", or with a symbolic link, is refused whole.
// Of the rest only the one file entry called entryName (without case on
// Windows) is read; every other entry is ignored. No entry of that name, only
// a folder of that name, or the name twice is an error naming the archive; so
// are a damaged, truncated or encrypted entry and contents beyond maxBytes.
// All errors are ZelmarError with a message for the user.

// Writes the entry to target through target + ".part", renamed into place,
// with the modification time the archive records (archive times carry no
// zone: they are local time). Returns that time (invalid when none).
// inspect, when given, sees every piece before it is written and may throw
// to stop the extraction (nothing is then left behind). An entry that ends
// before the size the archive states is damaged.
QDateTime ExtractZipEntry(const QString &archivePath, const QString &entryName, const QString &target,
                          qint64 maxBytes = kMaxExtractedBytes,
                          const std::function<void(QByteArrayView piece)> &inspect = {});

// The same selection over an archive held in memory; the contents go to sink
// piece by piece. shownName names the archive in messages.
QDateTime ReadZipEntry(QByteArrayView archive, const QString &entryName,
                       const std::function<void(QByteArrayView piece)> &sink,
                       qint64 maxBytes = kMaxExtractedBytes,
                       const QString &shownName = QStringLiteral("(in memory)"));

// The partial file an extraction writes first (removed by the next update
// when a killed run left it).
QString PartialFileName(const QString &target);
