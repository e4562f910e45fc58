#include "onair/HitFilter.h"

#include <cstdlib>

bool HitFilter::isRepeat(qint64 zelmar, const QString &band, const QString &mode, qint64 utcMs)
{
    if (m_repeatMs <= 0)
        return false;
    if (utcMs > m_newestMs)
        m_newestMs = utcMs;
    const QString key = QString::number(zelmar) + u' ' + band + u' ' + mode.toUpper();
    const auto it = m_shown.find(key);
    const bool added = it == m_shown.end();
    // Replayed spots may come a little out of order: a hit up to the repeat
    // time before the shown one is a repeat as well.
    if (!added && std::llabs(utcMs - *it) < m_repeatMs)
        return true;
    m_shown.insert(key, utcMs);
    if (added && m_shown.size() > 8192)
        prune(m_newestMs);
    return false;
}

void HitFilter::prune(qint64 nowMs)
{
    m_shown.removeIf([&](const QHash<QString, qint64>::iterator &it) { return nowMs - *it >= m_repeatMs; });
}
