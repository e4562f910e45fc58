#include "export/ExportRecords.h"

#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "storage/Database.h"
#include "storage/Statements.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace {

const QLatin1String kBlankRecord("      ");

bool isAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// One character outside ASCII: its plain ASCII letter or digit when it is
// that letter with marks or a variant form of it (É, Å, a full-width A),
// "?" otherwise.
QChar foldCharacter(char32_t codePoint)
{
    const QString decomposed =
        QString::fromUcs4(&codePoint, 1).normalized(QString::NormalizationForm_KD);
    if (decomposed.isEmpty())
        return QLatin1Char('?');
    const char16_t base = decomposed.front().unicode();
    const bool plain = (base >= u'A' && base <= u'Z') || (base >= u'a' && base <= u'z')
                       || (base >= u'0' && base <= u'9');
    if (!plain)
        return QLatin1Char('?');
    for (qsizetype i = 1; i < decomposed.size(); ++i) {
        if (!decomposed.at(i).isMark())
            return QLatin1Char('?');
    }
    return QChar(base);
}

// Every character one ASCII character, so that each record is six bytes.
QString foldToAscii(const QString &text)
{
    if (isAscii(text))
        return text;
    // Composed first, so that a letter followed by a combining accent folds
    // as one character.
    const QList<uint> codePoints = text.normalized(QString::NormalizationForm_C).toUcs4();
    QString folded;
    folded.reserve(codePoints.size());
    for (uint codePoint : codePoints)
        folded += codePoint < 0x80 ? QChar(char16_t(codePoint)) : foldCharacter(char32_t(codePoint));
    return folded;
}

// A silent key's record is lower case: A-Z only, whatever the locale.
void lowerAscii(QString &text)
{
    for (QChar &c : text) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(char16_t(c.unicode() + ('a' - 'A')));
    }
}

} // namespace

ExportRecords::ExportRecords()
{
    m_text.reserve(ExportFile::kMinimumSize);
}

QString ExportRecords::shapeCallsign(const QString &callsign, const QString &status)
{
    QString text = foldToAscii(callsign);
    if (text.size() < ExportFile::kRecordLength)
        text = text.leftJustified(ExportFile::kRecordLength, QLatin1Char(' '));
    if (text == QLatin1String("NCC1701"))
        text = QStringLiteral("NC1701");
    if (text.size() > ExportFile::kRecordLength)
        text = text.mid(1, ExportFile::kRecordLength);
    if (status == QLatin1String("2"))
        lowerAscii(text);
    return text;
}

QByteArray ExportRecords::numberRecord(qint64 number)
{
    QByteArray record = QByteArray::number(number);
    if (record.size() > ExportFile::kRecordLength)
        return {};
    return record.leftJustified(ExportFile::kRecordLength, ' ');
}

void ExportRecords::appendNumberRecord()
{
    const QByteArray record = numberRecord(m_next);
    if (record.isEmpty()) {
        // Seven digits would shift every later record; better no file at all.
        throw ZelmarError(QStringLiteral("Record %1 has no callsign, and its number does not fit "
                                         "in the 6 characters of a record")
                              .arg(m_next));
    }
    m_text += record;
    ++m_next;
}

void ExportRecords::addRow(const QString &callsign, const QString &status)
{
    const QString shaped = shapeCallsign(callsign, status);
    if (shaped == kBlankRecord) {
        appendNumberRecord();
        return;
    }
    m_text += shaped.toLatin1();
    ++m_next;
}

void ExportRecords::finish()
{
    while (m_next <= ExportFile::kMinimumRecords)
        appendNumberRecord();
}

ExportRecords BuildExportRecords(DbQuery &query)
{
    query.Open(QString::fromLatin1(Statements::kSelectAll));
    const QString callsign = QStringLiteral("callsign");
    const QString status = QStringLiteral("status");
    ExportRecords records;
    while (!query.Eof()) {
        records.addRow(query.FieldByName(callsign).AsString(), query.FieldByName(status).AsString());
        query.Next();
    }
    records.finish();
    return records;
}

void WriteExportFile(const QString &fileName, const QByteArray &bytes)
{
    // A folder chosen as the file: the system's own words for it.
    if (QFileInfo(fileName).isDir()) {
        const QString reason = QString::fromLocal8Bit(std::strerror(EISDIR));
        throw FileWriteError(QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(fileName), reason),
                             fileName, reason);
    }
    // Through a temporary file renamed into place: a failure (a full disk)
    // leaves the previous export whole, and the message gives the reason.
    WriteFileAtomically(fileName, bytes);
}

qint64 ExportMembers(DbQuery &query, const QString &fileName)
{
    const ExportRecords records = BuildExportRecords(query);
    WriteExportFile(fileName, records.bytes());
    return records.count();
}
