#pragma once

#include <QtGlobal>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class DbConnection;

// The roster as the log check needs it: every member, found by callsign in
// upper case. Texts are kept as the database's UTF-8.
class MemberRoster
{
public:
    struct Member
    {
        qint64 zelmar = 0;
        std::string callsign;
        std::string name;   // as shown: a plain apostrophe
        std::string status; // decimal, empty when NULL
    };

    // Reads the members table of an open database; raises the engine's error.
    static std::shared_ptr<const MemberRoster> load(DbConnection &connection);
    // For tests and benchmarks.
    static std::shared_ptr<const MemberRoster> fromMembers(std::vector<Member> members);

    MemberRoster(const MemberRoster &) = delete;
    MemberRoster &operator=(const MemberRoster &) = delete;

    // The member with this callsign (upper case), or -1. Of members sharing
    // a callsign the lowest number is taken.
    int find(std::string_view upperCallsign) const
    {
        const auto it = m_index.find(upperCallsign);
        return it == m_index.end() ? -1 : it->second;
    }
    const Member &member(int index) const { return m_members[std::size_t(index)]; }
    int size() const { return int(m_members.size()); }

private:
    MemberRoster() = default;
    void buildIndex();

    std::vector<Member> m_members;
    std::vector<std::string> m_keys; // callsigns in upper case, what the index points into
    std::unordered_map<std::string_view, int> m_index;
};
