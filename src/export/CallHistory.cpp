/*
 * Builds the text of a call history file and a callsign list from member rows, whether they are
 * read from the database by load or passed one at a time to add. Each row's cleaned callsign,
 * followed directly by its name, is appended to the one shared buffer m_text, and a small Member
 * record keeps the offset, the lengths, a sort key and the member number. Before counting or
 * writing, finish sorts the members and drops repeated callsigns, keeping the lowest number; any
 * later add undoes that. produce then writes the lines into a large buffer and passes it to a sink
 * in chunks: bytes joins the chunks, and write streams them into an AtomicFile and commits it only
 * at the end.
 */
#include "export/CallHistory.h"

#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "storage/Database.h"
#include "storage/Statements.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// True when every byte is below 0x80, so appendCleaned can upper-case and filter byte by byte with
// no UTF-8 decoding.
bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return std::uint8_t(c) < 0x80; });
}

// What may not stand in a value: the separator and anything that ends or
// breaks a line for some reader.
bool dropped(char32_t c)
{
    // 0x85, U+2028 and U+2029 are the Unicode line and paragraph separators, kept out along with
    // the C0 controls and DEL.
    return c == ',' || c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Upper case without the dropped characters, appended to out.
void appendCleaned(std::string &out, std::string_view text)
{
    // ASCII path: only 'a' to 'z' change, by 32 down to 'A' to 'Z', so "k1abc" becomes "K1ABC".
    if (isAscii(text)) {
        for (char c : text) {
            if (dropped(char32_t(std::uint8_t(c))))
                continue;
            out.push_back(c >= 'a' && c <= 'z' ? char(c - 32) : c);
        }
        return;
    }
    // Other text is decoded, upper-cased by Qt and filtered one UTF-16 unit at a time before it is
    // encoded as UTF-8 again.
    const QString upper = QString::fromUtf8(text.data(), qsizetype(text.size())).toUpper();
    QString kept;
    kept.reserve(upper.size());
    for (QChar c : upper) {
        if (!dropped(c.unicode()))
            kept.append(c);
    }
    const QByteArray utf8 = kept.toUtf8();
    out.append(utf8.constData(), std::size_t(utf8.size()));
}

bool blank(char c)
{
    // Every byte up to and including space counts as blank, control bytes among them; bytes of
    // 0x80 and above never do.
    return std::uint8_t(c) <= ' ';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view columnUtf8(sqlite3_stmt *stmt, int column)
{
    // A NULL column gives a null pointer, and that becomes an empty view, which addCleaned then
    // drops as having no callsign.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(stmt, column))) : std::string_view();
}

} // namespace

void CallHistory::add(qint64 zelmar, std::string_view callsign, std::string_view name, std::string_view status)
{
    // Only the exact text "2" marks a silent key.
    addCleaned(zelmar, callsign, name, status == "2");
}

void CallHistory::addCleaned(qint64 zelmar, std::string_view callsign, std::string_view name, bool silentKey)
{
    // The callsign goes on the end of m_text; a rejected row cuts the buffer back to start, so
    // nothing is left behind.
    const std::size_t start = m_text.size();
    appendCleaned(m_text, trimmed(callsign));
    // The length is capped to fit the 16-bit callLength; the resize below cuts off what goes past
    // the cap.
    const std::size_t callLength = std::min<std::size_t>(m_text.size() - start, 0xFFFF);
    // No callsign, nothing a logger can look up; and a line that starts with
    // '#' would be read as a comment.
    if (callLength == 0 || m_text[start] == '#') {
        m_text.resize(start);
        return;
    }
    m_text.resize(start + callLength);
    // The first 8 bytes, big-endian and padded with zeros, so comparing keys as integers orders
    // them as the bytes would order. Cleaned text holds no byte below 0x20, so a padding zero is
    // always lower than a real byte: "K1" sorts before "K1A".
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i)
        key = key << 8 | (i < callLength ? std::uint8_t(m_text[start + i]) : 0);

    // The name sits straight after the callsign in m_text; produce finds it at call + callLength.
    const std::size_t nameStart = m_text.size();
    std::size_t nameLength = 0;
    if (!m_callsOnly) {
        // The first word of the name, without the backslash stored before
        // each apostrophe.
        std::string_view word = trimmed(name);
        // Only the first word is kept: everything from the first blank byte on is dropped.
        word = word.substr(0, std::size_t(std::find_if(word.begin(), word.end(), blank) - word.begin()));
        std::string unescaped;
        if (word.find('\\') != std::string_view::npos) {
            unescaped.assign(word);
            // Each erase removes the backslash and the search goes on from the apostrophe, so
            // "O\'NEIL" becomes "O'NEIL".
            for (std::size_t at = 0; (at = unescaped.find("\\'", at)) != std::string::npos;)
                unescaped.erase(at, 1);
            word = unescaped;
        }
        appendCleaned(m_text, word);
        // Capped to fit the 15-bit nameLength field.
        nameLength = std::min<std::size_t>(m_text.size() - nameStart, kMaxNameLength);
        m_text.resize(nameStart + nameLength);
    }

    m_members.push_back({key, zelmar, std::uint32_t(start), std::uint16_t(callLength), std::uint16_t(nameLength),
                         std::uint16_t(silentKey ? 1 : 0)});
    // Any add can break the sorted, deduplicated order, so the next count or produce sorts again.
    m_finished = false;
}


