#pragma once

#include <QHash>
#include <QString>

// Shows the same member on the same band and mode once per repeat time:
// a later hit within that time is a repeat. What it keeps is bounded by
// the members, bands and modes, not by the number of hits.
class HitFilter
{
public:
    // 0 shows every hit.
    explicit HitFilter(qint64 repeatMs = 10 * 60 * 1000) : m_repeatMs(repeatMs) { }

    void setRepeatMs(qint64 repeatMs) { m_repeatMs = repeatMs; }
    qint64 repeatMs() const { return m_repeatMs; }
    // True when this hit repeats one shown less than the repeat time before;
    // otherwise it is shown and starts a new repeat time.
    bool isRepeat(qint64 zelmar, const QString &band, const QString &mode, qint64 utcMs);
    void clear() { m_shown.clear(); }
    qsizetype size() const { return m_shown.size(); }

private:
    void prune(qint64 nowMs);

    qint64 m_repeatMs;
    QHash<QString, qint64> m_shown; // "zelmar band mode" -> when shown
    qint64 m_newestMs = 0;
};
