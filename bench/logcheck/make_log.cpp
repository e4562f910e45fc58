// logcheck_bench_data DIR MEMBERS CONTACTS...: writes the data folder DIR/quib
// with a roster of MEMBERS members and, for each CONTACTS, DIR/log-CONTACTS.adi:
// an ADIF log in which about half the contacts are with members, a tenth of
// them portable or prefixed, with the fields a logger writes.
#include "Roster.h"

#include "storage/DataFolder.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <random>

namespace {

// Distinct callsigns for distinct numbers: prefix, call-area digit, suffix.
QByteArray callsign(int n)
{
    static const char *const prefixes[] = {"K", "W", "N", "AA", "AB", "KA", "KB", "KC", "KD", "WA",
                                           "VE", "G", "DL", "JA", "F", "I", "EA", "PA", "ON", "OH"};
    QByteArray call(prefixes[n % 20]);
    call += char('0' + (n / 20) % 10);
    int rest = n / 200;
    QByteArray suffix;
    do {
        suffix.prepend(char('A' + rest % 26));
        rest /= 26;
    } while (rest > 0);
    while (suffix.size() < 2)
        suffix.prepend('A');
    return call + suffix;
}

// Builds one ADIF field with its length in bytes and a trailing space. For example, field("BAND",
// "20m") gives "<BAND:3>20m ".
QByteArray field(const char *name, const QByteArray &value)
{
    return '<' + QByteArray(name) + ':' + QByteArray::number(value.size()) + '>' + value + ' ';
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4 || args.at(2).toInt() <= 0) {
        std::fprintf(stderr, "usage: logcheck_bench_data DIR MEMBERS CONTACTS...\n");
        return 2;
    }
    const QString dir = args.at(1);
    const int members = args.at(2).toInt();
    // The folder override is set before createRoster, and the roster is built with that override
    // in place.
    DataFolder::setOverride(dir + QStringLiteral("/quib"));
    std::vector<RosterRow> rows;
    rows.reserve(std::size_t(members));
    // Member numbers run from 1 to MEMBERS, with callsign(i) for i counted from 0. Every 50th,
    // starting with the first, gets 2 as its last value.
    for (int i = 0; i < members; ++i)
        rows.push_back({i + 1, QString::fromLatin1(callsign(i)), QStringLiteral("MEMBER O\\'%1").arg(i + 1),
                        QStringLiteral("2030-12-31"), i % 50 == 0 ? 2 : 1});
    createRoster(rows);

    static const char *const bands[] = {"160m", "80m", "40m", "20m", "15m", "10m"};
    static const char *const freqs[] = {"1.830", "3.530", "7.030", "14.030", "21.030", "28.030"};
    static const char *const modes[] = {"CW", "SSB", "FT8", "RTTY"};
    for (int a = 3; a < args.size(); ++a) {
        const int contacts = args.at(a).toInt();
        // The seed is fixed and reset for each file, so logs of different sizes begin with the
        // same contacts and each run writes the same files.
        std::mt19937 random(12345);
        QFile file(dir + QStringLiteral("/log-%1.adi").arg(contacts));
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        file.write("Generated for the log check benchmark\n<ADIF_VER:5>3.1.4 <PROGRAMID:5>BENCH <EOH>\n");
        QByteArray chunk;
        for (int i = 0; i < contacts; ++i) {
            const bool member = random() % 2 == 0;
            // Member contacts draw from callsign(0 .. MEMBERS-1), the roster's own callsigns.
            // Others draw from numbers MEMBERS and up, whose callsigns are distinct from every
            // member's.
            QByteArray call = callsign(int(member ? random() % unsigned(members) : members + random() % 500000));
            // One draw in twenty adds "/P" and another one in twenty puts "W1/" in front; the rest
            // keep the bare call.
            switch (random() % 20) {
            case 0:
                call += "/P";
                break;
            case 1:
                call = "W1/" + call;
                break;
            default:
                break;
            }
            const int b = int(random() % 6);
            // The day cycles through 1 to 28 and the minute through the day. For example, minute
            // 75 gives 101 and 115, whose last two digits make TIME_ON "011500".
            const int day = 1 + i % 28, minute = i % 1440;
            chunk += field("CALL", call) + field("QSO_DATE", QByteArray("202605") + (day < 10 ? "0" : "") + QByteArray::number(day))
                + field("TIME_ON", QByteArray::number(minute / 60 + 100).right(2) + QByteArray::number(minute % 60 + 100).right(2) + "00")
                + field("BAND", bands[b]) + field("FREQ", freqs[b]) + field("MODE", modes[random() % 4])
                + field("RST_SENT", "599") + field("RST_RCVD", "579") + "<EOR>\n";
            // The chunk is written once it passes 1 MiB. The write after the loop sends the
            // remainder, which is only the header when CONTACTS is 0.
            if (chunk.size() > (1 << 20)) {
                file.write(chunk);
                chunk.clear();
            }
        }
        file.write(chunk);
    }
    return 0;
}
