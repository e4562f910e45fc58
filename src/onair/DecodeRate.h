#pragma once

#include <QtGlobal>

#include <array>

// How many decodes came in the last 15 minutes: a count per minute in a ring,
// so the memory does not grow with the decodes.
class DecodeRate
{
public:
    void add(qint64 nowMs);
    int lastQuarterHour(qint64 nowMs) const;

private:
    static constexpr int kMinutes = 15;
    std::array<qint64, kMinutes> m_minute{}; // which minute each slot counts
    std::array<int, kMinutes> m_count{};
};
