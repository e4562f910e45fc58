#include "export/CallHistory.h"

#include "platform/AtomicFile.h"
#include "storage/Database.h"
#include "storage/Statements.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>

namespace {

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return std::uint8_t(c) < 0x80; });
}

// What may not stand in a value: the separator and anything that ends or
// breaks a line for some reader.
bool dropped(char32_t c)
{
    return c == ',' || c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Upper case without the dropped characters, appended to out.
void appendCleaned(std::string &out, std::string_view text)
{
    if (isAscii(text)) {
        for (char c : text) {
            if (dropped(char32_t(std::uint8_t(c))))
                continue;
            out.push_back(c >= 'a' && c <= 'z' ? char(c - 32) : c);
        }
        return;
    }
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
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(stmt, column))) : std::string_view();
}

void appendNumber(QByteArray &out, qint64 value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end - digits);
}

} // namespace

void CallHistory::add(qint64 zelmar, std::string_view callsign, std::string_view name, std::string_view status)
{
    const std::size_t start = m_text.size();
    appendCleaned(m_text, trimmed(callsign));
    const std::size_t callLength = std::min<std::size_t>(m_text.size() - start, 0xFFFF);
    // No callsign, nothing a logger can look up; and a line that starts with
    // '#' would be read as a comment.
    if (callLength == 0 || m_text[start] == '#') {
        m_text.resize(start);
        return;
    }
    m_text.resize(start + callLength);

    // The first word of the name, without the backslash stored before each
    // apostrophe.
    std::string_view word = trimmed(name);
    word = word.substr(0, std::size_t(std::find_if(word.begin(), word.end(), blank) - word.begin()));
    std::string unescaped;
    if (word.find('\\') != std::string_view::npos) {
        unescaped.assign(word);
        for (std::size_t at = 0; (at = unescaped.find("\\'", at)) != std::string::npos;)
            unescaped.erase(at, 1);
        word = unescaped;
    }
    const std::size_t nameStart = m_text.size();
    appendCleaned(m_text, word);
    const std::size_t nameLength = std::min<std::size_t>(m_text.size() - nameStart, 0xFFFF);
    m_text.resize(nameStart + nameLength);

    m_members.push_back({zelmar, std::uint32_t(start), std::uint32_t(nameStart), std::uint16_t(callLength),
                         std::uint16_t(nameLength), status == "2"});
    m_finished = false;
}

CallHistory CallHistory::load(DbConnection &connection)
{
    DbStatement statement(connection, QString::fromLatin1(Statements::kCallHistoryMembers));
    CallHistory history;
    sqlite3_stmt *stmt = statement.handle();
    while (statement.step()) {
        history.add(sqlite3_column_int64(stmt, 0), columnUtf8(stmt, 1), columnUtf8(stmt, 2),
                    columnUtf8(stmt, 3));
    }
    return history;
}

void CallHistory::finish()
{
    if (m_finished)
        return;
    const std::string_view text(m_text);
    const auto call = [text](const Member &m) { return text.substr(m.call, m.callLength); };
    std::sort(m_members.begin(), m_members.end(), [&call](const Member &a, const Member &b) {
        const int order = call(a).compare(call(b));
        return order != 0 ? order < 0 : a.zelmar < b.zelmar;
    });
    m_members.erase(std::unique(m_members.begin(), m_members.end(),
                                [&call](const Member &a, const Member &b) { return call(a) == call(b); }),
                    m_members.end());
    m_finished = true;
}

qint64 CallHistory::count()
{
    finish();
    return qint64(m_members.size());
}

QByteArray CallHistory::heading(const QString &rosterDate, qint64 members)
{
    QString date;
    for (QChar c : rosterDate.trimmed()) {
        if (!dropped(c.unicode()) || c == QLatin1Char(','))
            date.append(c);
    }
    QString line = QStringLiteral("# Zelmar International roster");
    if (!date.isEmpty())
        line += QStringLiteral(" of ") + date;
    line += QStringLiteral(", %1 members\r\n").arg(members);
    return line.toUtf8();
}

template<typename Sink>
void CallHistory::produce(Kind kind, const QString &rosterDate, Sink &&sink)
{
    finish();
    constexpr qsizetype kChunk = 1 << 20;
    QByteArray out;
    out.reserve(kChunk + 4096);
    out += heading(rosterDate, qint64(m_members.size()));
    if (kind == Kind::CallHistory)
        out += "!!Order!!,Call,Name,Exch1,UserText,\r\n";
    const char *text = m_text.data();
    for (const Member &m : m_members) {
        out.append(text + m.call, m.callLength);
        if (kind == Kind::CallHistory) {
            out += ',';
            out.append(text + m.name, m.nameLength);
            out += ',';
            appendNumber(out, m.zelmar);
            out += ",Zelmar ";
            appendNumber(out, m.zelmar);
            if (m.silentKey)
                out += " Silent Key";
        }
        out += "\r\n";
        if (out.size() >= kChunk) {
            sink(out);
            out.resize(0); // keeps the buffer
        }
    }
    sink(out);
}

QByteArray CallHistory::bytes(Kind kind, const QString &rosterDate)
{
    QByteArray all;
    produce(kind, rosterDate, [&all](const QByteArray &chunk) { all += chunk; });
    return all;
}

qint64 CallHistory::write(Kind kind, const QString &path, const QString &rosterDate)
{
    AtomicFile file(path);
    produce(kind, rosterDate, [&file](const QByteArray &chunk) { file.write(chunk); });
    file.commit();
    return count();
}
