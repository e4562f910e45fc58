#include "logcheck/LogReader.h"

#include "logcheck/BaseCall.h"
#include "platform/Ascii.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr qsizetype kChunk = 256 * 1024;
// Used field values are short; a longer one keeps its first bytes.
constexpr std::size_t kMaxValue = 256;
// A tag longer than this has lost its ">".
constexpr qsizetype kMaxTag = 1024;
// Cabrillo lines past this are no QSO lines; the rest of such a line is dropped.
constexpr qsizetype kMaxLine = 64 * 1024;

bool allDigits(std::string_view s)
{
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return !s.empty();
}

std::uint32_t digitsValue(std::string_view s)
{
    std::uint32_t v = 0;
    for (char c : s)
        v = v * 10 + std::uint32_t(c - '0');
    return v;
}

// YYYYMMDD (ADIF) or YYYY-MM-DD (Cabrillo).
std::uint32_t parseDate(std::string_view s)
{
    if (s.size() == 10 && s[4] == '-' && s[7] == '-') {
        const std::string compact = std::string(s.substr(0, 4)) + std::string(s.substr(5, 2)) + std::string(s.substr(8, 2));
        return allDigits(compact) ? digitsValue(compact) : 0;
    }
    return s.size() == 8 && allDigits(s) ? digitsValue(s) : 0;
}

// HHMM or HHMMSS; the seconds are not shown.
int parseTime(std::string_view s)
{
    if ((s.size() == 4 || s.size() == 6) && allDigits(s))
        return int(digitsValue(s.substr(0, 4)));
    return -1;
}

// The file, read chunk by chunk into a window that keeps the unread rest.
class Input
{
public:
    Input(const QString &path, const LogReadControl &control) : m_file(path), m_control(control)
    {
        // A named pipe would be waited on for ever, a device read without end.
        const QFileInfo info(path);
        if (info.exists() && !info.isFile() && !info.isDir())
            throw ZelmarError(QStringLiteral("Cannot open the log %1: it is not a regular file")
                                  .arg(QDir::toNativeSeparators(path)));
        if (!m_file.open(QIODevice::ReadOnly))
            throw ZelmarError(QStringLiteral("Cannot open the log %1: %2")
                                  .arg(QDir::toNativeSeparators(path), m_file.errorString()));
        m_size = m_file.size();
    }

    const char *data() const { return m_buffer.constData(); }
    qsizetype end() const { return m_buffer.size(); }
    qsizetype pos = 0;
    // File offset of a position in the window.
    qint64 offset(qsizetype at) const { return m_base + at; }

    // Drops everything before pos and appends the next chunk; false at the
    // end of the file. pos stays on the same byte (its index changes).
    bool more()
    {
        if (m_control.cancel && m_control.cancel->load(std::memory_order_relaxed))
            throw LogReadCancelled();
        if (m_atEnd)
            return false;
        if (pos > 0) {
            m_buffer.remove(0, pos);
            m_base += pos;
            pos = 0;
        }
        const qsizetype have = m_buffer.size();
        m_buffer.resize(have + kChunk);
        const qint64 got = m_file.read(m_buffer.data() + have, kChunk);
        if (got < 0)
            throw ZelmarError(QStringLiteral("Cannot read the log %1: %2")
                                  .arg(QDir::toNativeSeparators(m_file.fileName()), m_file.errorString()));
        m_buffer.resize(have + qsizetype(got));
        m_read += got;
        if (m_control.progress)
            m_control.progress(m_read, m_size);
        if (got == 0) {
            m_atEnd = true;
            return false;
        }
        return true;
    }

private:
    QFile m_file;
    const LogReadControl &m_control;
    QByteArray m_buffer;
    qint64 m_base = 0;
    qint64 m_read = 0;
    qint64 m_size = 0;
    bool m_atEnd = false;
};

class AdifReader
{
public:
    AdifReader(Input &in, LogSink &sink) : m_in(in), m_sink(sink) {}

    void run()
    {
        for (;;) {
            const char *start = m_in.data() + m_in.pos;
            const auto *open = static_cast<const char *>(std::memchr(start, '<', std::size_t(m_in.end() - m_in.pos)));
            if (!open) {
                m_in.pos = m_in.end();
                if (!m_in.more())
                    break;
                continue;
            }
            m_in.pos = open - m_in.data();
            tag();
        }
        // A last record without <EOR> still counts.
        if (m_fieldsSeen)
            endRecord();
    }

private:
    enum Field { None, Call, Date, Time, Band, Mode, FieldCount };

    [[noreturn]] void fail(const QString &what, qint64 offset) const { throw LogError(what, offset, m_record); }

