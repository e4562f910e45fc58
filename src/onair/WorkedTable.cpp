/*
 * Keeps one entry per roster member, holding whether the member was worked, a 64-bit mask of bands
 * and the latest year, and turns it into a WorkedState for a member heard on a band in a year.
 * Contacts enter by call through add and mark, matched with FindMemberByBaseCall, or through
 * addCheck from a log check. They also come through WorkedSink, which either fills a table
 * directly or collects member contacts in a WorkedContacts list that applyTo later adds to a
 * table. Bands are indexes into a fixed list, and progress rows by band come out as tab-separated
 * or CSV text.
 */
#include "onair/WorkedTable.h"

#include "logcheck/LogCheck.h"
#include "onair/SpotLine.h"
#include "platform/Ascii.h"
#include "roster/MemberRoster.h"

#include <QDateTime>

#include <algorithm>
#include <bit>
#include <iterator>

namespace {

// Wavelength order, longest first.
constexpr std::string_view kBands[] = {
    "2190m", "630m", "560m", "160m", "80m",  "60m",  "40m",    "30m", "20m", "17m",   "15m",
    "12m",   "10m",  "8m",   "6m",   "5m",   "4m",   "2m",     "1.25m", "70cm", "33cm", "23cm",
    "13cm",  "9cm",  "6cm",  "3cm",  "1.25cm", "6mm", "4mm",   "2.5mm", "2mm", "1mm",   "submm",
};
static_assert(std::size(kBands) <= 64, "a band is one bit of a 64-bit mask");

} // namespace

QString WorkedStateText(WorkedState state)
{
    switch (state) {
    case WorkedState::NewMember:
        return QStringLiteral("new member");
    case WorkedState::NewBand:
        return QStringLiteral("new on this band");
    case WorkedState::NewYear:
        return QStringLiteral("new this year");
    case WorkedState::Worked:
        break;
    }
    return QStringLiteral("worked");
}

const char *WorkedStateWord(WorkedState state)
{
    switch (state) {
    case WorkedState::NewMember:
        return "new-member";
    case WorkedState::NewBand:
        return "new-band";
    case WorkedState::NewYear:
        return "new-year";
    case WorkedState::Worked:
        break;
    }
    return "worked";
}

bool NeededStates::fromWord(const QString &word, NeededStates &out)
{
    // The words build on one another: member asks for new members only, band adds new bands, and
    // year adds new years. An unknown word returns false and leaves out untouched.
    if (word == QLatin1String("member"))
        out = {true, false, false};
    else if (word == QLatin1String("band"))
        out = {true, true, false};
    else if (word == QLatin1String("year"))
        out = {true, true, true};
    else
        return false;
    return true;
}

bool NeededStates::needed(WorkedState state, bool silentKey) const
{
    // A silent key is never needed, whatever its state; Worked is never needed either.
    if (silentKey)
        return false;
    switch (state) {
    case WorkedState::NewMember:
        return member;
    case WorkedState::NewBand:
        return band;
    case WorkedState::NewYear:
        return year;
    case WorkedState::Worked:
        break;
    }
    return false;
}

int WorkedBandIndex(std::string_view band)
{
    // Spots of 136 kHz say 2200m, logs the ADIF name.
    if (EqualsNoCase(band, "2200m"))
        return 0;
    for (std::size_t i = 0; i < std::size(kBands); ++i)
        if (EqualsNoCase(band, kBands[i]))
            return int(i);
    return -1;
}

std::string_view WorkedBandName(int index)
{
    return index >= 0 && index < WorkedBandCount() ? kBands[index] : std::string_view();
}

int WorkedBandCount()
{
    return int(std::size(kBands));
}

int CurrentUtcYear()
{
    return QDateTime::currentDateTimeUtc().date().year();
}

WorkedTable::WorkedTable(std::shared_ptr<const MemberRoster> roster)
    : m_roster(std::move(roster)), m_worked(std::size_t(m_roster ? m_roster->size() : 0))
{
}

bool WorkedTable::add(std::string_view call, std::string_view band, std::uint32_t date)
{
    // Every contact is counted, but only contacts with a member are counted as member contacts.
    ++m_contacts;
    if (!mark(call, band, date))
        return false;
    ++m_memberContacts;
    return true;
}

void WorkedTable::addCheck(const LogCheckResult &result)
{
    for (int i = 0; i < result.rowCount(); ++i) {
        const LogCheckResult::Row &row = result.row(i);
        // A date such as 20240315 gives the year 2024.
        addMember(row.member, WorkedBandIndex(result.textView(i, LogCheckResult::Band)), int(row.date / 10000));
    }
    m_contacts += result.contacts();
    m_memberContacts += result.rowCount();
    m_skipped += result.skipped();
}

bool WorkedTable::mark(std::string_view call, std::string_view band, std::uint32_t date)
{
    const int member = m_roster ? FindMemberByBaseCall(*m_roster, call) : -1;
    if (member < 0)
        return false;
    // Consecutive contacts on the same band skip the name lookup.
    if (band != m_lastBand) {
        m_lastBand.assign(band);
        m_lastBandIndex = WorkedBandIndex(band);
    }
    addMember(member, m_lastBandIndex, int(date / 10000));
    return true;
}

