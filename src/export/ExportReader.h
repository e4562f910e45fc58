#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// The records of an export file: 6-byte records, each decoded with the ANSI
// code page, trailing spaces kept, numbered from 1. Opening checks only the
// file's size; records are read from the file when asked for, so a file of
// any size opens at once and in the same small memory. The file is open only
// while it is read: Windows refuses to replace a file that is held open, and
// the viewer must not stand in the way of the next export.
class ExportReader
{
public:
    // A size that is not a multiple of 6 raises "Stream read error"; a file
    // that cannot be opened raises the system's reason.
    static std::shared_ptr<const ExportReader> open(const QString &fileName);
    // Records held in memory, laid end to end as in the file.
    static std::shared_ptr<const ExportReader> fromBytes(const QByteArray &bytes);

    ExportReader(const ExportReader &) = delete;
    ExportReader &operator=(const ExportReader &) = delete;

    qint64 count() const { return m_count; }

    // The bytes of `number` records from record `first` on. The range must lie
    // within 1 to count(); outside it raises the error of the first number
    // outside. A file that has shrunk since it was opened raises "Stream read
    // error".
    QByteArray bytes(qint64 first, qint64 number) const;
    // Record n, decoded.
    QString record(qint64 n) const;

    // The error for a record number outside 1 to count().
    QString rangeError(qint64 n) const;

    static QString decode(QByteArrayView record);

private:
    ExportReader() = default;

    QString m_fileName; // read on demand; empty for records in memory
    QByteArray m_memory;
    qint64 m_count = 0;
};

// Reads every record of an export file at once (for small files and tests).
QStringList ReadExportRecords(const QString &fileName);

// A record number typed by the user, in the platform's integer syntax;
// anything else raises "'<text>' is not a valid integer value".
qint32 RecordNumberFromText(const QString &text);
