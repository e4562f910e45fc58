#pragma once

#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class DbConnection;

// The roster as the log check needs it: every member, found by callsign in
// upper case. All texts sit in one buffer as the database's UTF-8 and the
// index is one open-addressed table, so 85,000 members load in a few
// allocations.
class MemberRoster
{
public:
    struct Member
    {
        qint64 zelmar = 0;
        std::string_view name;   // as shown: a plain apostrophe
        std::string_view status; // decimal, empty when NULL
    };

    // One member as given to fromMembers.
    struct Entry
    {
        qint64 zelmar = 0;
        std::string callsign;
        std::string name;
        std::string status;
    };

    // Reads the members table of an open database; raises the engine's error.
    static std::shared_ptr<const MemberRoster> load(DbConnection &connection);
    // For tests and benchmarks; names are taken as shown.
    static std::shared_ptr<const MemberRoster> fromMembers(std::vector<Entry> members);

    MemberRoster(const MemberRoster &) = delete;
    MemberRoster &operator=(const MemberRoster &) = delete;

    // The member with this callsign (upper case), or -1. Of members sharing
    // a callsign the lowest number is taken.
    int find(std::string_view upperCallsign) const;
    Member member(int index) const;
    int size() const { return int(m_members.size()); }

private:
    MemberRoster() = default;
    // Members must come in ascending number.
    void add(qint64 zelmar, std::string_view callsign, std::string_view name, std::string_view status);
    void buildIndex();
    std::string_view key(int index) const;

    struct Stored
    {
        qint64 zelmar;
        std::uint32_t key, name, status; // offsets into m_text
        std::uint16_t keyLength, nameLength, statusLength;
    };
    std::vector<Stored> m_members;
    std::string m_text;
    // A callsign of up to kInline bytes sits in its slot, so a lookup reads
    // one cache line; a longer one is compared in m_text.
    static constexpr std::size_t kInline = 11;
    struct Slot
    {
        std::int32_t member = 0; // member index + 1, 0 when free
        std::uint8_t length = 0;
        char key[kInline] = {};
    };
    bool matches(const Slot &slot, std::string_view key) const;
    std::vector<Slot> m_slots;
};