CallHistory CallHistory::load(DbConnection &connection, Kind kind)
{
    CallHistory history;
    const DbScanCache cache(connection);
    {
        // Room for every member at once: growing by steps copies and
        // touches fresh memory over and over.
        DbStatement count(connection, QString::fromLatin1(Statements::kCountMembers));
        // With no row from the count query nothing is reserved, and the vectors then grow as rows
        // come.
        const qint64 members = count.step() ? sqlite3_column_int64(count.handle(), 0) : 0;
        history.m_members.reserve(std::size_t(members));
        // A guess of 8 bytes a callsign, or 16 with a name, only to size the first allocation.
        history.m_text.reserve(std::size_t(members) * (kind == Kind::Calls ? 8 : 16));
    }
    if (kind == Kind::Calls) {
        // The list needs the callsigns alone.
        history.m_callsOnly = true;
        DbStatement statement(connection, QString::fromLatin1(Statements::kCallHistoryCalls));
        sqlite3_stmt *stmt = statement.handle();
        while (statement.step())
            history.addCleaned(0, columnUtf8(stmt, 0), {}, false);
        return history;
    }
    DbStatement statement(connection, QString::fromLatin1(Statements::kCallHistoryMembers));
    sqlite3_stmt *stmt = statement.handle();
    while (statement.step()) {
        // The status is stored as a number; text only when it was no number.
        const bool silentKey = sqlite3_column_type(stmt, 3) == SQLITE_INTEGER ? sqlite3_column_int64(stmt, 3) == 2
                                                                             : columnUtf8(stmt, 3) == "2";
        history.addCleaned(sqlite3_column_int64(stmt, 0), columnUtf8(stmt, 1), columnUtf8(stmt, 2), silentKey);
    }
    return history;
}

void CallHistory::finish()
{
    // Nothing has been added since the last sort, so the order and deduplication still hold.
    if (m_finished)
        return;
    const char *text = m_text.data();
    // Callsigns past their first 8 bytes, in byte order.
    const auto restOrder = [text](const Member &a, const Member &b) {
        if (a.callLength <= 8 || b.callLength <= 8)
            return int(a.callLength) - int(b.callLength);
        return std::string_view(text + a.call + 8, a.callLength - 8u)
            .compare(std::string_view(text + b.call + 8, b.callLength - 8u));
    };
    // Order by key, then by the rest of the callsign, then by member number, so that each run of
    // one callsign starts with its lowest number.
    std::sort(m_members.begin(), m_members.end(), [&restOrder](const Member &a, const Member &b) {
        if (a.key != b.key)
            return a.key < b.key;
        const int order = restOrder(a, b);
        return order != 0 ? order < 0 : a.zelmar < b.zelmar;
    });
    // unique keeps the first of each run, which is the lowest number, and ignores names and
    // numbers when comparing.
    m_members.erase(std::unique(m_members.begin(), m_members.end(),
                                [&restOrder](const Member &a, const Member &b) {
                                    return a.key == b.key && restOrder(a, b) == 0;
                                }),
                    m_members.end());
    m_finished = true;
}

