#pragma once

#include <QString>

#include <list>
#include <unordered_map>

// Shows the same member on the same band and mode once per repeat time:
// a later hit within that time is a repeat. It remembers at most maxKeys
// member, band and mode triples, the least recently shown going first, and
// each hit costs the same however many it remembers.
class HitFilter
{
public:
    static constexpr std::size_t kMaxKeys = 65536;

    // 0 shows every hit.
    explicit HitFilter(qint64 repeatMs = 10 * 60 * 1000, std::size_t maxKeys = kMaxKeys)
        : m_repeatMs(repeatMs), m_maxKeys(maxKeys ? maxKeys : 1)
    {
    }

    void setRepeatMs(qint64 repeatMs) { m_repeatMs = repeatMs; }
    qint64 repeatMs() const { return m_repeatMs; }
    // True when this hit repeats one shown less than the repeat time before;
    // otherwise it is shown and starts a new repeat time. Modes are told
    // apart by OnAirMode, bands by their names.
    bool isRepeat(qint64 zelmar, const QString &band, const QString &mode, qint64 utcMs);
    void clear();
    qsizetype size() const { return qsizetype(m_shown.size()); }

private:
    struct Key
    {
        qint64 zelmar;
        int band, mode;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash
    {
        std::size_t operator()(const Key &k) const noexcept;
    };
    struct Shown
    {
        Key key;
        qint64 utcMs;
    };

    qint64 m_repeatMs;
    std::size_t m_maxKeys;
    std::list<Shown> m_order; // least recently shown first
    std::unordered_map<Key, std::list<Shown>::iterator, KeyHash> m_shown;
    qint64 m_newestMs = 0;
};

// The mode as the window and the repeat rule know it: one of the modes of
// the radio world in upper case ("FT8", "CW", ...), "other" for any other
// text, empty for none. A sender cannot make up modes without end.
QString OnAirMode(QStringView text);