bool WorkedTable::addMember(int member, int band, int year)
{
    // Returns whether the member's entry changed; an index outside the roster changes nothing.
    if (member < 0 || std::size_t(member) >= m_worked.size())
        return false;
    Worked &w = m_worked[std::size_t(member)];
    const Worked before = w;
    if (!w.worked) {
        w.worked = true;
        ++m_membersWorked;
    }
    // A band of -1 (unknown) marks the member as worked without setting any band bit.
    if (band >= 0)
        w.bands |= std::uint64_t(1) << band;
    // A date past any log's is a typing error, not a contact of that year.
    if (year > w.year && year <= 9999)
        w.year = std::uint16_t(year);
    // Example: a member already worked on 20m in 2024, then logged on 20m in 2023, returns false.
    return w.bands != before.bands || w.year != before.year || w.worked != before.worked;
}

// Checked in order: member, then band, then year. A member worked on 40m in 2023 and heard in 2024
// is NewBand on 20m and NewYear on 40m.
WorkedState WorkedTable::state(int member, std::string_view band, int year) const
{
    if (member < 0 || std::size_t(member) >= m_worked.size())
        return WorkedState::NewMember;
    const Worked &w = m_worked[std::size_t(member)];
    if (!w.worked)
        return WorkedState::NewMember;
    // A member heard on no known band is judged by the member and the year.
    const int b = WorkedBandIndex(band);
    if (b >= 0 && !(w.bands & (std::uint64_t(1) << b)))
        return WorkedState::NewBand;
    if (w.year < year)
        return WorkedState::NewYear;
    return WorkedState::Worked;
}

int WorkedTable::memberOf(qint64 zelmar) const
{
    if (!m_roster)
        return -1;
    // The roster keeps its members in ascending number.
    int low = 0, high = m_roster->size();
    // Lower bound: low ends at the first member whose number is not below zelmar.
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (m_roster->member(mid).zelmar < zelmar)
            low = mid + 1;
        else
            high = mid;
    }
    return low < m_roster->size() && m_roster->member(low).zelmar == zelmar ? low : -1;
}

WorkedState WorkedTable::stateOf(qint64 zelmar, std::string_view band, int year) const
{
    return state(memberOf(zelmar), band, year);
}

std::vector<WorkedTable::BandCount> WorkedTable::bandCounts() const
{
    // Each pass clears the lowest set bit, and countr_zero gives that bit's band. A mask of 0b101
    // counts bands 0 and 2.
    int counts[64] = {};
    for (const Worked &w : m_worked)
        for (std::uint64_t bands = w.bands; bands; bands &= bands - 1)
            ++counts[std::countr_zero(bands)];
    std::vector<BandCount> out;
    for (int b = 0; b < WorkedBandCount(); ++b)
        if (counts[b])
            out.push_back({kBands[b], counts[b]});
    return out;
}

int WorkedTable::membersWorkedIn(int year) const
{
    return int(std::count_if(m_worked.begin(), m_worked.end(), [year](const Worked &w) { return w.worked && w.year >= year; }));
}

std::vector<std::vector<std::string>> WorkedTable::progressRows(int year) const
{
    std::vector<std::vector<std::string>> rows;
    for (const BandCount &c : bandCounts())
        rows.push_back({std::string(c.band), std::to_string(c.members)});
    // Only this row has a third cell, the roster size.
    rows.push_back({"all", std::to_string(m_membersWorked), std::to_string(m_roster ? m_roster->size() : 0)});
    rows.push_back({"this year", std::to_string(membersWorkedIn(year))});
    return rows;
}

std::string WorkedTable::progressText(int year) const
{
    std::string out;
    for (const std::vector<std::string> &row : progressRows(year)) {
        for (const std::string &cell : row) {
            out += cell;
            out.push_back('\t');
        }
        // Every row has at least one cell, so its last tab becomes the line end.
        out.back() = '\n';
    }
    return out;
}

std::string WorkedTable::progressCsv(int year) const
{
    // Band names and numbers need no quoting.
    std::string out = "Band,Members worked,Members on the roster\r\n";
    for (const std::vector<std::string> &row : progressRows(year)) {
        for (const std::string &cell : row) {
            out += cell;
            out.push_back(',');
        }
        // The trailing comma becomes the CR of a CRLF line end.
        out.back() = '\r';
        out.push_back('\n');
    }
    return out;
}

void WorkedContacts::applyTo(WorkedTable &table) const
{
    for (const Contact &c : members)
        table.addMember(c.member, c.band, c.year);
    // Member contacts are counted as the size of the collected list.
    table.countContacts(contacts, qint64(members.size()));
}

void WorkedSink::contact(const LogContact &contact)
{
    if (m_table) {
        m_table->add(contact.call, contact.band, contact.date);
        return;
    }
    // List mode counts every contact, but keeps only those of members, with their band index and a
    // year capped at 9999.
    ++m_list->contacts;
    const int member = FindMemberByBaseCall(*m_roster, contact.call);
    if (member >= 0)
        m_list->members.push_back({member, std::int16_t(WorkedBandIndex(contact.band)), std::uint16_t(std::min<std::uint32_t>(contact.date / 10000, 9999))});
}

std::shared_ptr<WorkedTable> ReadWorkedTable(const QString &path, std::shared_ptr<const MemberRoster> roster,
                                             LogFormat *format)
{
    // Reads the whole log synchronously on the calling thread; the format read is reported only
    // when asked for.
    auto table = std::make_shared<WorkedTable>(std::move(roster));
    WorkedSink sink(*table);
    const LogFormat read = ReadLog(path, sink);
    if (format)
        *format = read;
    return table;
}
