#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class DbConnection;
class DbQuery;

// Lines that begin with this address are not members and are not imported.
extern const QString kSkipMarker;

// Progress of an import: begin(lineCount) once, step() once per line, end()
// once on every path (also when the import fails).
struct ImportProgress
{
    std::function<void(int lineCount)> begin;
    std::function<void()> step;
    std::function<void()> end;
};

// Replaces every row of members by the master-file lines, in one transaction:
// any failure rolls it back so the old roster stays whole, and the error names
// the line number and the reason. Returns the number of members imported.
int ImportMasterLines(DbConnection &connection, DbQuery &query, const QStringList &lines,
                      const ImportProgress &progress = {});

// Reads the master file (encoding and line rules of the club's file) and imports it.
int ImportMasterFile(DbConnection &connection, DbQuery &query, const QString &filename,
                     const ImportProgress &progress = {});
