#pragma once

#include <QtGlobal>

#include <algorithm>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class DbConnection;

// The roster as the log check needs it: every member, found by callsign in
// upper case. Texts are kept as the database's UTF-8 in a few large blocks
// and the index is one open-addressed table of 4-byte slots: a million
// members fit in about 45 MB.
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
    // Many look-ups at once: with each hash known ahead and its slot asked
    // for (prefetch), the memory reads of a batch overlap instead of
    // following one another. find(key, hashOf(key)) is find(key).
    static std::size_t hashOf(std::string_view upperCallsign);
    void prefetch(std::size_t hash) const
    {
#if defined(__GNUC__)
        if (m_slotCount)
            __builtin_prefetch(&m_slots[hash & (m_slotCount - 1)]);
#else
        static_cast<void>(hash);
#endif
    }
    int find(std::string_view upperCallsign, std::size_t hash) const;
    // The same in steps, for batches whose members are mostly found: the
    // member whose slot bits match, or -1, without reading a record; then
    // its record asked for; then whether it is the one.
    // find(key, hash) is candidate(key, hash) when that passes isKey,
    // -1 when it is -1.
    int candidate(std::string_view upperCallsign, std::size_t hash) const;
    void prefetchRecord(int index) const;
    bool isKey(int index, std::string_view upperCallsign) const { return key(index) == upperCallsign; }
    Member member(int index) const;
    int size() const { return int(m_zelmar.size); }

private:
    MemberRoster() = default;
    // Members must come in ascending number.
    void add(qint64 zelmar, std::string_view callsign, std::string_view name, std::string_view status);
    void buildIndex();
    std::string_view key(int index) const;
    char *room(std::size_t bytes);
    // Walks the slots of a hash: the first member whose slot bits match and
    // that `accept` takes, or -1.
    template <typename Accept>
    int probe(std::size_t hash, Accept accept) const;

    // Numbers apart for the search by number; each member's texts as one
    // record (callsign, name, status, each after its length) in blocks
    // that never move, so a million members load without a copy.
    struct LargeFree
    {
        void operator()(void *p) const;
    };
    static void *allocateLarge(std::size_t bytes);
    // A growing array of plain values in large pages.
    template <typename T>
    struct LargeArray
    {
        std::unique_ptr<T[], LargeFree> data;
        std::size_t size = 0, capacity = 0;
        void reserve(std::size_t n)
        {
            if (n <= capacity)
                return;
            std::unique_ptr<T[], LargeFree> more(static_cast<T *>(allocateLarge(n * sizeof(T))));
            std::copy(data.get(), data.get() + size, more.get());
            data = std::move(more);
            capacity = n;
        }
        void push_back(T value)
        {
            if (size == capacity)
                reserve(std::max<std::size_t>(1024, capacity * 2));
            data[size++] = value;
        }
        T operator[](std::size_t i) const { return data[i]; }
    };
    LargeArray<qint64> m_zelmar;
    LargeArray<std::uint32_t> m_record; // block << kBlockBits | offset
    static constexpr unsigned kBlockBits = 21;
    std::vector<std::unique_ptr<char[], LargeFree>> m_blocks;
    std::size_t m_used = std::size_t(1) << kBlockBits; // in the last block
    // The index: a member's index + 1 in the low bits, bits of its
    // callsign's hash above them, so a lookup that misses (most spots) reads
    // no record. 0 is a free slot.
    std::unique_ptr<std::uint32_t[], LargeFree> m_slots;
    std::size_t m_slotCount = 0;
    unsigned m_indexBits = 0;
};
