#pragma once

#include <QString>

#include <optional>

// The platform's string-to-integer conversion: leading blanks, an optional
// sign, then decimal digits in the 32-bit range or a hexadecimal marker
// ("$", "x", "X", "0x", "0X") with digits that fit in 32 bits (wrapping to a
// negative value from 80000000 on), and nothing after the last digit.
std::optional<qint32> StrToIntValue(const QString &text);

// True when StrToIntValue accepts the text. Never raises.
bool IsInteger(const QString &text);

// True when the text is an integer in that syntax without a hexadecimal
// marker: what a user means by a plain number.
bool IsDecimalInteger(const QString &text);

// The trimmed FileVersion of the block StringFileInfo\040904E4 of the file's
// version information, or the empty text when there is none.
QString GetFileVersionText(const QString &path);

// Removes leading and trailing characters with codes 32 and below.
QString TrimControl(const QString &text);
