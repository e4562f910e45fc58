#pragma once

#include <QString>
#include <QStringList>

// Extracts every entry of a zip archive into folder, creating sub-folders and
// overwriting files of the same name; each file gets the modification time the
// archive records for it (archive times carry no zone: they are local time).
// Refuses, before writing anything, entries whose names are absolute, carry a
// drive letter or climb out with "..", and symbolic links; a damaged entry
// (CRC) or an unreadable archive is an error. Throws ZelmarError.
// Returns the paths written.
QStringList ExtractZipFile(const QString &archivePath, const QString &folder);