    // At the "<" of a tag: reads the tag and the field's data.
    void tag()
    {
        const qint64 tagOffset = m_in.offset(m_in.pos);
        qsizetype scanned = 1;
        qsizetype close = -1;
        for (;;) {
            const char *d = m_in.data();
            for (qsizetype i = m_in.pos + scanned; i < m_in.end() && scanned <= kMaxTag; ++i, ++scanned) {
                if (d[i] == '>') {
                    close = i;
                    break;
                }
                if (d[i] == '<')
                    fail(QStringLiteral("a tag without its \">\""), tagOffset);
            }
            if (close >= 0)
                break;
            if (scanned > kMaxTag || !m_in.more())
                fail(QStringLiteral("a tag without its \">\""), tagOffset);
        }
        const std::string_view inside(m_in.data() + m_in.pos + 1, std::size_t(close - m_in.pos - 1));
        m_in.pos = close + 1;

        const std::size_t colon = inside.find(':');
        const std::string_view name = inside.substr(0, colon);
        if (colon == std::string_view::npos) {
            if (EqualsNoCase(name, "EOR")) {
                endRecord();
                return;
            }
            if (EqualsNoCase(name, "EOH")) {
                // Fields so far were the header's.
                clearRecord();
                m_record = 1;
                return;
            }
            fail(QStringLiteral("the field %1 has no length").arg(QString::fromLatin1(name.data(), qsizetype(name.size()))),
                 tagOffset);
        }
        std::string_view lengthText = inside.substr(colon + 1);
        lengthText = lengthText.substr(0, lengthText.find(':')); // a type may follow
        if (!allDigits(lengthText) || lengthText.size() > 12)
            fail(QStringLiteral("the length of the field %1 is not a number")
                     .arg(QString::fromLatin1(name.data(), qsizetype(name.size()))),
                 tagOffset);
        qint64 length = 0;
        for (char c : lengthText)
            length = length * 10 + (c - '0');

        const Field field = fieldOf(name);
        std::string *value = field == None ? nullptr : &m_values[field];
        if (value) {
            value->clear();
            m_present[field] = true;
        }
        m_fieldsSeen = true;
        // The data: length bytes, wherever the chunks split them.
        while (length > 0) {
            const qint64 available = m_in.end() - m_in.pos;
            if (available == 0) {
                if (!m_in.more())
                    fail(QStringLiteral("the field %1 runs past the end of the file")
                             .arg(QString::fromLatin1(name.data(), qsizetype(name.size()))),
                         tagOffset);
                continue;
            }
            const qint64 take = qMin(available, length);
            if (value && value->size() < kMaxValue)
                value->append(m_in.data() + m_in.pos, std::size_t(qMin<qint64>(take, qint64(kMaxValue - value->size()))));
            m_in.pos += qsizetype(take);
            length -= take;
        }
    }

    static Field fieldOf(std::string_view name)
    {
        switch (name.size()) {
        case 4:
            if (EqualsNoCase(name, "CALL"))
                return Call;
            if (EqualsNoCase(name, "BAND"))
                return Band;
            if (EqualsNoCase(name, "MODE"))
                return Mode;
            break;
        case 7:
            if (EqualsNoCase(name, "TIME_ON"))
                return Time;
            break;
        case 8:
            if (EqualsNoCase(name, "QSO_DATE"))
                return Date;
            break;
        }
        return None;
    }

    void endRecord()
    {
        std::string_view call = m_present[Call] ? std::string_view(m_values[Call]) : std::string_view();
        while (!call.empty() && std::uint8_t(call.front()) <= ' ')
            call.remove_prefix(1);
        while (!call.empty() && std::uint8_t(call.back()) <= ' ')
            call.remove_suffix(1);
        if (call.empty()) {
            m_sink.skipped();
        } else {
            LogContact c;
            c.call = call;
            c.band = m_present[Band] ? std::string_view(m_values[Band]) : std::string_view();
            c.mode = m_present[Mode] ? std::string_view(m_values[Mode]) : std::string_view();
            c.date = m_present[Date] ? parseDate(m_values[Date]) : 0;
            c.time = m_present[Time] ? parseTime(m_values[Time]) : -1;
            m_sink.contact(c);
        }
        clearRecord();
        ++m_record;
    }

    void clearRecord()
    {
        for (bool &p : m_present)
            p = false;
        m_fieldsSeen = false;
    }

    Input &m_in;
    LogSink &m_sink;
    std::string m_values[FieldCount];
    bool m_present[FieldCount] = {};
    bool m_fieldsSeen = false;
    qint64 m_record = 1;
};

class CabrilloReader
{
public:
    CabrilloReader(Input &in, LogSink &sink) : m_in(in), m_sink(sink) {}

