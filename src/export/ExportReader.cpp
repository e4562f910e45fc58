/*
 * Reads fixed-length export records from a file on disk or from a byte array. open and fromBytes
 * only check that the size is a whole number of records and store the count. bytes checks the
 * range it is given and takes the records either from memory or by reopening the file, seeking and
 * reading. record and ReadExportRecords decode the raw bytes through the ANSI code page, and
 * RecordNumberFromText turns typed text into a record number.
 */
#include "export/ExportReader.h"

#include "export/ExportRecords.h"
#include "platform/AnsiCodePage.h"
#include "platform/Error.h"
#include "shared/MyFunc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kLength = ExportFile::kRecordLength;

} // namespace

std::shared_ptr<const ExportReader> ExportReader::open(const QString &fileName)
{
    // A named pipe would be waited on for ever, a device read without end.
    const QFileInfo info(fileName);
    // A path that does not exist goes on to QFile::open, which fails with the system's reason.
    if (info.exists() && !info.isFile() && !info.isDir())
        throw ZelmarError(QStringLiteral("Cannot open file \"%1\". It is not a regular file")
                              .arg(QDir::toNativeSeparators(fileName)));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ZelmarError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(fileName), file.errorString()));
    }
    const qint64 size = file.size();
    // An empty file passes this check and gives a reader with no records.
    if (size % kLength != 0)
        throw ZelmarError(QStringLiteral("Stream read error"));
    std::shared_ptr<ExportReader> reader(new ExportReader);
    reader->m_fileName = fileName;
    reader->m_count = size / kLength;
    return reader;
}

std::shared_ptr<const ExportReader> ExportReader::fromBytes(const QByteArray &bytes)
{
    if (bytes.size() % kLength != 0)
        throw ZelmarError(QStringLiteral("Stream read error"));
    std::shared_ptr<ExportReader> reader(new ExportReader);
    reader->m_memory = bytes;
    reader->m_count = bytes.size() / kLength;
    return reader;
}

QString ExportReader::rangeError(qint64 n) const
{
    if (m_count == 0)
        return QStringLiteral("Record %1 is out of range (there are no records)").arg(n);
    return QStringLiteral("Record %1 is out of range (1 to %2)").arg(n).arg(m_count);
}

QByteArray ExportReader::bytes(qint64 first, qint64 number) const
{
    // A count of zero or less returns nothing before any range check, so even an out-of-range
    // first is accepted then.
    if (number <= 0)
        return {};
    if (first < 1 || first > m_count)
        throw ZelmarError(rangeError(first));
    // With 10 records, first 9 and number 3, 3 > 2, so the error names record 11, the first number
    // out of range.
    if (number > m_count - first + 1)
        throw ZelmarError(rangeError(m_count + 1));
    const qint64 offset = (first - 1) * kLength;
    const qint64 size = number * kLength;
    // An empty file name marks a reader made by fromBytes.
    if (m_fileName.isEmpty())
        return m_memory.mid(offset, size);

    // Reopened on each call and closed when file goes out of scope, so the file is never held open
    // between reads.
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ZelmarError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(m_fileName), file.errorString()));
    }
    QByteArray out;
    out.resize(size);
    if (!file.seek(offset)) {
        throw ZelmarError(
            QStringLiteral("Cannot read file \"%1\". %2").arg(QDir::toNativeSeparators(m_fileName), file.errorString()));
    }
    qint64 done = 0;
    // read may return fewer bytes than asked, so it loops until the whole range is read.
    while (done < size) {
        const qint64 got = file.read(out.data() + done, size - done);
        if (got < 0) {
            throw ZelmarError(QStringLiteral("Cannot read file \"%1\". %2")
                                  .arg(QDir::toNativeSeparators(m_fileName), file.errorString()));
        }
        if (got == 0)
            throw ZelmarError(QStringLiteral("Stream read error")); // the file shrank since it was opened
        done += got;
    }
    return out;
}

QString ExportReader::record(qint64 n) const
{
    return decode(bytes(n, 1));
}

QString ExportReader::decode(QByteArrayView record)
{
    // fromRawData wraps the bytes without copying them; they are used only during this call.
    return DecodeAnsi(QByteArray::fromRawData(record.data(), record.size()));
}

QStringList ReadExportRecords(const QString &fileName)
{
    const auto reader = ExportReader::open(fileName);
    // One read for the whole file; a file with no records gives an empty array, and so an empty
    // list.
    const QByteArray content = reader->bytes(1, reader->count());
    QStringList records;
    records.reserve(reader->count());
    for (qsizetype at = 0; at < content.size(); at += kLength)
        records << ExportReader::decode(QByteArrayView(content).sliced(at, kLength));
    return records;
}

qint32 RecordNumberFromText(const QString &text)
{
    // Text that StrToIntValue cannot turn into an integer gives an empty result and raises the
    // error.
    const std::optional<qint32> value = StrToIntValue(text);
    if (!value)
        throw ZelmarError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return *value;
}
