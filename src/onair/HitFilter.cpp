#include "onair/HitFilter.h"

#include "onair/SpotLine.h"

#include <cstdlib>

namespace {

// Bands by their place in the band plan, modes by theirs: a few dozen of each.
int bandIndex(const QString &band)
{
    if (band.isEmpty())
        return 0;
    const QByteArray latin = band.toLatin1();
    const int index = BandIndex(std::string_view(latin.constData(), std::size_t(latin.size())));
    return index < 0 ? 1 : index + 2;
}

int modeIndex(const QString &mode)
{
    if (mode.isEmpty())
        return 0;
    const QByteArray latin = mode.toLatin1();
    const int index = KnownModeIndex(std::string_view(latin.constData(), std::size_t(latin.size())));
    return index < 0 ? 1 : index + 2;
}

} // namespace

std::size_t HitFilter::KeyHash::operator()(const Key &k) const noexcept
{
    const auto mixed = quint64(k.zelmar) * 0x9E3779B97F4A7C15ull ^ (quint64(k.band) << 8 | quint64(k.mode));
    return std::size_t(mixed ^ (mixed >> 29));
}

bool HitFilter::isRepeat(qint64 zelmar, const QString &band, const QString &mode, qint64 utcMs)
{
    if (m_repeatMs <= 0)
        return false;
    if (utcMs > m_newestMs)
        m_newestMs = utcMs;
    const Key key{zelmar, bandIndex(band), modeIndex(mode)};
    const auto it = m_shown.find(key);
    if (it != m_shown.end()) {
        // Replayed spots may come a little out of order: a hit up to the
        // repeat time before the shown one is a repeat as well.
        if (std::llabs(utcMs - it->second->utcMs) < m_repeatMs)
            return true;
        it->second->utcMs = utcMs;
        m_order.splice(m_order.end(), m_order, it->second);
        return false;
    }
    // What has passed its repeat time at the front goes, and the least
    // recently shown beyond the bound.
    while (!m_order.empty()
           && (m_shown.size() >= m_maxKeys || m_newestMs - m_order.front().utcMs >= m_repeatMs)) {
        m_shown.erase(m_order.front().key);
        m_order.pop_front();
    }
    m_order.push_back({key, utcMs});
    m_shown.emplace(key, std::prev(m_order.end()));
    return false;
}

void HitFilter::clear()
{
    m_shown.clear();
    m_order.clear();
    m_newestMs = 0;
}

QString OnAirMode(QStringView text)
{
    if (text.isEmpty())
        return {};
    const QByteArray latin = text.trimmed().toLatin1();
    const int index = KnownModeIndex(std::string_view(latin.constData(), std::size_t(latin.size())));
    return index < 0 ? QStringLiteral("other") : QString::fromLatin1(KnownModeName(index));
}
