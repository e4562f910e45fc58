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
        // ASCII runs are the common case: test 32 bytes, then eight, at a time.
        while (end - p >= 32) {
            quint64 chunk[4];
            std::memcpy(chunk, p, 32);
            if ((chunk[0] | chunk[1] | chunk[2] | chunk[3]) & 0x8080808080808080ull)
                break;
            p += 32;
        }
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

namespace {

// The bytes as UTF-8 without a byte-order mark: a view into bytes when they
// already are UTF-8, otherwise into storage.
QByteArrayView utf8Text(QByteArrayView bytes, QByteArray &storage)
{
    qsizetype bomLength = 0;
    switch (detectBom(bytes, bomLength)) {
    case Bom::Utf8:
        return bytes.sliced(bomLength);
    case Bom::Utf16Le:
        storage = decodeUtf16(bytes.sliced(bomLength), QStringConverter::Utf16LE).toUtf8();
        return storage;
    case Bom::Utf16Be:
        storage = decodeUtf16(bytes.sliced(bomLength), QStringConverter::Utf16BE).toUtf8();
        return storage;
    case Bom::None:
        break;
    }
    if (IsValidUtf8(bytes))
        return bytes;
    storage = DecodeAnsi(bytes.toByteArray()).toUtf8();
    return storage;
}

} // namespace

Utf8TextFile::Utf8TextFile(const QString &path) : m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw ZelmarError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, m_file.errorString()));
    // Mapped rather than copied: a fresh 9 MB buffer costs more in page
    // faults than reading the file itself.
    QByteArrayView bytes;
    const qint64 size = m_file.size();
    if (size > 0) {
        if (const uchar *mapped = m_file.map(0, size))
            bytes = QByteArrayView(mapped, size);
    }
    if (bytes.isNull()) {
        m_storage = m_file.readAll();
        if (m_file.error() != QFileDevice::NoError)
            throw ZelmarError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, m_file.errorString()));
        bytes = m_storage;
    }
    if (bytes.data() == m_storage.constData()) {
        // A conversion replaces the storage its input lives in.
        QByteArray converted;
        m_text = utf8Text(bytes, converted);
        if (!converted.isNull()) {
            m_storage = std::move(converted);
            m_text = m_storage;
        }
    } else {
        m_text = utf8Text(bytes, m_storage);
    }
}

QList<QByteArrayView> SplitTextLines(QByteArrayView text)
{
    QList<QByteArrayView> lines;
    const char *p = text.data();
    const char *const end = p + text.size();
    // Whole lines between line feeds, found with memchr; carriage returns
    // inside such a stretch end lines of their own (CR only, or CR LF).
    while (p < end) {
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *stop = lf ? lf : end;
        while (const char *cr = static_cast<const char *>(std::memchr(p, '\r', size_t(stop - p)))) {
            lines.append(QByteArrayView(p, cr - p));
            p = cr + 1;
            if (p == lf) { // CR LF is one break
                ++p;
                break;
            }
        }
        if (p > stop) // the CR LF above
            continue;
        if (lf) {
            lines.append(QByteArrayView(p, lf - p));
            p = lf + 1;
        } else {
            if (p < end) // the last line has no break of its own
                lines.append(QByteArrayView(p, end - p));
            break;
        }
    }
    return lines;
}

QStringList ReadTextLines(const QString &path)
{
    const Utf8TextFile file(path);
    const QList<QByteArrayView> views = SplitTextLines(file.text());
    QStringList lines;
    lines.reserve(views.size());
    for (const QByteArrayView line : views)
        lines.append(QString::fromUtf8(line));
    return lines;
}
