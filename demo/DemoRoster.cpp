/*
 * Generates the demo master file from a fixed-seed splitmix64 generator, so the same member count
 * always yields the same bytes. Each member line draws its fields in a fixed order, so adding,
 * removing or reordering a draw changes every later member. The showcase members are spliced in
 * when the running member number reaches theirs, and their callsigns are reserved up front so that
 * no generated member repeats one. Prefixes are drawn by weight, names mix a few real surnames
 * with compound made-up ones, and WriteDemoArchive stores the text as a single zip entry with
 * libzip.
 */
#include "DemoRoster.h"

#include <QFile>
#include <QSet>
#include <QStringList>

#include <zip.h>

#include <array>
#include <stdexcept>

// Kept in ascending number order: DemoMasterFile takes them in array order as the running number
// passes each one.
const DemoShowcase kDemoShowcase[] = {
    {1000, "K1ABC", "Pat O'Brien", 1},
    {1001, "G4XYZ", "José Núñez", 1},
    {1002, "W2SK", "Harold Smith", 2},
    {1003, "VE3KQ", "Renée Smith", 1},
    {1004, "DL1ZZ", "Jürgen Müller", 1},
    {1005, "JA1ABC", "Kenji Smith", 1},
    {1006, "VK2SK", "Moira D'Angelo", 2},
};
const int kDemoShowcaseCount = int(std::size(kDemoShowcase));