qint64 CallHistory::count()
{
    finish();
    // The number of distinct callsigns after deduplication, which is also the number of data
    // lines.
    return qint64(m_members.size());
}

QByteArray CallHistory::heading(const QString &rosterDate, qint64 members)
{
    QString date;
    // Line breaks and controls go, but commas stay: the heading is a comment line, not a list of
    // values.
    for (QChar c : rosterDate.trimmed()) {
        if (!dropped(c.unicode()) || c == QLatin1Char(','))
            date.append(c);
    }
    QString line = QStringLiteral("# Zelmar International roster");
    if (!date.isEmpty())
        line += QStringLiteral(" of ") + date;
    // With an empty date: "# Zelmar International roster, 1200 members" followed by CR LF.
    line += QStringLiteral(", %1 members\r\n").arg(members);
    return line.toUtf8();
}

template<typename Sink>
void CallHistory::produce(Kind kind, const QString &rosterDate, Sink &&sink)
{
    finish();
    // An object loaded with callsigns alone has no names, so it can write only the callsign list.
    if (m_callsOnly && kind != Kind::Calls)
        throw ZelmarError(QStringLiteral("The call history needs the whole roster, not its callsigns alone"));
    // Lines go straight into a buffer that is handed on whenever it is
    // nearly full: no call per piece.
    constexpr qsizetype kChunk = 1 << 20;
    // The buffer holds a chunk plus one full line, and it is flushed only after a whole line once
    // kChunk is reached, so a line begun below kChunk always fits.
    constexpr qsizetype kLineMax = 2 * 0xFFFF + 80; // two values at most 0xFFFF bytes, numbers and words
    QByteArray out(kChunk + kLineMax, Qt::Uninitialized);
    char *const begin = out.data();
    char *at = begin;
    const auto put = [&at](std::string_view bytes) {
        std::memcpy(at, bytes.data(), bytes.size());
        at += bytes.size();
    };
    // 24 bytes is more than the 20 characters the longest qint64 can need, sign included.
    const auto number = [&at](qint64 value) { at = std::to_chars(at, at + 24, value).ptr; };
    const auto flush = [&] {
        sink(QByteArrayView(begin, at - begin));
        at = begin;
    };
    // The heading goes to the sink first as a chunk of its own, apart from the buffer.
    sink(QByteArrayView(heading(rosterDate, qint64(m_members.size()))));
    if (kind == Kind::CallHistory)
        put(std::string_view("!!Order!!,Call,Name,Exch1,UserText,\r\n"));
    const char *text = m_text.data();
    // Member 1234 with callsign K1ABC and name ANN gives "K1ABC,ANN,1234,Zelmar 1234" then CR LF,
    // and " Silent Key" is added after the second number when it is set.
    for (const Member &m : m_members) {
        put(std::string_view(text + m.call, m.callLength));
        if (kind == Kind::CallHistory) {
            *at++ = ',';
            put(std::string_view(text + m.call + m.callLength, m.nameLength));
            *at++ = ',';
            number(m.zelmar);
            put(std::string_view(",Zelmar "));
            number(m.zelmar);
            if (m.silentKey)
                put(std::string_view(" Silent Key"));
        }
        put(std::string_view("\r\n"));
        // Checked only between lines, which is what keeps kLineMax enough room.
        if (at - begin >= kChunk)
            flush();
    }
    // Sends whatever is left, which may be nothing.
    flush();
}

QByteArray CallHistory::bytes(Kind kind, const QString &rosterDate)
{
    QByteArray all;
    produce(kind, rosterDate, [&all](QByteArrayView chunk) { all += chunk; });
    return all;
}

qint64 CallHistory::write(Kind kind, const QString &path, const QString &rosterDate)
{
    AtomicFile file(path);
    // If produce throws, commit is never reached.
    produce(kind, rosterDate, [&file](QByteArrayView chunk) { file.write(chunk); });
    file.commit();
    // Already sorted by produce, so count does not sort again.
    return count();
}
