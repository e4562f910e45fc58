/*
 * Reads and classifies the "DX de" spot lines of DX clusters and the Reverse Beacon Network, and
 * maps what they carry onto the program's tables. ScanSpotLine checks only the line's head and is
 * the gate ParseSpotLine goes through before it finds the time, locator and comment at the tail.
 * The comment can then be searched for a mode or a signal report, and the frequency can be turned
 * into a band or printed text. BaseCallKey and FindMemberByBaseCall upper-case a call in a fixed
 * buffer and look up its base call in a MemberRoster.
 */
#include "onair/SpotLine.h"

#include "roster/BaseCall.h"
#include "roster/MemberRoster.h"
#include "platform/Ascii.h"

#include <charconv>
#include <cmath>

namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The next blank-separated word from at; at moves past it.
std::string_view nextWord(std::string_view s, std::size_t &at)
{
    while (at < s.size() && blank(s[at]))
        ++at;
    const std::size_t start = at;
    while (at < s.size() && !blank(s[at]))
        ++at;
    return s.substr(start, at - start);
}

// "1234Z": four digits of a valid time and a Z.
int spotTime(std::string_view word)
{
    // Only an exact five-character word counts, and the Z may be either case: "0915z" gives 915,
    // while "2460Z" and "915Z" give -1.
    if (word.size() != 5 || AsciiUpper(word[4]) != 'Z')
        return -1;
    for (int i = 0; i < 4; ++i)
        if (!digit(word[std::size_t(i)]))
            return -1;
    const int hh = (word[0] - '0') * 10 + (word[1] - '0');
    const int mm = (word[2] - '0') * 10 + (word[3] - '0');
    return hh < 24 && mm < 60 ? hh * 100 + mm : -1;
}

} // namespace

bool ScanSpotLine(std::string_view line, SpotLine &spot)
{
    // Every line of a spot file passes here: pointers and no calls.
    const char *at = line.data();
    const char *end = at + line.size();
    // Trailing line ends are cut here as well, so a line can reach this function with or without
    // its CR LF.
    while (end > at && (end[-1] == '\n' || end[-1] == '\r'))
        --end;
    // "DX" must be upper case, but "de" may be written in any case; at least six bytes must be
    // left after the line ends are cut.
    if (end - at < 6 || at[0] != 'D' || at[1] != 'X' || at[2] != ' ' || AsciiUpper(at[3]) != 'D'
        || AsciiUpper(at[4]) != 'E' || at[5] != ' ')
        return false;
    at += 6;
    while (at < end && blank(*at))
        ++at;
    const char *const spotter = at;
    while (at < end && *at != ':' && !blank(*at))
        ++at;
    // A spotter needs at least one character and must end with a colon, with no blank before it:
    // "DX de K1ABC :" is refused.
    if (at == spotter || at == end || *at != ':')
        return false;
    spot.spotter = std::string_view(spotter, std::size_t(at - spotter));
    ++at;
    // The frequency: digits with at most one point, not zero.
    while (at < end && blank(*at))
        ++at;
    const char *const frequency = at;
    bool point = false, nonZero = false;
    for (; at < end && !blank(*at); ++at) {
        if (digit(*at)) {
            nonZero |= *at != '0';
        } else if (*at == '.' && !point && at != frequency) {
            point = true;
        } else {
            return false;
        }
    }
    // "0.000" fails the non-zero test, and a frequency longer than 16 characters is also refused.
    if (!nonZero || at - frequency > 16)
        return false;
    spot.frequency = std::string_view(frequency, std::size_t(at - frequency));
    while (at < end && blank(*at))
        ++at;
    const char *const call = at;
    while (at < end && !blank(*at))
        ++at;
    spot.call = std::string_view(call, std::size_t(at - call));
    // A line that stops after the frequency has no call and is refused.
    return at != call;
}

bool ParseSpotLine(std::string_view line, SpotLine &spot)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (!ScanSpotLine(line, spot))
        return false;
    // Digits with one point at most and not all zero: always a number above 0.
    static_cast<void>(std::from_chars(spot.frequency.data(), spot.frequency.data() + spot.frequency.size(), spot.khz));
    // This offset works only because ScanSpotLine's views point into this same line, so the call's
    // end can be measured from line.data().
    const std::size_t at = std::size_t(spot.call.data() + spot.call.size() - line.data());
    // The time is the last word shaped like one; a locator may follow it.
    std::string_view rest = line.substr(at);
    spot.time = -1;
    spot.locator = {};
    std::size_t end = rest.size();
    // Only the last two words are tried. In "CQ 1234Z JO31" the first pass sees "JO31", which is
    // not a time; the second finds 1234, and "JO31" becomes the locator. If neither word is a
    // time, time stays -1 and the whole tail becomes the comment.
    for (int words = 0; words < 2; ++words) {
        while (end > 0 && blank(rest[end - 1]))
            --end;
        std::size_t start = end;
        while (start > 0 && !blank(rest[start - 1]))
            --start;
        if (start == end)
            break;
        const std::string_view word = rest.substr(start, end - start);
        if (const int time = spotTime(word); time >= 0) {
            spot.time = time;
            if (words == 1)
                spot.locator = trim(rest.substr(end));
            rest = rest.substr(0, start);
            break;
        }
        end = start;
    }
    spot.comment = trim(rest);
    return true;
}