namespace {

// splitmix64: tiny, and the same sequence everywhere (unlike the standard
// library's distributions).
class Random
{
public:
    explicit Random(quint64 seed) : m_state(seed) {}
    quint64 next()
    {
        // The state advances by a constant step on each call, and two multiply-xorshift rounds
        // scramble it into the output.
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Reduces modulo n, so n must be positive; below(8) gives 0 to 7.
    int below(int n) { return int(next() % quint64(n)); }
    template <typename T, size_t N>
    const T &pick(const std::array<T, N> &items) { return items[size_t(below(int(N)))]; }

private:
    quint64 m_state;
};

// Prefix, the digits it takes, and the country the address field names.
struct Prefix
{
    const char *letters;
    const char *digits;
    const char *country;
    // Relative share of draws: K, with 14, is drawn 14 times as often as a prefix with 1.
    int weight;
};

const Prefix kPrefixes[] = {
    {"K", "0123456789", "US", 14}, {"W", "0123456789", "US", 14}, {"N", "0123456789", "US", 8},
    {"KA", "0123456789", "US", 3}, {"KB", "0123456789", "US", 3}, {"KC", "0123456789", "US", 3},
    {"KD", "0123456789", "US", 3}, {"AA", "0123456789", "US", 1}, {"AB", "0123456789", "US", 1},
    {"AC", "0123456789", "US", 1}, {"AD", "0123456789", "US", 1}, {"AE", "0123456789", "US", 1},
    {"VE", "123456789", "CA", 4},   {"VA", "2367", "CA", 2},        {"G", "034", "GB", 3},
    {"M", "01567", "GB", 3},        {"GM", "034", "GB", 1},         {"GW", "034", "GB", 1},
    {"GI", "034", "GB", 1},         {"DL", "0123456789", "DE", 4},  {"DK", "0123456789", "DE", 2},
    {"DJ", "0123456789", "DE", 1},  {"F", "123456", "FR", 3},       {"IZ", "0123456789", "IT", 2},
    {"IK", "0123456789", "IT", 1},  {"EA", "123456789", "ES", 2},   {"JA", "0123456789", "JP", 4},
    {"JH", "0123456789", "JP", 2},  {"JR", "0123456789", "JP", 1},  {"VK", "1234567", "AU", 2},
    {"ZL", "1234", "NZ", 1},        {"PY", "12345", "BR", 2},       {"LU", "123456789", "AR", 1},
    {"PA", "0123", "NL", 2},        {"PD", "0123", "NL", 1},        {"ON", "4567", "BE", 1},
    {"OH", "0123456789", "FI", 1},  {"SM", "0123456", "SE", 1},     {"LA", "0123456789", "NO", 1},
    {"OZ", "1", "DK", 1},           {"SP", "123456789", "PL", 2},   {"OK", "12", "CZ", 1},
    {"HA", "15678", "HU", 1},       {"YO", "23456789", "RO", 1},    {"UA", "01369", "RU", 2},
    {"UR", "0123456789", "UA", 1},  {"ZS", "1256", "ZA", 1},        {"VU", "23", "IN", 1},
    {"EI", "2345789", "IE", 1},     {"HB", "9", "CH", 1},           {"OE", "123456789", "AT", 1},
    {"CT", "1247", "PT", 1},        {"SV", "123", "GR", 1},         {"XE", "123", "MX", 1},
    {"CE", "13", "CL", 1},          {"S5", "0123456789", "SI", 1},  {"9A", "1234567", "HR", 1},
};

const std::array<const char *, 84> kFirstNames = {
    "John", "Mary", "Robert", "Patricia", "James", "Linda", "Michael", "Barbara", "William", "Susan",
    "David", "Karen", "Richard", "Nancy", "Thomas", "Lisa", "Charles", "Betty", "Daniel", "Helen",
    "Paul", "Sandra", "Mark", "Donna", "George", "Carol", "Kenneth", "Ruth", "Steven", "Sharon",
    "Edward", "Laura", "Brian", "Emily", "Ronald", "Anna", "Gary", "Margaret", "Peter", "Alice",
    "Frank", "Joan", "Walter", "Judith", "Henry", "Grace", "Arthur", "Irene", "Hans", "Ingrid",
    "Klaus", "Greta", "Pierre", "Sophie", "Marco", "Giulia", "Carlos", "Lucía", "Kenji", "Yuki",
    "Piotr", "Agnieszka", "Lars", "Astrid", "Ivan", "Olga", "Raj", "Priya", "Liam", "Siobhán",
    "José", "François", "Jürgen", "Søren", "Björn", "Zoë", "Renée", "Ángel", "Chloé", "Mikael",
    "Noémie", "Tomás", "Åsa", "Stéphane",
};

// Surnames made of two parts: thousands of them, each shared by a few dozen
// members at most.
const std::array<const char *, 60> kSurnameStarts = {
    "Ash", "Bar", "Black", "Bran", "Brook", "Cal", "Carr", "Clay", "Cole", "Cran",
    "Dal", "Dun", "East", "Elm", "Fair", "Fen", "Fox", "Gar", "Glen", "Hal",
    "Har", "Hart", "Hay", "Hol", "Holt", "Kel", "Kings", "Lang", "Lind", "Lock",
    "Mar", "Mead", "Mill", "Moor", "North", "Oak", "Pen", "Pres", "Ray", "Red",
    "Ridge", "Rock", "Sel", "Shel", "South", "Stan", "Ster", "Stone", "Sum", "Thorn",
    "Tre", "Ver", "Wal", "War", "Wel", "West", "Whit", "Wil", "Wood", "York",
};
const std::array<const char *, 45> kSurnameEnds = {
    "ley", "ton", "wood", "field", "ford", "by", "well", "worth", "man", "son",
    "more", "dale", "brook", "hurst", "wick", "stead", "land", "ridge", "cott", "don",
    "ham", "low", "mont", "ner", "ers", "ing", "combe", "shaw", "stone", "thorpe",
    "ville", "win", "wright", "berg", "gate", "hill", "holm", "lake", "mark", "mere",
    "port", "ren", "side", "vale", "way",
};
// Real surnames, some with apostrophes or accented letters; each is shared by
// a handful of members.
const std::array<const char *, 48> kSurnames = {
    "Smith", "Goldsmith", "O'Brien", "O'Neill", "D'Angelo", "D'Souza", "O'Connor", "Müller",
    "Schäfer", "Sørensen", "Jørgensen", "Dvořák", "Novák", "García", "Núñez", "Peña",
    "Lefèvre", "Bélanger", "Gagné", "Łukasik", "Wójcik", "Kovač", "Horváth", "Åberg",
    "Öberg", "Çelik", "Yılmaz", "Nakamura", "Tanaka", "Suzuki", "Kowalski", "Nowak",
    "Rossi", "Bianchi", "Ferreira", "Silva", "Janssen", "De Vries", "Virtanen", "Korhonen",
    "Ivanov", "Petrenko", "Murphy", "Kelly", "Walsh", "Chen", "Patel", "Singh",
};
const std::array<const char *, 12> kStreets = {
    "Elm St", "Oak Ave", "Main St", "High St", "Mill Rd", "Church Ln",
    "Park Rd", "Station Rd", "Lake Dr", "Hill St", "Bridge St", "Green Way",
};

const Prefix &pickPrefix(Random &random)
{
    // The sum of all weights is computed once, on the first call.
    static const int total = [] {
        int sum = 0;
        for (const Prefix &p : kPrefixes)
            sum += p.weight;
        return sum;
    }();
    // Walks the cumulative weights: with n = 30, K leaves 16, W leaves 2, and N takes it since 2 <
    // 8.
    int n = random.below(total);
    for (const Prefix &p : kPrefixes) {
        if (n < p.weight)
            return p;
        n -= p.weight;
    }
    // Not reached, because n is always below the total.
    return kPrefixes[0];
}

QString makeCallsign(Random &random, const Prefix &prefix)
{
    const QByteArray digits(prefix.digits);
    QString call = QString::fromLatin1(prefix.letters);
    // One digit from the prefix's own set, then the suffix: "VE", digit "3" and suffix "KQ" make
    // VE3KQ.
    call += QLatin1Char(digits.at(random.below(int(digits.size()))));
    // Suffixes of one to three letters, three the most common.
    static const int lengths[] = {1, 2, 2, 3, 3, 3, 3, 3};
    const int length = lengths[random.below(8)];
    for (int i = 0; i < length; ++i)
        call += QLatin1Char(char('A' + random.below(26)));
    return call;
}

QString makeName(Random &random)
{
    QString first = QString::fromUtf8(random.pick(kFirstNames));
    QString last;
    // About 12 in 1000 members get a real surname; the rest combine 60 starts with 45 ends, giving
    // 2700 compound surnames.
    if (random.below(1000) < 12)
        last = QString::fromUtf8(random.pick(kSurnames));
    else
        last = QString::fromUtf8(random.pick(kSurnameStarts)) + QString::fromUtf8(random.pick(kSurnameEnds));
    return first + QLatin1Char(' ') + last;
}

QString masterLine(int number, const QString &callsign, const QString &name, const QString &expire, int status,
                   const char *country, Random &random)
{
    // All 19 fields start empty; those never set stay empty, so join leaves adjacent separators,
    // e.g. for fields 10, 11 and 15 to 17.
    QStringList f(19);
    f[0] = QString::number(number);
    f[1] = callsign;
    f[2] = QString::fromLatin1(country);
    f[3] = name;
    // The house number is 1 to 999, the town 1 to 400, the postal code 10000 to 99998 and the year
    // 1950 to 2019.
    f[4] = QStringLiteral("%1 %2").arg(1 + random.below(999)).arg(QString::fromLatin1(random.pick(kStreets)));
    f[5] = QStringLiteral("Town %1").arg(1 + random.below(400));
    f[6] = QString::number(10000 + random.below(89999));
    f[7] = QString::fromLatin1(country);
    f[8] = QStringLiteral("A");
    f[9] = QString::number(1950 + random.below(70));
    f[12] = expire;
    f[13] = QStringLiteral("0");
    f[14] = QStringLiteral("N");
    f[18] = QString::number(status);
    return f.join(QLatin1Char('|'));
}

} // namespace

QByteArray DemoMasterFile(int members)
{
    // A fixed seed, so every run draws the same sequence.
    Random random(0x5A454C4D4152ull); // the same roster every time
    QSet<QString> callsigns;
    // Showcase callsigns are reserved first, so the uniqueness loop below never generates one of
    // them.
    for (const DemoShowcase &s : kDemoShowcase)
        callsigns.insert(QString::fromLatin1(s.callsign));

    // The UTF-8 byte-order mark EF BB BF.
    QByteArray out("\xEF\xBB\xBF");
    // Reserves about 100 bytes per member line.
    out.reserve(qsizetype(members) * 100);
    out += "roster-keeper@zelmar-international.org|Zelmar International member roster|fictitious demo data\r\n";
    int number = 100;
    int written = 0;
    qsizetype showcase = 0;
    while (written < members) {
        // After its first step the number is at least 101; one step in ten adds 0 to 3 extra,
        // leaving gaps of up to three numbers.
        number += 1 + (random.below(10) == 0 ? random.below(4) : 0); // lapsed numbers leave gaps
        // The expiry year is 2025 to 2030 and the month is zero-padded, e.g. "2027-03-28"; day 28
        // exists in every month.
        const QString expire = QStringLiteral("%1-%2-28")
                                   .arg(2025 + random.below(6))
                                   .arg(1 + random.below(12), 2, 10, QLatin1Char('0'));
        QString line;
        if (showcase < kDemoShowcaseCount && number >= kDemoShowcase[showcase].number) {
            const DemoShowcase &s = kDemoShowcase[showcase++];
            // Resets the number to the showcase's own, so its line carries exactly that number
            // even when the running number went past it.
            number = s.number;
            // The expiry is drawn before the branch, so a showcase member consumes the same draws
            // for it as a generated one.
            line = masterLine(number, QString::fromLatin1(s.callsign), QString::fromUtf8(s.name), expire, s.status,
                              "US", random);
        } else {
            const Prefix &prefix = pickPrefix(random);
            QString callsign;
            // Redraws with the same prefix until the callsign is new.
            do
                callsign = makeCallsign(random, prefix);
            while (callsigns.contains(callsign));
            callsigns.insert(callsign);
            // Status 2 is drawn one time in forty, status 1 otherwise.
            const int status = random.below(40) == 0 ? 2 : 1;
            line = masterLine(number, callsign, makeName(random), expire, status, prefix.country, random);
        }
        out += line.toUtf8();
        out += "\r\n";
        ++written;
    }
    return out;
}

void WriteDemoArchive(const QString &path, const QByteArray &master, const QDateTime &archived)
{
    // Removing first is needed because ZIP_EXCL makes zip_open fail when the file already exists.
    QFile::remove(path);
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!archive)
        throw std::runtime_error("cannot create " + path.toStdString());
    // With freep 0 libzip does not copy or free the buffer; master must stay alive until
    // zip_close, which happens before this function returns.
    zip_source_t *source = zip_source_buffer(archive, master.constData(), zip_uint64_t(master.size()), 0);
    const zip_int64_t index = source ? zip_file_add(archive, "zelmarmaster.csv", source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
        // On failure the archive has not taken the source, so it is freed here, and zip_discard
        // drops the unwritten archive.
        zip_source_free(source);
        zip_discard(archive);
        throw std::runtime_error("cannot add the master file to " + path.toStdString());
    }
    // Archive times carry no zone: the local wall-clock time is what is stored.
    if (zip_file_set_mtime(archive, zip_uint64_t(index), time_t(archived.toSecsSinceEpoch()), 0) != 0
        || zip_close(archive) != 0) {
        // zip_close writes the file; when it or the time setting fails, the archive is discarded
        // instead.
        zip_discard(archive);
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}
