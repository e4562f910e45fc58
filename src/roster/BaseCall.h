#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <string_view>
#include <utility>

// True for a text shaped like a station's own callsign: letters and digits
// only, a prefix of one to three characters, a digit, and a last character
// that is a letter (K1ABC, 4X1AB, 2E0ABC, VP2E). Reports and exchanges such
// as 599, 5NN, 001, EMA or FN42 are not.
bool IsCallsignShaped(QStringView text);

// The callsign a portable or prefixed call is looked up by, in upper case:
// K1ABC/P, K1ABC/QRP, K1ABC/7, W1/K1ABC, VP2E/K1ABC and K1ABC/VP9 all give
// K1ABC. Of the parts between slashes the longest callsign-shaped one wins
// (the first of equals); with none, the longest part; a call without a slash
// is itself.
QString BaseCall(QStringView call);

// The same rule over bytes already trimmed and in upper case, for the log
// check's hot loop: where the base call starts and how long it is.
std::pair<std::size_t, std::size_t> BaseCallRange(std::string_view upperCall);

namespace logcheck_detail {

template <typename Ch>
bool callsignShaped(const Ch *s, std::size_t n)
{
    const auto letter = [](Ch c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto digit = [](Ch c) { return c >= '0' && c <= '9'; };
    if (n < 3 || !letter(s[n - 1]))
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!letter(s[i]) && !digit(s[i]))
            return false;
    // The call-area digit follows a prefix of one to three characters.
    for (std::size_t i = 1; i <= 3 && i < n - 1; ++i)
        if (digit(s[i]))
            return true;
    return false;
}

template <typename Ch>
std::pair<std::size_t, std::size_t> baseCallRange(const Ch *s, std::size_t n)
{
    std::size_t bestStart = 0, bestLength = 0, longestStart = 0, longestLength = 0;
    bool slash = false;
    for (std::size_t start = 0; start <= n;) {
        std::size_t end = start;
        while (end < n && s[end] != '/')
            ++end;
        if (end < n)
            slash = true;
        const std::size_t length = end - start;
        if (length > bestLength && callsignShaped(s + start, length)) {
            bestStart = start;
            bestLength = length;
        }
        if (length > longestLength) {
            longestStart = start;
            longestLength = length;
        }
        start = end + 1;
    }
    if (!slash)
        return {0, n};
    return bestLength ? std::make_pair(bestStart, bestLength) : std::make_pair(longestStart, longestLength);
}

} // namespace logcheck_detail
