// onair_bench_data DIR MEMBERS LINES: writes the data folder DIR/quib with a
// roster of MEMBERS members, DIR/calls.txt with their callsigns, and
// DIR/spots.txt: LINES spot lines as clusters and the Reverse Beacon Network
// send them, skimmer and ordinary spots mixed, 5% of them of members (a tenth
// of those portable or prefixed), the rest of other stations.
#include "Roster.h"

#include "storage/DataFolder.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <random>

namespace {

// Distinct callsigns for distinct numbers: prefix, call-area digit, suffix.
QByteArray callsign(int n, bool member)
{
    static const char *const prefixes[] = {"K", "W", "N", "AA", "AB", "KA", "KB", "KC", "KD", "WA",
                                           "VE", "G", "DL", "JA", "F", "I", "EA", "PA", "ON", "OH"};
    // Other stations get suffixes of three letters or more that members never have.
    QByteArray call(prefixes[n % 20]);
    call += char('0' + (n / 20) % 10);
    int rest = n / 200;
    QByteArray suffix;
    do {
        suffix.prepend(char('A' + rest % 26));
        rest /= 26;
    } while (rest > 0);
    while (suffix.size() < (member ? 2 : 4))
        suffix.prepend(member ? 'A' : 'Z');
    return call + suffix;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || args.at(2).toInt() <= 0 || args.at(3).toInt() <= 0) {
        std::fprintf(stderr, "usage: onair_bench_data DIR MEMBERS LINES\n");
        return 2;
    }
    const QString dir = args.at(1);
    const int members = args.at(2).toInt();
    const int lines = args.at(3).toInt();
    DataFolder::setOverride(dir + QStringLiteral("/quib"));
    std::vector<RosterRow> rows;
    rows.reserve(std::size_t(members));
    QByteArray calls;
    for (int i = 0; i < members; ++i) {
        const QByteArray call = callsign(i, true);
        rows.push_back({i + 1, QString::fromLatin1(call), QStringLiteral("MEMBER %1").arg(i + 1),
                        QStringLiteral("2030-12-31"), i % 50 == 0 ? 2 : 1});
        calls += call + '\n';
    }
    createRoster(rows);
    QFile callsFile(dir + QStringLiteral("/calls.txt"));
    if (!callsFile.open(QIODevice::WriteOnly) || callsFile.write(calls) != calls.size())
        return 1;

    static const char *const skimmers[] = {"KM3T-#", "W3LPL-#", "DK9IP-#", "VE6WZ-#", "K9LC-#", "OH6BG-#", "JA1ZLO-#"};
    static const char *const spotters[] = {"W3LPL", "SP5NOF", "N1MM", "DL1ABC", "K1TTT", "G4ABC", "JA1XYZ"};
    static const double bands[] = {1820, 3520, 7010, 10110, 14020, 18075, 21030, 24900, 28020, 50090, 144300};
    static const char *const comments[] = {"CQ up 2", "TNX QSO", "FT8 +13dB from KO85 1778Hz", "599 NY",
                                           "SSB 59 in MA", "RTTY", "pota K-1234", ""};
    std::mt19937 random(42);
    QFile out(dir + QStringLiteral("/spots.txt"));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    QByteArray buffer;
    char line[256];
    for (int i = 0; i < lines; ++i) {
        const bool member = random() % 100 < 5;
        QByteArray call = member ? callsign(int(random() % unsigned(members)), true)
                                 : callsign(int(random() % 2000000), false);
        if (member && random() % 10 == 0)
            call = random() % 2 ? call + "/P" : "VE3/" + call;
        const double khz = bands[random() % 11] + double(random() % 300) / 10.0;
        const int hhmm = int(i / (lines / 1440 + 1)) / 60 * 100 + int(i / (lines / 1440 + 1)) % 60;
        int n;
        if (random() % 2) {
            // A skimmer: mode, signal, speed.
            n = std::snprintf(line, sizeof line, "DX de %-10s %8.1f  %-12s %-4s %3d dB  %2d WPM  CQ      %04dZ\r\n",
                              (QByteArray(skimmers[random() % 7]) + ':').constData(), khz, call.constData(),
                              random() % 4 ? "CW" : "RTTY", int(random() % 40), int(18 + random() % 20), hhmm % 2400);
        } else {
            n = std::snprintf(line, sizeof line, "DX de %-9s %9.1f  %-12s %-30s %04dZ\r\n",
                              (QByteArray(spotters[random() % 7]) + ':').constData(), khz, call.constData(),
                              comments[random() % 8], hhmm % 2400);
        }
        buffer.append(line, n);
        // Now and then what else a cluster sends.
        if (i % 500 == 0)
            buffer += "WWV de W0MU <18>:   SFI=152, A=4, K=1, No Storms -> No Storms\r\n";
        if (buffer.size() > (1 << 20)) {
            if (out.write(buffer) != buffer.size())
                return 1;
            buffer.clear();
        }
    }
    if (out.write(buffer) != buffer.size())
        return 1;
    return 0;
}