    void run()
    {
        qsizetype scanned = 0;
        for (;;) {
            const char *d = m_in.data();
            const auto *nl = static_cast<const char *>(
                std::memchr(d + m_in.pos + scanned, '\n', std::size_t(m_in.end() - m_in.pos - scanned)));
            if (nl) {
                line(std::string_view(d + m_in.pos, std::size_t(nl - d - m_in.pos)));
                m_in.pos = nl - d + 1;
                scanned = 0;
                continue;
            }
            scanned = m_in.end() - m_in.pos;
            if (scanned > kMaxLine) {
                // Far too long for a QSO line: drop it up to its end.
                m_in.pos = m_in.end();
                scanned = 0;
                m_dropping = true;
            }
            if (!m_in.more())
                break;
        }
        if (m_in.end() > m_in.pos)
            line(std::string_view(m_in.data() + m_in.pos, std::size_t(m_in.end() - m_in.pos)));
    }

private:
    void line(std::string_view text)
    {
        if (m_dropping) {
            m_dropping = false;
            return;
        }
        std::size_t i = 0;
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
        m_tokens.clear();
        while (i < text.size()) {
            while (i < text.size() && blank(text[i]))
                ++i;
            const std::size_t start = i;
            while (i < text.size() && !blank(text[i]))
                ++i;
            if (i > start)
                m_tokens.push_back(text.substr(start, i - start));
            // Only a QSO line needs all of its fields.
            if (m_tokens.size() == 1 && !EqualsNoCase(m_tokens[0], "QSO:"))
                return;
        }
        if (m_tokens.empty())
            return;
        // QSO: frequency mode date time own-call sent-exchange... call received-exchange...
        std::string_view call;
        if (m_tokens.size() >= 8) {
            const std::string_view own = m_tokens[5];
            for (std::size_t t = 7; t < m_tokens.size(); ++t) {
                if (EqualsNoCase(m_tokens[t], own) || !looksLikeCall(m_tokens[t]))
                    continue;
                call = m_tokens[t];
                break;
            }
        }
        if (call.empty()) {
            m_sink.skipped();
            return;
        }
        LogContact c;
        c.call = call;
        c.band = CabrilloBand(m_tokens[1]);
        c.mode = m_tokens[2];
        c.date = parseDate(m_tokens[3]);
        c.time = parseTime(m_tokens[4]);
        m_sink.contact(c);
    }

    bool looksLikeCall(std::string_view token)
    {
        if (token.size() > kMaxValue)
            return false;
        m_upper.assign(token);
        for (char &ch : m_upper)
            ch = AsciiUpper(ch);
        const auto [start, length] = BaseCallRange(m_upper);
        return logcheck_detail::callsignShaped(m_upper.data() + start, length);
    }

    Input &m_in;
    LogSink &m_sink;
    std::vector<std::string_view> m_tokens;
    std::string m_upper;
    bool m_dropping = false;
};

} // namespace

LogError::LogError(const QString &what, qint64 offset, qint64 record)
    : ZelmarError(QStringLiteral("The log is not valid ADIF: %1 at byte %2 (record %3)").arg(what).arg(offset).arg(record)),
      m_offset(offset), m_record(record)
{
}

LogFormat DetectLogFormat(std::string_view start)
{
    if (start.substr(0, 3) == "\xEF\xBB\xBF")
        start.remove_prefix(3);
    while (!start.empty() && std::uint8_t(start.front()) <= ' ')
        start.remove_prefix(1);
    const auto startsWith = [&](std::string_view word) {
        return start.size() >= word.size() && EqualsNoCase(start.substr(0, word.size()), word);
    };
    return startsWith("START-OF-LOG:") || startsWith("QSO:") ? LogFormat::Cabrillo : LogFormat::Adif;
}

LogFormat ReadLog(const QString &path, LogSink &sink, const LogReadControl &control)
{
    Input in(path, control);
    in.more();
    const LogFormat format = DetectLogFormat(std::string_view(in.data(), std::size_t(in.end())));
    if (format == LogFormat::Cabrillo) {
        CabrilloReader reader(in, sink);
        reader.run();
    } else {
        AdifReader reader(in, sink);
        reader.run();
    }
    return format;
}

std::string_view CabrilloBand(std::string_view f)
{
    struct Range
    {
        double low, high;
        const char *band;
    };
    // kHz, as HF logs give it.
    static constexpr Range kHf[] = {
        {1800, 2000, "160m"},     {3500, 4000, "80m"},      {5060, 5450, "60m"},     {7000, 7300, "40m"},
        {10100, 10150, "30m"},    {14000, 14350, "20m"},    {18068, 18168, "17m"},   {21000, 21450, "15m"},
        {24890, 24990, "12m"},    {28000, 29700, "10m"},    {50000, 54000, "6m"},    {70000, 71000, "4m"},
        {144000, 148000, "2m"},   {222000, 225000, "1.25m"}, {420000, 450000, "70cm"}, {902000, 928000, "33cm"},
        {1240000, 1300000, "23cm"},
    };
    // Band designators of VHF and up.
    static constexpr std::pair<const char *, const char *> kNamed[] = {
        {"50", "6m"},      {"70", "4m"},     {"144", "2m"},    {"222", "1.25m"}, {"432", "70cm"},
        {"902", "33cm"},   {"1.2G", "23cm"}, {"2.3G", "13cm"}, {"3.4G", "9cm"},  {"5.7G", "6cm"},
        {"10G", "3cm"},    {"24G", "1.25cm"}, {"47G", "6mm"},  {"75G", "4mm"},   {"123G", "2.5mm"},
        {"134G", "2mm"},   {"241G", "1mm"},  {"LIGHT", "submm"},
    };
    for (const auto &[name, band] : kNamed)
        if (EqualsNoCase(f, name))
            return band;
    if (!allDigits(f) || f.size() > 9)
        return {};
    const double khz = double(digitsValue(f));
    for (const Range &r : kHf)
        if (khz >= r.low && khz <= r.high)
            return r.band;
    return {};
}
