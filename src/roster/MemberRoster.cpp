/*
 * Builds a read-only, shared roster of members, from the database or from a given list. Each
 * member's callsign, name and status are packed, with their lengths, into large aligned blocks.
 * m_record holds each member's block and offset packed into 32 bits, and m_zelmar holds the member
 * numbers in the same order. After every add, buildIndex fills an open-addressing table of 32-bit
 * slots keyed by the upper-case callsign; find, candidate and probe search that table.
 */
#include "roster/MemberRoster.h"

#include "roster/DisplayName.h"
#include "platform/Ascii.h"
#include "storage/Database.h"
#include "storage/Statements.h"

#include <sqlite3.h>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

#include <algorithm>
#include <bit>
#include <charconv>
#include <functional>
#include <new>

namespace {

// A NULL column gives an empty view rather than a null pointer. The view is valid only until the
// statement steps again.
std::string_view columnUtf8(sqlite3_stmt *stmt, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(stmt, column))) : std::string_view();
}

// Caps each text at 65535 bytes, the most the two-byte length in putLength can hold.
std::size_t clampLength(std::size_t length)
{
    return std::min<std::size_t>(length, 0xFFFF);
}

// A length of 0..254 in one byte, a longer one as 255 and two bytes.
char *putLength(char *out, std::size_t length)
{
    // For example, 300 is written as FF 2C 01: the marker, then the low byte, then the high byte.
    if (length < 0xFF) {
        *out++ = char(length);
        return out;
    }
    *out++ = char(0xFF);
    *out++ = char(length & 0xFF);
    *out++ = char(length >> 8);
    return out;
}

// Reads one text written by putLength and moves in past it. The returned view points into the
// block.
std::string_view takeText(const char *&in)
{
    std::size_t length = std::uint8_t(*in++);
    if (length == 0xFF) {
        length = std::size_t(std::uint8_t(in[0])) | std::size_t(std::uint8_t(in[1])) << 8;
        in += 2;
    }
    const std::string_view text(in, length);
    in += length;
    return text;
}

// Large blocks start on a boundary of the system's large pages and, where
// the system has them on request, ask for them: a million members then
// cost a few dozen page faults instead of ten thousand.
constexpr std::size_t kLargeAlign = std::size_t(1) << 21;

} // namespace

// Every lookup must use this same hash on the upper-case key, so that it reaches the slot where
// buildIndex stored the member.
std::size_t MemberRoster::hashOf(std::string_view upperCallsign)
{
    return std::hash<std::string_view>()(upperCallsign);
}

// Must be released through LargeFree, which passes the same alignment to the matching operator
// delete.
void *MemberRoster::allocateLarge(std::size_t bytes)
{
    void *p = ::operator new(bytes, std::align_val_t(kLargeAlign));
#ifdef Q_OS_LINUX
    ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

namespace {

// Of a 32-bit slot, what the index does not take holds hash bits.
std::uint32_t tagOf(std::size_t hash, unsigned indexBits)
{
    // With 32 or more index bits, no bits are left for a tag, so the tag is 0.
    if (indexBits >= 32)
        return 0;
    // For example, with indexBits 10 the top 22 bits of the 64-bit hash are shifted up above the
    // 10 index bits. A slot then compares keys only when these tag bits agree.
    return std::uint32_t(std::uint64_t(hash) >> (64 - (32 - indexBits))) << indexBits;
}

} // namespace

// The columns are read as 0 number, 1 callsign, 2 name and 3 status. The scan cache lives for this
// whole call.
std::shared_ptr<const MemberRoster> MemberRoster::load(DbConnection &connection)
{
    // The roster streams through once: a small page cache, not the
    // connection's large one, which would hold a copy of the whole file.
    const DbScanCache cache(connection);
    std::shared_ptr<MemberRoster> roster(new MemberRoster);
    {
        // The count only sizes the reservations. A negative count is treated as zero, and a failed
        // count simply reserves nothing.
        DbStatement count(connection, QString::fromLatin1(Statements::kCountMembers));
        if (count.step()) {
            const auto n = std::size_t(std::max<qint64>(sqlite3_column_int64(count.handle(), 0), 0));
            roster->m_zelmar.reserve(n);
            roster->m_record.reserve(n);
        }
    }
    DbStatement statement(connection, QString::fromLatin1(Statements::kRosterMembers));
    sqlite3_stmt *stmt = statement.handle();
    std::string name;
    char digits[24];
    while (statement.step()) {
        DisplayNameUtf8(columnUtf8(stmt, 2), name);
        // The status is an integer column: written out here, not by the
        // engine's conversion of every value to text.
        std::string_view status;
        if (sqlite3_column_type(stmt, 3) == SQLITE_INTEGER) {
            // 24 bytes hold any int64 in decimal: at most 19 digits and a sign.
            const auto written = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(stmt, 3));
            status = std::string_view(digits, std::size_t(written.ptr - digits));
        } else {
            status = columnUtf8(stmt, 3);
        }
        roster->add(sqlite3_column_int64(stmt, 0), columnUtf8(stmt, 1), name, status);
    }
    roster->buildIndex();
    return roster;
}

