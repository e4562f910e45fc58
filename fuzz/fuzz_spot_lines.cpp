// A cluster session's bytes: cut into lines as the cluster reader does (telnet
// commands skipped, long lines dropped), every line through the spot parser.
// The parts of a spot lie inside its line and keep their promised shapes.
#include "FuzzSupport.h"

#include "onair/SpotLine.h"
#include "onair/TelnetLines.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const auto inside = [](std::string_view part, std::string_view line) {
        return part.empty() || (part.data() >= line.data() && part.data() + part.size() <= line.data() + line.size());
    };
    const auto blankFree = [](std::string_view word) {
        return word.find(' ') == std::string_view::npos && word.find('\t') == std::string_view::npos;
    };
    TelnetLineReader reader(kMaxSpotLine);
    // Fed in two pieces, so that a sequence cut in the middle is met too.
    const std::size_t half = size / 2;
    for (std::string_view piece : {bytes.substr(0, half), bytes.substr(half)}) {
        reader.feed(piece, [&](std::string_view line) {
            fuzz::check(line.size() <= kMaxSpotLine, "no line is longer than the limit");
            fuzz::check(line.find('\n') == std::string_view::npos && line.find('\r') == std::string_view::npos,
                        "a line holds no line end");
            (void)IsLoginPrompt(line);
            SpotLine spot;
            if (!ParseSpotLine(line, spot))
                return;
            fuzz::check(inside(spot.spotter, line) && inside(spot.call, line) && inside(spot.comment, line)
                            && inside(spot.locator, line) && inside(spot.frequency, line),
                        "the parts of a spot lie in its line");
            fuzz::check(!spot.spotter.empty() && !spot.call.empty() && blankFree(spot.call) && blankFree(spot.spotter),
                        "a spot has a spotter and a call, each one word");
            fuzz::check(spot.khz > 0 && std::isfinite(spot.khz), "a spot's frequency is positive");
            fuzz::check(spot.time == -1 || (spot.time >= 0 && spot.time < 2400 && spot.time % 100 < 60),
                        "a spot's time is a time of day");
            int snr = 0;
            if (SpotSnr(spot.comment, snr))
                fuzz::check(snr > -100 && snr < 100, "a signal report is within two digits");
            (void)SpotMode(spot.comment);
            (void)BandOfKhz(spot.khz);
            fuzz::check(!FormatKhz(spot.khz).empty(), "a spot's frequency can be printed");
        });
        fuzz::check(reader.pending().size() <= kMaxSpotLine, "no pending line is longer than the limit");
    }
    return 0;
}
