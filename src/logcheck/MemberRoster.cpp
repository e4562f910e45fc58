/*
 * Builds a read-only roster from the members table. load reads each row, removes the backslash
 * escaping from names and hands the rows to fromMembers. fromMembers sorts them by zelmar and
 * builds a callsign index. The index holds string_views into m_keys, so m_keys must not grow or
 * change after buildIndex.
 */
#include "logcheck/MemberRoster.h"

#include "storage/Database.h"

#include <sqlite3.h>

#include <algorithm>

namespace {

std::string columnUtf8(sqlite3_stmt *stmt, int column)
{
    // A NULL column gives a null pointer and so an empty string; the byte count is read after the
    // text, so embedded NULs are kept.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return text ? std::string(text, std::size_t(sqlite3_column_bytes(stmt, column))) : std::string();
}

// Names are stored with a backslash before each apostrophe.
std::string displayName(std::string name)
{
    std::size_t at = 0;
    // Erasing the backslash leaves the apostrophe at at, so the next search starts past it:
    // "O\'BRIEN" becomes "O'BRIEN".
    while ((at = name.find("\\'", at)) != std::string::npos)
        name.erase(at, 1);
    return name;
}

} // namespace

std::shared_ptr<const MemberRoster> MemberRoster::load(DbConnection &connection)
{
    DbStatement statement(connection, QStringLiteral("select zelmar, callsign, name, status from members order by zelmar"));
    std::vector<Member> members;
    sqlite3_stmt *stmt = statement.handle();
    while (statement.step()) {
        Member m;
        m.zelmar = sqlite3_column_int64(stmt, 0);
        m.callsign = columnUtf8(stmt, 1);
        m.name = displayName(columnUtf8(stmt, 2));
        m.status = columnUtf8(stmt, 3);
        members.push_back(std::move(m));
    }
    return fromMembers(std::move(members));
}

std::shared_ptr<const MemberRoster> MemberRoster::fromMembers(std::vector<Member> members)
{
    std::shared_ptr<MemberRoster> roster(new MemberRoster);
    roster->m_members = std::move(members);
    // Stable, so members with equal zelmar keep the order the caller gave.
    std::stable_sort(roster->m_members.begin(), roster->m_members.end(),
                     [](const Member &a, const Member &b) { return a.zelmar < b.zelmar; });
    roster->buildIndex();
    return roster;
}

void MemberRoster::buildIndex()
{
    m_keys.reserve(m_members.size());
    for (const Member &m : m_members) {
        std::string key = m.callsign;
        // Bytes up to space, control characters included, are trimmed; UTF-8 bytes above 127 are
        // not.
        const auto blank = [](char c) { return std::uint8_t(c) <= ' '; };
        key.erase(key.begin(), std::find_if_not(key.begin(), key.end(), blank));
        key.erase(std::find_if_not(key.rbegin(), key.rend(), blank).base(), key.end());
        // Only ASCII letters are upper-cased; other bytes stay as stored.
        for (char &c : key)
            if (c >= 'a' && c <= 'z')
                c = char(c - 32);
        m_keys.push_back(std::move(key));
    }
    // Views into m_keys, which no longer grows.
    m_index.reserve(m_keys.size());
    for (std::size_t i = 0; i < m_keys.size(); ++i)
        if (!m_keys[i].empty())
            m_index.emplace(std::string_view(m_keys[i]), int(i)); // the first (lowest number) stays
}
