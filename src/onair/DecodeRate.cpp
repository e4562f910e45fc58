/*
 * Minute m counts in slot m mod 15. add restarts a slot that still holds an older minute, and
 * lastQuarterHour sums the slots whose minute is among the last 15.
 */
#include "onair/DecodeRate.h"

void DecodeRate::add(qint64 nowMs)
{
    const qint64 minute = nowMs / 60000;
    const auto slot = std::size_t(minute % kMinutes);
    if (m_minute[slot] != minute) {
        m_minute[slot] = minute;
        m_count[slot] = 0;
    }
    ++m_count[slot];
}

int DecodeRate::lastQuarterHour(qint64 nowMs) const
{
    const qint64 minute = nowMs / 60000;
    int total = 0;
    for (std::size_t i = 0; i < m_minute.size(); ++i)
        if (minute - m_minute[i] < kMinutes && m_minute[i] <= minute)
            total += m_count[i];
    return total;
}
