#pragma once

#include <QString>

#include <functional>

// What the update does once the archive is in the data folder: extract it
// there, import zelmarmaster.csv through importFile, then (only after the
// import committed) set the last-update date from the master file's archived
// time, formatted "mmmm dd yyyy", through setDate; finally delete
// zelmarmaster.csv and then the archive (unless deleteArchive is false: a
// user's own copy stays).
// Every failure raises and leaves date and roster as they were.
struct UpdateSteps
{
    std::function<void(const QString &masterFile)> importFile;
    std::function<void(const QString &date)> setDate;
    bool deleteArchive = true;
};

void ImportFromArchive(const QString &archivePath, const UpdateSteps &steps);

// The last-update date text for a file time: the full month name in the
// user's locale, two-digit day, four-digit year.
QString LastUpdateText(const QString &masterFilePath);
