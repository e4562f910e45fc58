/*
 * Integer text is parsed once by parse, which returns both the signed 32-bit value and whether a
 * hexadecimal marker was used. StrToIntValue, IsInteger and IsDecimalInteger are views of that one
 * result, so they agree on what counts as an integer. TrimControl stands apart and strips control
 * characters and blanks from both ends.
 */
#include "shared/MyFunc.h"

namespace {

enum class Radix { Decimal, Hex };

struct Parsed
{
    qint32 value;
    Radix radix;
};

std::optional<Parsed> parse(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Only spaces are skipped, not tabs, and only before the number; anything after the last digit
    // is rejected.
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    Radix radix = Radix::Decimal;
    // A lone "0" fails the i + 1 < n test and so parses as decimal zero.
    if (i < n && (text.at(i) == QLatin1Char('$') || text.at(i) == QLatin1Char('x')
                  || text.at(i) == QLatin1Char('X'))) {
        radix = Radix::Hex;
        ++i;
    } else if (i + 1 < n && text.at(i) == QLatin1Char('0')
               && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        radix = Radix::Hex;
        i += 2;
    }
    if (i >= n)
        return std::nullopt; // nothing, a lone sign or a lone marker
    quint64 value = 0;
    for (; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (radix == Radix::Hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (radix == Radix::Hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        value = value * (radix == Radix::Hex ? 16 : 10) + quint64(digit);
        // Checking after every digit keeps the value bounded: at most 0xFFFFFFFF * 16 + 15, far
        // inside 64 bits.
        if (radix == Radix::Hex && value > 0xFFFFFFFFull)
            return std::nullopt;
        // 2147483648 passes here so that "-2147483648" parses; without a minus sign it is refused
        // below.
        if (radix == Radix::Decimal && value > 2147483648ull)
            return std::nullopt;
    }
    qint64 result;
    if (radix == Radix::Hex) {
        // Example: "$FFFFFFFF" gives -1, and "-$1" gives 0 - 1 = 0xFFFFFFFF, which is also -1.
        // "-$80000000" stays -2147483648, because negating 0x80000000 in 32 bits gives it back.
        result = qint32(quint32(value)); // 80000000 and above wrap to negative
        if (negative)
            result = qint32(quint32(0) - quint32(result));
    } else {
        if (!negative && value > 2147483647ull)
            return std::nullopt;
        result = negative ? -qint64(value) : qint64(value);
    }
    return Parsed{qint32(result), radix};
}

} // namespace

std::optional<qint32> StrToIntValue(const QString &text)
{
    if (const auto parsed = parse(text))
        return parsed->value;
    return std::nullopt;
}

bool IsInteger(const QString &text)
{
    return parse(text).has_value();
}

bool IsDecimalInteger(const QString &text)
{
    const auto parsed = parse(text);
    return parsed && parsed->radix == Radix::Decimal;
}

// Codes 32 and below cover the space, tab, newline and NUL; the same characters between other text
// are kept. For example, "\t v1.2 \n" becomes "v1.2".
QString TrimControl(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}
