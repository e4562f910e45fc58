#include "platform/AnsiCodePage.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Windows-1252 for 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

} // namespace

QString DecodeWindows1252(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = (b >= 0x80 && b <= 0x9F) ? kHigh1252[b - 0x80] : char16_t(b);
    }
    return text;
}

QString DecodeAnsi(const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    // The active ANSI code page, converted by length: Qt 6.4's local 8-bit
    // codec drops a NUL at the end, and a record may end in NULs.
    if (bytes.isEmpty())
        return {};
    const int size = MultiByteToWideChar(CP_ACP, 0, bytes.constData(), int(bytes.size()), nullptr, 0);
    QString text(size, Qt::Uninitialized);
    MultiByteToWideChar(CP_ACP, 0, bytes.constData(), int(bytes.size()), reinterpret_cast<wchar_t *>(text.data()), size);
    return text;
#else
    return DecodeWindows1252(bytes);
#endif
}
