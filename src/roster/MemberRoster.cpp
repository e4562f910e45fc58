#include "roster/MemberRoster.h"

#include "roster/DisplayName.h"
#include "platform/Ascii.h"
#include "storage/Database.h"
#include "storage/Statements.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

std::string_view columnUtf8(sqlite3_stmt *stmt, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(stmt, column))) : std::string_view();
}

std::uint16_t clampLength(std::size_t length)
{
    return std::uint16_t(std::min<std::size_t>(length, 0xFFFF));
}

} // namespace

std::shared_ptr<const MemberRoster> MemberRoster::load(DbConnection &connection)
{
    DbStatement statement(connection, QString::fromLatin1(Statements::kRosterMembers));
    std::shared_ptr<MemberRoster> roster(new MemberRoster);
    sqlite3_stmt *stmt = statement.handle();
    std::string name;
    while (statement.step()) {
        DisplayNameUtf8(columnUtf8(stmt, 2), name);
        roster->add(sqlite3_column_int64(stmt, 0), columnUtf8(stmt, 1), name, columnUtf8(stmt, 3));
    }
    roster->buildIndex();
    return roster;
}

std::shared_ptr<const MemberRoster> MemberRoster::fromMembers(std::vector<Entry> members)
{
    std::stable_sort(members.begin(), members.end(), [](const Entry &a, const Entry &b) { return a.zelmar < b.zelmar; });
    std::shared_ptr<MemberRoster> roster(new MemberRoster);
    for (const Entry &m : members)
        roster->add(m.zelmar, m.callsign, m.name, m.status);
    roster->buildIndex();
    return roster;
}

void MemberRoster::add(qint64 zelmar, std::string_view callsign, std::string_view name, std::string_view status)
{
    const auto blank = [](char c) { return std::uint8_t(c) <= ' '; };
    while (!callsign.empty() && blank(callsign.front()))
        callsign.remove_prefix(1);
    while (!callsign.empty() && blank(callsign.back()))
        callsign.remove_suffix(1);
    Stored s;
    s.zelmar = zelmar;
    s.key = std::uint32_t(m_text.size());
    s.keyLength = clampLength(callsign.size());
    for (std::size_t i = 0; i < s.keyLength; ++i) {
        const char c = callsign[i];
        m_text.push_back(AsciiUpper(c));
    }
    s.name = std::uint32_t(m_text.size());
    s.nameLength = clampLength(name.size());
    m_text.append(name.substr(0, s.nameLength));
    s.status = std::uint32_t(m_text.size());
    s.statusLength = clampLength(status.size());
    m_text.append(status.substr(0, s.statusLength));
    m_members.push_back(s);
}

std::string_view MemberRoster::key(int index) const
{
    const Stored &s = m_members[std::size_t(index)];
    return std::string_view(m_text).substr(s.key, s.keyLength);
}

MemberRoster::Member MemberRoster::member(int index) const
{
    const Stored &s = m_members[std::size_t(index)];
    const std::string_view text(m_text);
    return {s.zelmar, text.substr(s.name, s.nameLength), text.substr(s.status, s.statusLength)};
}

bool MemberRoster::matches(const Slot &slot, std::string_view k) const
{
    if (slot.length != std::min<std::size_t>(k.size(), 0xFF))
        return false;
    if (k.size() <= kInline)
        return std::memcmp(slot.key, k.data(), k.size()) == 0;
    return key(slot.member - 1) == k;
}

void MemberRoster::buildIndex()
{
    std::size_t capacity = 16;
    while (capacity < m_members.size() + m_members.size() / 2)
        capacity *= 2;
    m_slots.assign(capacity, Slot{});
    const std::size_t mask = capacity - 1;
    for (int i = 0; i < int(m_members.size()); ++i) {
        const std::string_view k = key(i);
        if (k.empty())
            continue;
        for (std::size_t slot = std::hash<std::string_view>()(k) & mask;; slot = (slot + 1) & mask) {
            Slot &s = m_slots[slot];
            if (s.member == 0) {
                s.member = i + 1;
                s.length = std::uint8_t(std::min<std::size_t>(k.size(), 0xFF));
                std::memcpy(s.key, k.data(), std::min(k.size(), kInline));
                break;
            }
            if (matches(s, k))
                break; // the lower number, added first, stays
        }
    }
}

int MemberRoster::find(std::string_view upperCallsign) const
{
    if (upperCallsign.empty() || m_slots.empty())
        return -1;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = std::hash<std::string_view>()(upperCallsign) & mask;; slot = (slot + 1) & mask) {
        const Slot &s = m_slots[slot];
        if (s.member == 0)
            return -1;
        if (matches(s, upperCallsign))
            return s.member - 1;
    }
}
