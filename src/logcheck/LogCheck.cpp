/*
 * Matches each contact of a log against a member roster and keeps only the contacts with members,
 * in a compact form. CheckLog creates the result and passes ReadLog a sink that forwards every
 * contact to addContact and every skip to addSkipped. finish then records the log's format and
 * must come after the last contact. Callsigns share one UTF-8 buffer, while band and mode texts
 * are interned so that each distinct text is stored once. text, textView and the append methods
 * turn a row back into cells, TSV lines or CSV lines.
 */
#include "logcheck/LogCheck.h"

#include "roster/BaseCall.h"
#include "platform/AnsiCodePage.h"
#include "platform/Ascii.h"
#include "platform/TextLines.h"


namespace {

// Tabs and line breaks inside a TSV field become spaces, and the field is scanned only when one of
// them is present.
void appendField(std::string &out, std::string_view text, bool csv)
{
    if (!csv) {
        // A tab or line break inside a field would split the line.
        const std::size_t start = out.size();
        out.append(text);
        if (text.find_first_of("\t\r\n") != std::string_view::npos)
            for (std::size_t i = start; i < out.size(); ++i)
                if (out[i] == '\t' || out[i] == '\n' || out[i] == '\r')
                    out[i] = ' ';
        return;
    }
    // A spreadsheet would run a cell that starts like a formula; the log's
    // own texts must stay texts there.
    const bool formula = !text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos;
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        if (formula)
            out.push_back('\'');
        out.append(text);
        return;
    }
    out.push_back('"');
    if (formula)
        out.push_back('\'');
    for (char c : text) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

} // namespace

void AppendLogText(std::string &out, std::string_view text)
{
    // Text that is valid UTF-8 is kept byte for byte. Any other text is decoded as Windows-1252,
    // so every byte maps to some character and nothing is rejected.
    if (IsValidUtf8(QByteArrayView(text.data(), qsizetype(text.size())))) {
        out.append(text);
        return;
    }
    const QByteArray utf8 = DecodeWindows1252(QByteArray(text.data(), qsizetype(text.size()))).toUtf8();
    out.append(utf8.constData(), std::size_t(utf8.size()));
}

// One flag for each roster member, set at that member's first contact.
LogCheckResult::LogCheckResult(std::shared_ptr<const MemberRoster> roster)
    : m_roster(std::move(roster)), m_memberSeen(std::size_t(m_roster->size()), false)
{
}

std::uint32_t LogCheckResult::intern(std::vector<std::string> &names,
                                     std::map<std::string, std::uint32_t, std::less<>> &index, std::string_view text)
{
    // std::less<> lets a string_view be looked up without first building a std::string. The index
    // is keyed by the raw logged bytes, while names stores the UTF-8 form. Repeated text returns
    // the same id, and a new id is the position in names.
    const auto it = index.find(text);
    if (it != index.end())
        return it->second;
    m_utf8.clear();
    AppendLogText(m_utf8, text);
    const auto id = std::uint32_t(names.size());
    names.push_back(m_utf8);
    index.emplace(std::string(text), id);
    return id;
}

void LogCheckResult::addContact(const LogContact &contact)
{
    ++m_contacts;
    // The upper-cased copy is used only for the lookup; the row keeps the call as it was logged.
    m_upper.assign(contact.call);
    for (char &c : m_upper)
        c = AsciiUpper(c);
    const auto [start, length] = BaseCallRange(m_upper);
    const int member = m_roster->find(std::string_view(m_upper).substr(start, length));
    // A contact without a member still counts in m_contacts but adds no row.
    if (member < 0)
        return;
    Row row;
    row.callOffset = std::uint32_t(m_calls.size());
    // A row holds its callsign only as an offset and length into m_calls.
    AppendLogText(m_calls, contact.call);
    row.callLength = std::uint16_t(m_calls.size() - row.callOffset);
    row.band = intern(m_bands, m_bandIndex, contact.band);
    row.mode = intern(m_modes, m_modeIndex, contact.mode);
    row.date = contact.date;
    row.time = std::int16_t(contact.time);
    row.member = member;
    // The index of the row about to be pushed, so uniqueRows points to each member's first
    // contact.
    if (!m_memberSeen[std::size_t(member)]) {
        m_memberSeen[std::size_t(member)] = true;
        m_uniqueRows.push_back(int(m_rows.size()));
    }
    m_rows.push_back(row);
}

void LogCheckResult::finish(LogFormat format)
{
    m_format = format;
    // Assigning an empty vector and shrinking frees the flags. addContact indexes these flags, so
    // no contact may follow finish.
    m_memberSeen = {};
    m_memberSeen.shrink_to_fit();
}

