/*
 * Keeps a set of 64-bit numbers in one table whose size is a power of two, starting at the slot
 * chosen by the top bits of a multiplicative hash and stepping to the next slot until the number
 * or a free slot is found. The lowest qint64 marks free slots, so that value is held in a flag
 * instead. grow doubles the table before any insert would make it more than half full.
 */
#include "onair/NumberSet.h"

#include <algorithm>

// m_shift is 64 minus the table's bit count: with 64 slots it is 58, so the top six bits give a
// slot from 0 to 63.
std::size_t NumberSet::slotOf(qint64 number) const
{
    // Fibonacci hashing: numbers in a run spread over the whole table.
    return std::size_t((quint64(number) * 0x9E3779B97F4A7C15ull) >> m_shift);
}

bool NumberSet::contains(qint64 number) const
{
    if (number == kFree)
        return m_hasFree;
    if (m_slots.empty())
        return false;
    const std::size_t mask = m_slots.size() - 1;
    // The loop always ends, because inserts keep at least half the slots free.
    for (std::size_t slot = slotOf(number);; slot = (slot + 1) & mask) {
        if (m_slots[slot] == number)
            return true;
        if (m_slots[slot] == kFree)
            return false;
    }
}

void NumberSet::insert(qint64 number)
{
    if (number == kFree) {
        m_size += m_hasFree ? 0 : 1;
        m_hasFree = true;
        return;
    }
    // At most half full, so a miss ends soon.
    if (2 * (m_size + 1) > m_slots.size())
        grow();
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = slotOf(number);; slot = (slot + 1) & mask) {
        if (m_slots[slot] == number)
            return;
        if (m_slots[slot] == kFree) {
            m_slots[slot] = number;
            ++m_size;
            return;
        }
    }
}

void NumberSet::grow()
{
    std::vector<qint64> old(std::max<std::size_t>(64, m_slots.size() * 2), kFree);
    old.swap(m_slots);
    --m_shift;
    // On the first growth the table is empty, so the shift starts at 58 for 64 slots; each later
    // doubling lowers it by one.
    if (old.empty())
        m_shift = 64 - 6;
    const std::size_t mask = m_slots.size() - 1;
    for (const qint64 number : old) {
        if (number == kFree)
            continue;
        std::size_t slot = slotOf(number);
        while (m_slots[slot] != kFree)
            slot = (slot + 1) & mask;
        m_slots[slot] = number;
    }
}