// The stable sort by number puts the lower number first among equal callsigns, so the duplicate
// rule in buildIndex keeps it.
std::shared_ptr<const MemberRoster> MemberRoster::fromMembers(std::vector<Entry> members)
{
    std::stable_sort(members.begin(), members.end(), [](const Entry &a, const Entry &b) { return a.zelmar < b.zelmar; });
    std::shared_ptr<MemberRoster> roster(new MemberRoster);
    roster->m_zelmar.reserve(members.size());
    roster->m_record.reserve(members.size());
    for (const Entry &m : members)
        roster->add(m.zelmar, m.callsign, m.name, m.status);
    roster->buildIndex();
    return roster;
}

void MemberRoster::LargeFree::operator()(void *p) const
{
    ::operator delete(p, std::align_val_t(kLargeAlign));
}

// Records the start of the new record in m_record as block number shifted up by kBlockBits, joined
// with the offset. When the request does not fit in the remaining space, a fresh block is started
// and the rest of the old one is left unused.
char *MemberRoster::room(std::size_t bytes)
{
    constexpr std::size_t blockSize = std::size_t(1) << kBlockBits;
    if (blockSize - m_used < bytes) {
        m_blocks.emplace_back(static_cast<char *>(allocateLarge(blockSize)));
        m_used = 0;
    }
    m_record.push_back(std::uint32_t((m_blocks.size() - 1) << kBlockBits | m_used));
    char *at = m_blocks.back().get() + m_used;
    m_used += bytes;
    return at;
}

// Reserves the worst case: three lengths of up to 3 bytes each, hence 9, plus the texts. m_used is
// then reset to the bytes actually written. Blanks, meaning any byte up to the space character,
// are trimmed from the callsign only, and only the callsign is upper-cased.
void MemberRoster::add(qint64 zelmar, std::string_view callsign, std::string_view name, std::string_view status)
{
    const auto blank = [](char c) { return std::uint8_t(c) <= ' '; };
    while (!callsign.empty() && blank(callsign.front()))
        callsign.remove_prefix(1);
    while (!callsign.empty() && blank(callsign.back()))
        callsign.remove_suffix(1);
    callsign = callsign.substr(0, clampLength(callsign.size()));
    name = name.substr(0, clampLength(name.size()));
    status = status.substr(0, clampLength(status.size()));
    char *out = room(9 + callsign.size() + name.size() + status.size());
    out = putLength(out, callsign.size());
    for (const char c : callsign)
        *out++ = AsciiUpper(c);
    out = putLength(out, name.size());
    out = std::copy(name.begin(), name.end(), out);
    out = putLength(out, status.size());
    std::copy(status.begin(), status.end(), out);
    // The status bytes were copied without moving out, so their length is added here to find the
    // record's end.
    m_used = std::size_t(out + status.size() - m_blocks.back().get());
    m_zelmar.push_back(zelmar);
}

// The first text of each record is the upper-case callsign, which serves as the index key.
std::string_view MemberRoster::key(int index) const
{
    const std::uint32_t at = m_record[std::size_t(index)];
    const char *in = m_blocks[at >> kBlockBits].get() + (at & ((1u << kBlockBits) - 1));
    return takeText(in);
}

// The views point into the roster's blocks and stay valid as long as the roster does.
MemberRoster::Member MemberRoster::member(int index) const
{
    const std::uint32_t at = m_record[std::size_t(index)];
    const char *in = m_blocks[at >> kBlockBits].get() + (at & ((1u << kBlockBits) - 1));
    takeText(in);
    const std::string_view name = takeText(in);
    return {m_zelmar[std::size_t(index)], name, takeText(in)};
}

