#include "platform/TextLines.h"

#include "platform/AnsiCodePage.h"
#include "platform/Error.h"

#include <QFile>
#include <QStringDecoder>

#include <cstring>

namespace {

enum class Bom { None, Utf8, Utf16Le, Utf16Be };

Bom detectBom(QByteArrayView bytes, qsizetype &length)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        length = 3;
        return Bom::Utf8;
    }
    if (bytes.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        length = 2;
        return Bom::Utf16Le;
    }
    if (bytes.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        length = 2;
        return Bom::Utf16Be;
    }
    length = 0;
    return Bom::None;
}

QString decodeUtf16(QByteArrayView bytes, QStringConverter::Encoding encoding)
{
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

} // namespace

bool IsValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *end = p + bytes.size();
    while (p < end) {
        // ASCII runs are the common case: test eight bytes at a time.
        while (end - p >= 8) {
            quint64 chunk;
            std::memcpy(&chunk, p, 8);
            if (chunk & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p >= end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0)
                low = 0xA0; // overlong
            else if (c == 0xED)
                high = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0)
                low = 0x90; // overlong
            else if (c == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        p += extra + 1;
    }
    return true;
}

QByteArray TextBytesToUtf8(QByteArray bytes)
{
    qsizetype bomLength = 0;
    switch (detectBom(bytes, bomLength)) {
    case Bom::Utf8:
        bytes.remove(0, bomLength);
        return bytes;
    case Bom::Utf16Le:
        return decodeUtf16(QByteArrayView(bytes).sliced(bomLength), QStringConverter::Utf16LE).toUtf8();
    case Bom::Utf16Be:
        return decodeUtf16(QByteArrayView(bytes).sliced(bomLength), QStringConverter::Utf16BE).toUtf8();
    case Bom::None:
        break;
    }
    if (IsValidUtf8(bytes))
        return bytes;
    return DecodeAnsi(bytes).toUtf8();
}

QString DecodeTextBytes(const QByteArray &bytes)
{
    qsizetype bomLength = 0;
    switch (detectBom(bytes, bomLength)) {
    case Bom::Utf8:
        return QString::fromUtf8(QByteArrayView(bytes).sliced(bomLength));
    case Bom::Utf16Le:
        return decodeUtf16(QByteArrayView(bytes).sliced(bomLength), QStringConverter::Utf16LE);
    case Bom::Utf16Be:
        return decodeUtf16(QByteArrayView(bytes).sliced(bomLength), QStringConverter::Utf16BE);
    case Bom::None:
        break;
    }
    if (IsValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    return DecodeAnsi(bytes);
}

QByteArray ReadTextUtf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ZelmarError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ZelmarError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()));
    file.close();
    return TextBytesToUtf8(std::move(bytes));
}

QList<QByteArrayView> SplitTextLines(QByteArrayView text)
{
    QList<QByteArrayView> lines;
    const char *p = text.data();
    const char *end = p + text.size();
    const char *start = p;
    while (p < end) {
        const char c = *p;
        if (c != '\n' && c != '\r') {
            ++p;
            continue;
        }
        lines.append(QByteArrayView(start, p - start));
        ++p;
        if (c == '\r' && p < end && *p == '\n')
            ++p;
        start = p;
    }
    if (start < end) // the last line has no break of its own
        lines.append(QByteArrayView(start, end - start));
    return lines;
}

QStringList ReadTextLines(const QString &path)
{
    const QByteArray text = ReadTextUtf8(path);
    const QList<QByteArrayView> views = SplitTextLines(text);
    QStringList lines;
    lines.reserve(views.size());
    for (const QByteArrayView line : views)
        lines.append(QString::fromUtf8(line));
    return lines;
}
