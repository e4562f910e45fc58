/*
 * Builds the bytes of test master files. masterLine puts five given values at fixed places among
 * pipe-separated filler fields. masterFileBytes joins such lines and encodes them in one of five
 * ways. syntheticRoster writes a large roster straight as bytes, with no QString step. The
 * Windows-1252 path stops the run with qFatal on any character the code page cannot hold, so a
 * test never writes a lossy file without noticing.
 */
#include "MasterFileBuilder.h"

#include <QStringEncoder>

QString masterLine(const QString &number, const QString &callsign, const QString &name,
                   const QString &expire, const QString &status, int fieldCount)
{
    // Filler is numbered ("f0", "f1", ...), so each unused field differs from the others. The five
    // writes below overwrite their slots, so fieldCount must be at least 19 for index 18 to exist.
    QStringList fields;
    for (int i = 0; i < fieldCount; ++i)
        fields << QStringLiteral("f%1").arg(i);
    fields[0] = number;
    fields[1] = callsign;
    fields[3] = name;
    fields[12] = expire;
    fields[18] = status;
    return fields.join(QLatin1Char('|'));
}

namespace {

QByteArray toWindows1252(const QString &text)
{
    // Entry i is the code point whose Windows-1252 byte is 0x80 + i. It is searched before the
    // Latin-1 rule below.
    static const char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    QByteArray bytes;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        int byte = -1;
        for (int i = 0; i < 32; ++i)
            if (high[i] == u)
                byte = 0x80 + i;
        // Any other code point up to U+00FF is its own byte. Code points U+0080..U+009F count only
        // if the table above lists them, since those bytes belong to the table.
        if (byte < 0 && u <= 0xFF && !(u >= 0x80 && u <= 0x9F))
            byte = u;
        if (byte < 0)
            qFatal("masterFileBytes: U+%04X has no Windows-1252 byte", unsigned(u));
        bytes.append(char(byte));
    }
    return bytes;
}

} // namespace

QByteArray masterFileBytes(const QStringList &lines, MasterEncoding encoding,
                           const QString &lineEnd, bool finalBreak)
{
    QString text = lines.join(lineEnd);
    // With no lines nothing is added, so an empty list gives empty bytes rather than a lone line
    // end.
    if (finalBreak && !lines.isEmpty())
        text += lineEnd;
    switch (encoding) {
    case MasterEncoding::Utf8:
        return text.toUtf8();
    case MasterEncoding::Utf8Bom:
        // toUtf8 writes no BOM, so the three BOM bytes go in front by hand. The UTF-16 cases ask
        // the encoder for its BOM instead.
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case MasterEncoding::Utf16LeBom:
        return QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom).encode(text);
    case MasterEncoding::Utf16BeBom:
        return QStringEncoder(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom).encode(text);
    case MasterEncoding::Windows1252:
        return toWindows1252(text);
    }
    return {};
}

QByteArray syntheticRoster(int count, int firstNumber)
{
    QByteArray out;
    out.reserve(qsizetype(count) * 90);
    for (int i = 0; i < count; ++i) {
        const int number = firstNumber + i;
        const QByteArray n = QByteArray::number(number);
        // For example, number 12345 gives "K5Z" plus 12345 % 9973 = 2372, so "K5Z2372". Numbers
        // 9973 apart with the same last digit share a callsign.
        const QByteArray call = "K" + QByteArray::number(number % 10) + "Z" + QByteArray::number(number % 9973);
        // 19 fields, about 85 bytes: number|call|city|name|street|...|expire|...|status
        out += n + '|' + call + "|Salem|O'Brien, \"Pat\" " + n + "|Elm St|IL|627|US|A|"
               + "19|x|y|2026-12-31|0|N|E|||" + (number % 10 == 0 ? "2" : "1") + "\r\n";
    }
    return out;
}
