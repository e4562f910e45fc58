#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class MemberRoster;

// Lines longer than this are dropped whole by the readers of spot lines.
constexpr std::size_t kMaxSpotLine = 1024;

// One "DX de" line of a DX cluster or the Reverse Beacon Network. The views
// point into the line.
struct SpotLine
{
    std::string_view spotter; // without the colon; RBN skimmers end with "-#"
    std::string_view frequency; // kHz as written
    double khz = 0;
    std::string_view call; // as spotted
    std::string_view comment; // trimmed, without the time
    int time = -1; // HHMM UTC, -1 when the line has none
    std::string_view locator; // after the time, on VHF spots

    bool fromSkimmer() const { return spotter.size() > 2 && spotter.substr(spotter.size() - 2) == "-#"; }
};

// The first fields alone (spotter, frequency as written, call), for readers
// that look at the rest only for members; true exactly when ParseSpotLine is.
bool ScanSpotLine(std::string_view line, SpotLine &spot);

// Reads a spot line (a trailing CR or LF is allowed). False for anything else:
// announcements, WWV and WCY lines, talk, prompts, garbage.
bool ParseSpotLine(std::string_view line, SpotLine &spot);

// The mode a spot's comment names ("CW", "FT8", "SSB", ...), in upper case;
// empty when it names none.
std::string_view SpotMode(std::string_view comment);

// The place of a mode in the list of modes this program knows (any case),
// or -1; and the mode's name in upper case at that place.
int KnownModeIndex(std::string_view word);
std::string_view KnownModeName(int index);

// The signal a skimmer gives in its comment ("24 dB"); false when there is none.
bool SpotSnr(std::string_view comment, int &snr);

// The amateur band of a frequency in kHz, in ADIF's names ("20m", "2m",
// "23cm"); empty outside the bands.
std::string_view BandOfKhz(double khz);

// The place of a band name (as BandOfKhz gives it) in the band plan, or -1.
int BandIndex(std::string_view band);

// The frequency in kHz as printed: no more decimals than needed, at least one
// ("14025.0", "7025.1", "14075.234").
std::string FormatKhz(double khz);

// The longest call looked up; longer ones are no member's.
constexpr std::size_t kMaxLookupCall = 64;

// What call is looked up by: its base call (portable forms included) in
// upper case, written into buffer. Empty for an empty or too long call.
std::string_view BaseCallKey(std::string_view call, char (&buffer)[kMaxLookupCall]);

// The roster's member whose callsign is the base call of call (any case,
// portable forms included), or -1.
int FindMemberByBaseCall(const MemberRoster &roster, std::string_view call);
