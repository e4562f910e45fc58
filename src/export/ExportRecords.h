#pragma once

#include <QByteArray>
#include <QString>

class DbQuery;

// The zelmar.txt callsign table: fixed 6-byte records laid end to end, one per
// member row in key order, then number records up to record 85000.
namespace ExportFile {

inline constexpr int kRecordLength = 6;
inline constexpr int kMinimumRecords = 85000;
inline constexpr int kMinimumSize = kRecordLength * kMinimumRecords; // 510000

} // namespace ExportFile

// Builds the export text record by record. Every record is exactly six ASCII
// characters, so the text is its own UTF-8 encoding and a reader counting
// bytes stays aligned.
class ExportRecords
{
public:
    ExportRecords();

    // Appends the record of the next row. Throws ZelmarError when the row
    // needs a number record that does not fit in six characters.
    void addRow(const QString &callsign, const QString &status);
    // Appends number records up to record 85000 inclusive.
    void finish();

    // Records appended so far.
    qint64 count() const { return m_next - 1; }
    const QByteArray &bytes() const { return m_text; }

    // The shaped callsign of a row, before the blank test: folded to ASCII,
    // padded, "NCC1701" shortened, cut, lower-cased for a silent key.
    static QString shapeCallsign(const QString &callsign, const QString &status);
    // The record's own number, left-aligned and padded with spaces to six
    // characters; empty when the number needs more than six digits.
    static QByteArray numberRecord(qint64 number);

private:
    void appendNumberRecord();

    QByteArray m_text;
    qint64 m_next = 1; // number of the record to append next
};

// Runs "select * from members" on the query and builds the whole export text
// from its rows.
ExportRecords BuildExportRecords(DbQuery &query);

// Writes the bytes to the file whole or not at all: through a temporary file
// renamed into place, so a failure leaves an existing file as it was. Throws
// FileWriteError (a ZelmarError) with the system's reason on any failure.
void WriteExportFile(const QString &fileName, const QByteArray &bytes);

// The whole export: query, records, write. Returns the number of records.
qint64 ExportMembers(DbQuery &query, const QString &fileName);
