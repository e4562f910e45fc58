#pragma once

#include <QString>
#include <QStringList>

// Reads an export file whole and cuts it into its 6-byte records, each
// decoded with the ANSI code page, trailing spaces kept; item 0 is record 1.
// A size that is not a multiple of 6 raises "Stream read error"; a file that
// cannot be read raises the system's reason.
QStringList ReadExportRecords(const QString &fileName);

// Record number n (counting from 1). Outside 1 to the record count it raises
// an error naming n.
const QString &ExportRecordAt(const QStringList &records, qint64 n);

// A record number typed by the user, in the platform's integer syntax;
// anything else raises "'<text>' is not a valid integer value".
qint32 RecordNumberFromText(const QString &text);