// Must run after the last add. Capacity is the smallest power of two, at least 16, that is no less
// than n + n/3, so at least a quarter of the slots stay empty and every probe reaches an empty
// slot. For example, 1000 members need 1333 slots, so capacity is 2048.
void MemberRoster::buildIndex()
{
    const std::size_t n = m_zelmar.size;
    std::size_t capacity = 16;
    while (capacity < n + n / 3)
        capacity *= 2;
    // Each slot stores member index + 1, which is at most n and so fits in bit_width(n) bits. A
    // stored value of 0 is therefore never a member and marks an empty slot.
    m_indexBits = unsigned(std::bit_width(n));
    m_slots.reset(static_cast<std::uint32_t *>(allocateLarge(capacity * sizeof(std::uint32_t))));
    std::fill_n(m_slots.get(), capacity, 0u);
    m_slotCount = capacity;
    const std::size_t mask = capacity - 1;
    const std::uint32_t indexMask = m_indexBits >= 32 ? ~0u : (1u << m_indexBits) - 1;
    // The slots are met in random order: each one's hash is known a few
    // members ahead and its cache line asked for, so the misses overlap.
    constexpr std::size_t kAhead = 16;
    // A ring of hashes computed kAhead members before their own turn.
    std::size_t hashes[kAhead];
    const auto ahead = [&](std::size_t i) {
        const std::size_t hash = hashOf(key(int(i)));
        hashes[i % kAhead] = hash;
#if defined(__GNUC__)
        __builtin_prefetch(&m_slots[hash & mask], 1);
#endif
    };
    for (std::size_t i = 0; i < std::min(n, kAhead); ++i)
        ahead(i);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t hash = hashes[i % kAhead];
        if (i + kAhead < n)
            ahead(i + kAhead);
        const std::string_view k = key(int(i));
        // Members whose callsign is empty are never indexed, and find turns away an empty key, so
        // they cannot be found.
        if (k.empty())
            continue;
        const std::uint32_t tag = tagOf(hash, m_indexBits);
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            std::uint32_t &s = m_slots[slot];
            if (s == 0) {
                s = tag | std::uint32_t(i + 1);
                break;
            }
            // A member whose callsign is already indexed is skipped, so the earlier member keeps
            // the slot.
            if ((s & ~indexMask) == tag && key(int((s & indexMask) - 1)) == k)
                break; // the lower number, added first, stays
        }
    }
}

// Callers must pass the callsign trimmed and in upper case, as add stored it.
int MemberRoster::find(std::string_view upperCallsign) const
{
    return find(upperCallsign, hashOf(upperCallsign));
}

template <typename Accept>
int MemberRoster::probe(std::size_t hash, Accept accept) const
{
    // Before buildIndex there are no slots, so every search reports -1.
    if (m_slotCount == 0)
        return -1;
    const std::size_t mask = m_slotCount - 1;
    const std::uint32_t indexMask = m_indexBits >= 32 ? ~0u : (1u << m_indexBits) - 1;
    const std::uint32_t tag = tagOf(hash, m_indexBits);
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t s = m_slots[slot];
        if (s == 0)
            return -1;
        // A matching tag only narrows the search; accept decides, and a rejected index lets the
        // probe go on to the next slot.
        if ((s & ~indexMask) == tag) {
            const int index = int((s & indexMask) - 1);
            if (accept(index))
                return index;
        }
    }
}

int MemberRoster::find(std::string_view upperCallsign, std::size_t hash) const
{
    if (upperCallsign.empty())
        return -1;
    return probe(hash, [&](int index) { return key(index) == upperCallsign; });
}

// Takes the first slot whose tag matches, without comparing callsigns, so the result may belong to
// a different callsign. The caller must confirm it, for example with key. The member's position
// and number are prefetched for that check.
int MemberRoster::candidate(std::string_view upperCallsign, std::size_t hash) const
{
    if (upperCallsign.empty())
        return -1;
    return probe(hash, [this](int index) {
#if defined(__GNUC__)
        __builtin_prefetch(&m_record.data[std::size_t(index)]);
        __builtin_prefetch(&m_zelmar.data[std::size_t(index)]);
#else
        static_cast<void>(index);
#endif
        return true;
    });
}

// Asks for the record's first bytes ahead of a later key or member call; without GCC-style
// builtins it does nothing.
void MemberRoster::prefetchRecord(int index) const
{
#if defined(__GNUC__)
    const std::uint32_t at = m_record[std::size_t(index)];
    __builtin_prefetch(m_blocks[at >> kBlockBits].get() + (at & ((1u << kBlockBits) - 1)));
#else
    static_cast<void>(index);
#endif
}
