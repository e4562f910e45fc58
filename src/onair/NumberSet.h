#pragma once

#include <QtGlobal>

#include <cstddef>
#include <limits>
#include <vector>

// A set of member numbers in one flat table: a look-up reads a cache line
// or two, where a set of nodes divides and chases pointers for every hit.
class NumberSet
{
public:
    bool contains(qint64 number) const;
    void insert(qint64 number);
    std::size_t size() const { return m_size; }

private:
    std::size_t slotOf(qint64 number) const;
    void grow();

    // One number stands for a free slot; it is kept apart when it is a member's.
    static constexpr qint64 kFree = std::numeric_limits<qint64>::min();
    std::vector<qint64> m_slots;
    std::size_t m_size = 0;
    unsigned m_shift = 64;
    bool m_hasFree = false;
};
