#include "logcheck/LogReader.h"

#include "roster/BaseCall.h"
#include "platform/Ascii.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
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

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && std::uint8_t(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && std::uint8_t(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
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

// The log's text, read chunk by chunk into a window that keeps the unread
// rest. UTF-16 (told by its byte-order mark) is converted to UTF-8 on the
// way in, each converted byte remembering where in the file it came from.
class Input
{
public:
    // Read from a device as it delivers.
    Input(QIODevice &device, const QString &name, qint64 size, const LogReadControl &control)
        : m_device(&device), m_control(&control), m_name(name), m_size(size)
    {
    }

    // Held whole in memory.
    explicit Input(std::string_view bytes)
    {
        decode(bytes.data(), qsizetype(bytes.size()));
        finishDecoding();
        m_atEnd = true;
    }

    const char *data() const { return m_buffer.constData(); }
    qsizetype end() const { return m_buffer.size(); }
    qsizetype pos = 0;
    bool utf16() const { return m_encoding == Utf16Le || m_encoding == Utf16Be; }
    // File offset of a position in the window.
    qint64 offset(qsizetype at) const
    {
        if (!utf16())
            return m_base + at;
        return at < qsizetype(m_origins.size()) ? m_origins[std::size_t(at)] : m_rawOffset;
    }

    // Drops everything before pos and appends what the file gives next;
    // false at the end of the file. pos stays on the same byte (its index
    // changes).
    bool more()
    {
        if (m_control && m_control->cancel && m_control->cancel->load(std::memory_order_relaxed))
            throw LogReadCancelled();
        if (m_atEnd)
            return false;
        if (pos > 0) {
            // Moved to the front in place, so the window keeps its capacity
            // and the next chunk needs no new allocation.
            const qsizetype rest = m_buffer.size() - pos;
            std::memmove(m_buffer.data(), m_buffer.constData() + pos, std::size_t(rest));
            m_buffer.resize(rest);
            if (utf16())
                m_origins.erase(m_origins.begin(), m_origins.begin() + pos);
            else
                m_base += pos;
            pos = 0;
        }
        const qsizetype before = m_buffer.size();
        while (m_buffer.size() == before) {
            // UTF-8 goes straight into the window; anything else through the converter.
            const bool direct = m_encoding == Utf8;
            QByteArray &into = direct ? m_buffer : m_raw;
            const qsizetype have = direct ? m_buffer.size() : 0;
            into.resize(have + kChunk);
            const qint64 got = m_device->read(into.data() + have, kChunk);
            into.resize(have + qMax<qint64>(got, 0));
            if (got < 0)
                throw ZelmarError(QStringLiteral("Cannot read the log %1: %2")
                                      .arg(QDir::toNativeSeparators(m_name), m_device->errorString()));
            m_read += got;
            if (m_control->progress)
                m_control->progress(m_read, m_size);
            if (got == 0) {
                finishDecoding();
                m_atEnd = true;
                break;
            }
            if (!direct)
                decode(m_raw.constData(), qsizetype(got));
        }
        return m_buffer.size() > before;
    }

    // Nothing more to come.
    bool atEnd() const { return m_atEnd; }

private:
    enum Encoding { Unknown, Utf8, Utf16Le, Utf16Be };

    void decode(const char *raw, qsizetype n)
    {
        if (m_encoding == Unknown) {
            m_head.append(raw, n);
            decideEncoding(false);
            return;
        }
        if (!utf16()) {
            m_buffer.append(raw, n);
            return;
        }
        qsizetype i = 0;
        if (m_hasOdd && n > 0) {
            m_hasOdd = false;
            unit(word(m_odd, raw[0]), m_rawOffset - 1);
            ++m_rawOffset;
            i = 1;
        }
        for (; i + 1 < n; i += 2, m_rawOffset += 2)
            unit(word(raw[i], raw[i + 1]), m_rawOffset);
        if (i < n) {
            m_hasOdd = true;
            m_odd = raw[i];
            ++m_rawOffset;
        }
    }

    // The byte-order mark decides; without one the text is UTF-8 (or
    // Windows-1252, which the check tells apart later).
    void decideEncoding(bool atEnd)
    {
        const auto head = [this](const char *bom) { return m_head.startsWith(QByteArray(bom)); };
        qsizetype skip = 0;
        if (head("\xFF\xFE")) {
            m_encoding = Utf16Le;
            skip = 2;
        } else if (head("\xFE\xFF")) {
            m_encoding = Utf16Be;
            skip = 2;
        } else if (m_head.size() >= 3 || atEnd) {
            m_encoding = Utf8;
            skip = head("\xEF\xBB\xBF") ? 3 : 0;
        } else {
            return;
        }
        m_base = skip;
        m_rawOffset = skip;
        const QByteArray rest = m_head.mid(skip);
        m_head.clear();
        decode(rest.constData(), rest.size());
    }

    void finishDecoding()
    {
        if (m_encoding == Unknown)
            decideEncoding(true);
        if (m_hasHigh) {
            m_hasHigh = false;
            emitCodePoint(0xFFFD, m_highAt);
        }
        if (m_hasOdd) {
            m_hasOdd = false;
            emitCodePoint(0xFFFD, m_rawOffset - 1);
        }
    }

    char16_t word(char first, char second) const
    {
        const auto a = std::uint8_t(first), b = std::uint8_t(second);
        return m_encoding == Utf16Le ? char16_t(a | b << 8) : char16_t(a << 8 | b);
    }

    // One UTF-16 code unit that starts at the file offset at; a surrogate
    // without its partner becomes U+FFFD.
    void unit(char16_t u, qint64 at)
    {
        const bool high = u >= 0xD800 && u <= 0xDBFF;
        const bool low = u >= 0xDC00 && u <= 0xDFFF;
        if (m_hasHigh) {
            m_hasHigh = false;
            if (low) {
                emitCodePoint(0x10000 + ((char32_t(m_high) - 0xD800) << 10) + (char32_t(u) - 0xDC00), m_highAt);
                return;
            }
            emitCodePoint(0xFFFD, m_highAt);
        }
        if (high) {
            m_hasHigh = true;
            m_high = u;
            m_highAt = at;
            return;
        }
        emitCodePoint(low ? char32_t(0xFFFD) : char32_t(u), at);
    }

    void emitCodePoint(char32_t c, qint64 at)
    {
        char bytes[4];
        int n;
        if (c < 0x80) {
            bytes[0] = char(c);
            n = 1;
        } else if (c < 0x800) {
            bytes[0] = char(0xC0 | c >> 6);
            bytes[1] = char(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            bytes[0] = char(0xE0 | c >> 12);
            bytes[1] = char(0x80 | (c >> 6 & 0x3F));
            bytes[2] = char(0x80 | (c & 0x3F));
            n = 3;
        } else {
            bytes[0] = char(0xF0 | c >> 18);
            bytes[1] = char(0x80 | (c >> 12 & 0x3F));
            bytes[2] = char(0x80 | (c >> 6 & 0x3F));
            bytes[3] = char(0x80 | (c & 0x3F));
            n = 4;
        }
        m_buffer.append(bytes, n);
        m_origins.insert(m_origins.end(), std::size_t(n), at);
    }

    QIODevice *m_device = nullptr;
    const LogReadControl *m_control = nullptr;
    QString m_name;
    QByteArray m_buffer;
    QByteArray m_raw;
    QByteArray m_head; // the first bytes, until the byte-order mark is told
    std::vector<qint64> m_origins; // UTF-16: the file offset of each byte in the window
    Encoding m_encoding = Unknown;
    qint64 m_base = 0;
    qint64 m_rawOffset = 0; // UTF-16: file offset of the next byte to convert
    qint64 m_read = 0;
    qint64 m_size = 0;
    char16_t m_high = 0;
    qint64 m_highAt = 0;
    char m_odd = 0;
    bool m_hasHigh = false;
    bool m_hasOdd = false;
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
        // Fields after the last <EOR> are no record: the file was cut short.
        if (m_fieldsSeen)
            m_sink.skipped();
    }

private:
    enum Field { None, Call, Date, Time, Band, Mode, FieldCount };

    [[noreturn]] void fail(const QString &what, qint64 offset) const { throw LogError(what, offset, m_record); }

    [[noreturn]] void failPastTheEnd(qint64 offset) const
    {
        fail(QStringLiteral("the field %1 runs past the end of the file")
                 .arg(QString::fromLatin1(m_name.data(), qsizetype(m_name.size()))),
             offset);
    }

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
                m_sink.recordEnd(m_in.offset(m_in.pos));
                return;
            }
            if (EqualsNoCase(name, "EOH")) {
                // Fields so far were the header's.
                clearRecord();
                m_record = 1;
                m_sink.recordEnd(m_in.offset(m_in.pos));
                return;
            }
            // A bare tag with no length, such as LoTW's
            // <APP_LoTW_EOF> or another logger's <EOF>: nothing to read.
            return;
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
        // Reading on moves the window: the name is kept for the message.
        m_name.assign(name);
        if (m_in.utf16()) {
            readUtf16Data(length, value, tagOffset);
            return;
        }
        // The data: length bytes, wherever the chunks split them.
        while (length > 0) {
            const qint64 available = m_in.end() - m_in.pos;
            if (available == 0) {
                if (!m_in.more())
                    failPastTheEnd(tagOffset);
                continue;
            }
            const qint64 take = qMin(available, length);
            if (value)
                appendValue(*value, std::string_view(m_in.data() + m_in.pos, std::size_t(take)));
            m_in.pos += qsizetype(take);
            length -= take;
        }
    }

    // The program that wrote a UTF-16 file counted its lengths in UTF-16
    // code units: the data ends where the file offset has moved on by twice
    // the length.
    void readUtf16Data(qint64 length, std::string *value, qint64 tagOffset)
    {
        if (length == 0)
            return;
        if (m_in.pos == m_in.end() && !m_in.more())
            failPastTheEnd(tagOffset);
        const qint64 stop = m_in.offset(m_in.pos) + 2 * length;
        for (;;) {
            if (m_in.pos == m_in.end()) {
                if (m_in.more())
                    continue;
                if (m_in.offset(m_in.pos) < stop)
                    failPastTheEnd(tagOffset);
                return;
            }
            if (m_in.offset(m_in.pos) >= stop)
                return;
            qsizetype last = m_in.pos + 1;
            while (last < m_in.end() && m_in.offset(last) < stop)
                ++last;
            if (value)
                appendValue(*value, std::string_view(m_in.data() + m_in.pos, std::size_t(last - m_in.pos)));
            m_in.pos = last;
        }
    }

    // Used values are short: a longer one keeps its first bytes, leading
    // blanks not counted.
    static void appendValue(std::string &value, std::string_view data)
    {
        if (value.empty())
            while (!data.empty() && std::uint8_t(data.front()) <= ' ')
                data.remove_prefix(1);
        value.append(data.substr(0, kMaxValue - std::min(kMaxValue, value.size())));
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

    // A used field's value without the blanks and line ends around it.
    std::string_view value(Field field) const
    {
        return m_present[field] ? trimmed(m_values[field]) : std::string_view();
    }

    void endRecord()
    {
        const std::string_view call = value(Call);
        if (call.empty()) {
            m_sink.skipped();
        } else {
            LogContact c;
            c.call = call;
            c.band = value(Band);
            c.mode = value(Mode);
            c.date = parseDate(value(Date));
            c.time = parseTime(value(Time));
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
    std::string m_name; // of the field being read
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
                m_sink.recordEnd(m_in.offset(m_in.pos));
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
        // The same line whether the chunks cut it or not.
        if (qsizetype(text.size()) > kMaxLine)
            return;
        std::size_t i = 0;
        // Any control byte separates fields, as blanks do.
        const auto blank = [](char c) { return std::uint8_t(c) <= ' '; };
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

NotALogError::NotALogError(const QString &name)
    : ZelmarError(QStringLiteral("The file %1 is neither an ADIF nor a Cabrillo log").arg(QDir::toNativeSeparators(name)))
{
}

namespace {

// What a start of a file says so far. Every answer but More holds for any
// longer start, so reading on until one is given, and no further, decides
// the same as looking at the whole start at once.
enum class Verdict { Yes, No, More };

// Whether text, cut short unless complete, begins with word (any case).
Verdict beginsWith(std::string_view text, std::string_view word, bool complete)
{
    const std::size_t n = std::min(text.size(), word.size());
    if (!EqualsNoCase(text.substr(0, n), word.substr(0, n)))
        return Verdict::No;
    return n == word.size() ? Verdict::Yes : complete ? Verdict::No : Verdict::More;
}

Verdict cabrilloStart(std::string_view text, bool complete)
{
    for (;;) {
        const std::size_t nl = text.find('\n');
        const bool wholeLine = nl != std::string_view::npos || complete;
        std::string_view line = text.substr(0, nl);
        while (!line.empty() && std::uint8_t(line.front()) <= ' ')
            line.remove_prefix(1);
        if (!line.empty() && line.front() != '#') {
            const Verdict log = beginsWith(line, "START-OF-LOG:", wholeLine);
            return log != Verdict::No ? log : beginsWith(line, "QSO:", wholeLine);
        }
        if (nl == std::string_view::npos)
            return complete ? Verdict::No : Verdict::More;
        text.remove_prefix(nl + 1);
    }
}

bool isAlpha(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// <EOH>, <EOR>, or a field as ADIF writes it: <NAME:length> or
// <NAME:length:T>. Loose text with a "<" does not qualify, nor does a
// binary file by chance. More when the text ends before that is told.
Verdict adifTagAt(std::string_view text, bool complete)
{
    for (const std::string_view mark : {std::string_view("<EOH>"), std::string_view("<EOR>")}) {
        const Verdict v = beginsWith(text, mark, complete);
        if (v != Verdict::No)
            return v;
    }
    const Verdict cut = complete ? Verdict::No : Verdict::More;
    std::size_t i = 1;
    if (i >= text.size())
        return cut;
    if (!isAlpha(text[i]))
        return Verdict::No;
    while (i < text.size() && i <= 64 && (isAlpha(text[i]) || (text[i] >= '0' && text[i] <= '9') || text[i] == '_'))
        ++i;
    if (i >= text.size())
        return cut;
    if (text[i] != ':')
        return Verdict::No;
    const std::size_t digits = ++i;
    while (i < text.size() && i - digits < 12 && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i >= text.size())
        return cut;
    if (i == digits)
        return Verdict::No;
    if (text[i] == ':') {
        if (i + 1 >= text.size())
            return cut;
        if (!isAlpha(text[i + 1]))
            return Verdict::No;
        i += 2;
        if (i >= text.size())
            return cut;
    }
    return text[i] == '>' ? Verdict::Yes : Verdict::No;
}

Verdict adifStart(std::string_view text, bool complete)
{
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const Verdict v = adifTagAt(text.substr(at), complete);
        if (v != Verdict::No)
            return v;
    }
    return complete ? Verdict::No : Verdict::More;
}

// How much of the start tells the kind of log.
constexpr qsizetype kDetect = 64 * 1024;

// The kind of log, nothing when it is none, or More. Cabrillo is told first.
std::optional<std::optional<LogFormat>> detect(std::string_view start, bool complete)
{
    if (start.size() >= std::size_t(kDetect)) {
        start = start.substr(0, std::size_t(kDetect));
        complete = true;
    }
    const Verdict cabrillo = cabrilloStart(start, complete);
    if (cabrillo == Verdict::Yes)
        return std::optional<LogFormat>(LogFormat::Cabrillo);
    if (cabrillo == Verdict::More)
        return std::nullopt;
    const Verdict adif = adifStart(start, complete);
    if (adif == Verdict::More)
        return std::nullopt;
    return adif == Verdict::Yes ? std::optional<LogFormat>(LogFormat::Adif) : std::optional<LogFormat>();
}

LogFormat readInput(Input &in, const QString &name, LogSink &sink, std::optional<LogFormat> known = {})
{
    // Read only as far as the start tells the kind; looked at again each
    // time the start has doubled, so a slow device costs no more.
    std::optional<std::optional<LogFormat>> format;
    if (known)
        format.emplace(*known);
    qsizetype looked = 0;
    while (!format) {
        if (in.atEnd() || in.end() >= kDetect || in.end() >= 2 * looked + 64) {
            looked = in.end();
            format = detect(std::string_view(in.data(), std::size_t(in.end())), in.atEnd());
            if (format)
                break;
        }
        in.more();
    }
    if (!*format)
        throw NotALogError(name);
    if (**format == LogFormat::Cabrillo) {
        CabrilloReader reader(in, sink);
        reader.run();
    } else {
        AdifReader reader(in, sink);
        reader.run();
    }
    return **format;
}

} // namespace

std::optional<LogFormat> DetectLogFormat(std::string_view start)
{
    if (start.substr(0, 3) == "\xEF\xBB\xBF")
        start.remove_prefix(3);
    return *detect(start, true);
}

LogFormat ReadLog(const QString &path, LogSink &sink, const LogReadControl &control)
{
    // A named pipe would be waited on for ever, a device read without end.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile() && !info.isDir())
        throw ZelmarError(
            QStringLiteral("Cannot open the log %1: it is not a regular file").arg(QDir::toNativeSeparators(path)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ZelmarError(
            QStringLiteral("Cannot open the log %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return ReadLog(file, path, file.size(), sink, control);
}

LogFormat ReadLog(QIODevice &device, const QString &name, qint64 size, LogSink &sink, const LogReadControl &control)
{
    Input in(device, name, size, control);
    return readInput(in, name, sink, control.format);
}

LogFormat ReadLogData(std::string_view bytes, const QString &name, LogSink &sink)
{
    Input in(bytes);
    return readInput(in, name, sink);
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
        {1240000, 1300000, "23cm"}, {2300000, 2450000, "13cm"}, {3300000, 3500000, "9cm"}, {5650000, 5925000, "6cm"},
        {10000000, 10500000, "3cm"}, {24000000, 24250000, "1.25cm"}, {135.7, 137.8, "2190m"}, {472, 479, "630m"},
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
    // kHz with or without decimals: 14042.5
    const std::size_t point = f.find('.');
    const std::string_view whole = f.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : f.substr(point + 1);
    if (!allDigits(whole) || whole.size() > 9 || (point != std::string_view::npos && !allDigits(fraction)))
        return {};
    double khz = double(digitsValue(whole));
    double scale = 0.1;
    for (char c : fraction.substr(0, 6)) {
        khz += (c - '0') * scale;
        scale /= 10;
    }
    for (const Range &r : kHf)
        if (khz >= r.low && khz <= r.high)
            return r.band;
    return {};
}
