#pragma once

#include <QString>

// The one folder that holds all of the program's data, and its files.
namespace DataFolder {

inline constexpr const char *kDatabase = "quib1.db";
inline constexpr const char *kSettings = "quib.cfg";
inline constexpr const char *kDataUpdate = "data.t";
inline constexpr const char *kArchive = "zelmarmaster.csv.zip";
inline constexpr const char *kMasterFile = "zelmarmaster.csv";

// The folder with a trailing separator. On Windows the fixed public folder,
// elsewhere quib/ in the user's Documents folder; ZELMAR_DATA_DIR or
// setOverride() (the command line's --data-dir) take precedence.
QString path();

// Full path of a file in the folder.
QString file(const QString &name);

// True when a file can be made in the folder now; false for a read-only
// folder or file system, or a folder that does not exist.
bool isWritable();

// Used by the command-line tool; an empty text removes the override.
void setOverride(const QString &folder);

} // namespace DataFolder