QString LogCheckResult::summary() const
{
    return QStringLiteral("%1: %2 contacts, %3 with members, %4 different members, %5 skipped")
        .arg(m_format == LogFormat::Cabrillo ? QStringLiteral("Cabrillo") : QStringLiteral("ADIF"))
        .arg(m_contacts)
        .arg(m_rows.size())
        .arg(m_uniqueRows.size())
        .arg(m_skipped);
}

std::string LogCheckResult::text(int index, Column column) const
{
    const Row &r = row(index);
    // digits writes count decimal digits into out's first count places, right to left. For time
    // 945, the hour 9 becomes "09", and the tens and units of 945 give "09:45". A date is split in
    // the same way into a four-digit year followed by month and day digits.
    const auto digits = [](std::string &out, unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i, value /= 10)
            out[std::size_t(i)] = char('0' + value % 10);
    };
    switch (column) {
    case Date: {
        if (!r.date)
            return {};
        std::string date("0000-00-00");
        digits(date, r.date / 10000, 4);
        date[5] = char('0' + r.date / 1000 % 10);
        date[6] = char('0' + r.date / 100 % 10);
        date[8] = char('0' + r.date / 10 % 10);
        date[9] = char('0' + r.date % 10);
        return date;
    }
    case Time: {
        if (r.time < 0)
            return {};
        std::string time("00:00");
        digits(time, unsigned(r.time) / 100, 2);
        time[3] = char('0' + r.time / 10 % 10);
        time[4] = char('0' + r.time % 10);
        return time;
    }
    case Callsign:
        return m_calls.substr(r.callOffset, r.callLength);
    case Band:
        return m_bands[r.band];
    case Mode:
        return m_modes[r.mode];
    case Member:
        // The member's zelmar number, written as decimal text.
        return std::to_string(m_roster->member(r.member).zelmar);
    case Name:
        return std::string(m_roster->member(r.member).name);
    case Status:
        return std::string(m_roster->member(r.member).status);
    case ColumnCount:
        break;
    }
    return {};
}

std::string_view LogCheckResult::textView(int index, Column column) const
{
    const Row &r = row(index);
    switch (column) {
    case Callsign:
        return std::string_view(m_calls).substr(r.callOffset, r.callLength);
    case Band:
        return m_bands[r.band];
    case Mode:
        return m_modes[r.mode];
    case Name:
        return m_roster->member(r.member).name;
    case Status:
        return m_roster->member(r.member).status;
    default:
        return {};
    }
}

const char *LogCheckResult::columnTitle(Column column)
{
    // The titles follow the order of Column, one for each of its ColumnCount entries.
    static const char *const kTitles[ColumnCount] = {"Date", "Time", "Callsign", "Band", "Mode", "Member", "Name", "Status"};
    return kTitles[column];
}

void LogCheckResult::appendTsv(std::string &out, int index) const
{
    appendRow(out, index, false, false);
    out.push_back('\n');
}

void LogCheckResult::appendCsv(std::string &out, int index, bool statusWords) const
{
    appendRow(out, index, true, statusWords);
    out.append("\r\n");
}

void LogCheckResult::appendRow(std::string &out, int index, bool csv, bool statusWords) const
{
    for (int c = 0; c < ColumnCount; ++c) {
        if (c)
            out.push_back(csv ? ',' : '\t');
        const auto column = Column(c);
        // These three columns are built as new strings; the others are written from views without
        // a copy.
        if (column == Date || column == Time || column == Member)
            appendField(out, text(index, column), csv);
        else if (column == Status && statusWords)
            appendField(out, this->statusWords(index), csv);
        else
            appendField(out, textView(index, column), csv);
    }
}

void LogCheckResult::appendCsvHeader(std::string &out)
{
    for (int c = 0; c < ColumnCount; ++c) {
        if (c)
            out.push_back(',');
        // None of the titles contains a comma or a quote, so they are written without quoting.
        out.append(columnTitle(Column(c)));
    }
    out.append("\r\n");
}

namespace {

// Hands each contact and skip that the reader reports straight to the result.
class ResultSink : public LogSink
{
public:
    explicit ResultSink(LogCheckResult &result) : m_result(result) {}
    void contact(const LogContact &contact) override { m_result.addContact(contact); }
    void skipped() override { m_result.addSkipped(); }

private:
    LogCheckResult &m_result;
};

} // namespace

std::shared_ptr<LogCheckResult> CheckLog(const QString &path, std::shared_ptr<const MemberRoster> roster,
                                         const LogReadControl &control)
{
    auto result = std::make_shared<LogCheckResult>(std::move(roster));
    ResultSink sink(*result);
    // finish runs only when ReadLog returns; when ReadLog throws, the exception passes on and the
    // partly filled result is released.
    result->finish(ReadLog(path, sink, control));
    return result;
}
