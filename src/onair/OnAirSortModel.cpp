#include "onair/OnAirSortModel.h"

#include "onair/OnAirModel.h"

#include <limits>
#include <optional>

namespace {

// A band by its wavelength in centimetres, longest first as bands are
// usually listed; an unknown band after every known one.
double bandRank(const QString &band)
{
    bool ok = false;
    if (band.endsWith(QLatin1String("cm"))) {
        const double cm = band.chopped(2).toDouble(&ok);
        if (ok)
            return -cm;
    } else if (band.endsWith(u'm')) {
        const double m = band.chopped(1).toDouble(&ok);
        if (ok)
            return -m * 100;
    }
    return std::numeric_limits<double>::max();
}

// A worked state rarest first; none (no log, a silent key) after every state.
int stateRank(const OnAirModel &members, int row)
{
    if (members.hit(row).silentKey())
        return 5;
    const std::optional<WorkedState> state = members.state(row);
    return state ? int(*state) : 4;
}

template<typename T>
int compare(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

OnAirSortModel::OnAirSortModel(OnAirModel *source, QObject *parent)
    : QSortFilterProxyModel(parent), m_members(source)
{
    setSourceModel(source);
    setDynamicSortFilter(true);
    sort(OnAirModel::Time, Qt::DescendingOrder);
}

bool OnAirSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const OnAirHit &a = m_members->hit(left.row());
    const OnAirHit &b = m_members->hit(right.row());
    int order = 0;
    switch (OnAirModel::Column(left.column())) {
    case OnAirModel::Time:
        order = compare(a.utcMs, b.utcMs);
        break;
    case OnAirModel::Callsign:
        order = QString::compare(a.call, b.call);
        break;
    case OnAirModel::Member:
        order = compare(a.zelmar, b.zelmar);
        break;
    case OnAirModel::Name:
        order = QString::localeAwareCompare(a.name, b.name);
        break;
    case OnAirModel::Needed:
        order = compare(stateRank(*m_members, left.row()), stateRank(*m_members, right.row()));
        break;
    case OnAirModel::Band:
        order = compare(bandRank(a.band), bandRank(b.band));
        break;
    case OnAirModel::Mode:
        order = QString::compare(a.mode, b.mode, Qt::CaseInsensitive);
        break;
    case OnAirModel::Frequency:
        order = compare(a.khz, b.khz);
        break;
    case OnAirModel::Snr:
        // A hit without a report below every report.
        order = a.hasSnr != b.hasSnr ? (a.hasSnr ? 1 : -1) : compare(a.snr, b.snr);
        break;
    case OnAirModel::Source:
        order = QString::compare(a.source, b.source, Qt::CaseInsensitive);
        break;
    case OnAirModel::Count:
        order = compare(m_members->count(left.row()), m_members->count(right.row()));
        break;
    case OnAirModel::ColumnCount:
        break;
    }
    if (order != 0)
        return order < 0;
    // Equal values: the one heard last counts as the greater, so that it
    // leads in the newest-first order.
    return m_members->heardOrder(left.row()) < m_members->heardOrder(right.row());
}

void OnAirSortModel::setNeededOnly(bool on)
{
    if (on == m_neededOnly)
        return;
    m_neededOnly = on;
    invalidateRowsFilter();
}

void OnAirSortModel::statesChanged()
{
    if (m_neededOnly)
        invalidateRowsFilter();
}

bool OnAirSortModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    return !m_neededOnly || m_members->needed(sourceRow);
}