namespace {

// The modes of the radio world, as cluster comments and decoding programs
// name them.
constexpr std::string_view kModes[] = {
    "CW",   "SSB",  "USB",    "LSB",    "FM",     "AM",    "FT8",   "FT4",  "RTTY",   "PSK31", "PSK63",
    "PSK",  "JT65", "JT9",    "JT4",    "T10",    "MSK144", "Q65",  "JS8",  "FST4",   "FST4W", "WSPR",
    "OLIVIA", "SSTV", "MFSK", "DIGI",   "PKT",    "HELL",  "CONTESTI", "VARA", "FREEDV", "DV",  "C4FM",
    "DSTAR", "DMR", "FSK441", "ISCAT",  "PI4",    "ECHO",
};

} // namespace

// The match is a whole word in any case, so "psk31" gives the index of PSK31, while "PSK3" matches
// nothing.
int KnownModeIndex(std::string_view word)
{
    for (std::size_t i = 0; i < std::size(kModes); ++i)
        if (EqualsNoCase(word, kModes[i]))
            return int(i);
    return -1;
}

std::string_view KnownModeName(int index)
{
    return index >= 0 && std::size_t(index) < std::size(kModes) ? kModes[index] : std::string_view();
}

std::string_view SpotMode(std::string_view comment)
{
    std::size_t at = 0;
    // The first word in the comment that names a mode wins: "CW 24 dB 28 WPM" gives "CW".
    for (std::string_view word = nextWord(comment, at); !word.empty(); word = nextWord(comment, at))
        if (const int index = KnownModeIndex(word); index >= 0)
            return kModes[index];
    return {};
}

bool SpotSnr(std::string_view comment, int &snr)
{
    std::size_t at = 0;
    std::string_view previous;
    for (std::string_view word = nextWord(comment, at); !word.empty(); previous = word, word = nextWord(comment, at)) {
        std::string_view number;
        // Either form is read: "24 dB" takes the word before the unit, and "+24dB" takes the
        // digits glued to it. A "dB" at the very start has no number before it and is skipped.
        if (EqualsNoCase(word, "dB"))
            number = previous;
        else if (word.size() > 2 && EqualsNoCase(word.substr(word.size() - 2), "dB"))
            number = word.substr(0, word.size() - 2);
        if (number.empty())
            continue;
        if (number.front() == '+')
            number.remove_prefix(1);
        int value = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        // The whole number must parse and lie between -99 and 99; otherwise the search goes on to
        // later words.
        if (ec == std::errc() && end == number.data() + number.size() && value > -100 && value < 100) {
            snr = value;
            return true;
        }
    }
    return false;
}

namespace {

struct BandRange
{
    double low, high;
    const char *band;
};
// Both ends of each range are inclusive and the ranges do not overlap: 14074 and 14350 give "20m",
// while 13999.9 gives an empty band.
constexpr BandRange kBands[] = {
    {135.7, 137.8, "2200m"},   {472, 479, "630m"},         {1800, 2000, "160m"},      {3500, 4000, "80m"},
    {5060, 5450, "60m"},       {7000, 7300, "40m"},        {10100, 10150, "30m"},     {14000, 14350, "20m"},
    {18068, 18168, "17m"},     {21000, 21450, "15m"},      {24890, 24990, "12m"},     {28000, 29700, "10m"},
    {50000, 54000, "6m"},      {70000, 71000, "4m"},       {144000, 148000, "2m"},    {222000, 225000, "1.25m"},
    {420000, 450000, "70cm"},  {902000, 928000, "33cm"},   {1240000, 1300000, "23cm"}, {2300000, 2450000, "13cm"},
    {3300000, 3500000, "9cm"}, {5650000, 5925000, "6cm"},  {10000000, 10500000, "3cm"},
};

} // namespace

std::string_view BandOfKhz(double khz)
{
    for (const BandRange &r : kBands)
        if (khz >= r.low && khz <= r.high)
            return r.band;
    return {};
}

int BandIndex(std::string_view band)
{
    for (std::size_t i = 0; i < std::size(kBands); ++i)
        if (EqualsNoCase(band, kBands[i].band))
            return int(i);
    return -1;
}

std::string FormatKhz(double khz)
{
    // A zero, negative, NaN or infinite frequency prints as empty text.
    if (!(khz > 0) || !std::isfinite(khz))
        return {};
    // As "%.3f" prints it, correctly rounded, without printf's cost.
    char buffer[400];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, khz, std::chars_format::fixed, 3);
    std::string text(buffer, written.ec == std::errc() ? std::size_t(written.ptr - buffer) : 0);
    // Zeros are stripped but one digit is always kept after the point: "14025.000" becomes
    // "14025.0", "7025.100" becomes "7025.1", and "14075.234" stays as it is.
    while (text.size() > 2 && text.back() == '0' && text[text.size() - 2] != '.')
        text.pop_back();
    return text;
}

std::string_view BaseCallKey(std::string_view call, char (&buffer)[kMaxLookupCall])
{
    // The size check keeps the copy below within buffer, since a call may be at most
    // kMaxLookupCall characters long.
    if (call.empty() || call.size() > kMaxLookupCall)
        return {};
    bool slash = false;
    for (std::size_t i = 0; i < call.size(); ++i) {
        buffer[i] = AsciiUpper(call[i]);
        slash |= call[i] == '/';
    }
    const std::string_view upper(buffer, call.size());
    // A call without a slash is its own base call.
    if (!slash)
        return upper;
    // The key is the part of the upper-cased call that BaseCallRange marks, still a view into
    // buffer.
    const auto [start, length] = BaseCallRange(upper);
    return upper.substr(start, length);
}

int FindMemberByBaseCall(const MemberRoster &roster, std::string_view call)
{
    char buffer[kMaxLookupCall];
    const std::string_view key = BaseCallKey(call, buffer);
    // The key views the local buffer, so the roster lookup must finish before the function
    // returns.
    return key.empty() ? -1 : roster.find(key);
}
