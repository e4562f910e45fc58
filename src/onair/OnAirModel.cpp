/*
 * Holds the heard rows in a deque with the newest first. Each row gets a serial that grows as rows
 * are added, and a hash maps each member, band and mode key to the serial of its latest row.
 * addHits folds repeats into an existing row or adds new rows at the top, dropping the oldest rows
 * past kMaxRows, and rowOf turns a serial back into a row index. The worked log, needed states and
 * colours set from outside give the Needed column its text and colours.
 */
#include "onair/OnAirModel.h"

#include "onair/SpotLine.h"
#include "onair/WorkedLog.h"
#include "platform/ThemeManager.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>

OnAirModel::OnAirModel(QObject *parent) : QAbstractTableModel(parent)
{
}

int OnAirModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int OnAirModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString OnAirModel::key(const OnAirHit &hit)
{
    // For member 1234 heard on 20m in ft8 the key is "1234 20m FT8", so the mode's letter case
    // does not split rows.
    return QString::number(hit.zelmar) + u' ' + hit.band + u' ' + hit.mode.toUpper();
}

int OnAirModel::rowOf(quint64 serial) const
{
    // Rows are only added at the top, so a row's place follows from its serial.
    if (m_rows.empty())
        return -1;
    // The front row has the largest serial, and serials fall by one per row because rows leave
    // only from the back. With top 12 and three rows, serial 10 is row 2 and serial 9 is already
    // gone.
    const quint64 top = m_rows.front().serial;
    if (serial > top || top - serial >= m_rows.size())
        return -1;
    return int(top - serial);
}

bool OnAirModel::hasRowFor(const OnAirHit &hit) const
{
    const auto it = m_bySerial.constFind(key(hit));
    return it != m_bySerial.cend() && rowOf(*it) >= 0;
}

QList<OnAirHit> OnAirModel::addHits(const QList<OnAirHit> &hits)
{
    QList<OnAirHit> added;
    std::vector<Row> fresh;
    for (const OnAirHit &hit : hits) {
        const QString k = key(hit);
        if (hit.repeat) {
            // Its row may be among those of this batch, or already shown.
            bool found = false;
            // The batch is searched from its newest row back, and the first match takes the
            // repeat.
            for (auto row = fresh.rbegin(); row != fresh.rend() && !found; ++row) {
                if (key(row->hit) == k) {
                    row->hit.utcMs = std::max(row->hit.utcMs, hit.utcMs);
                    ++row->count;
                    row->heard = m_nextHeard++;
                    found = true;
                }
            }
            // Only a row still shown counts, so a repeat whose row was dropped makes a new row.
            if (const auto it = m_bySerial.constFind(k); !found && it != m_bySerial.cend()) {
                if (const int r = rowOf(*it); r >= 0) {
                    Row &row = m_rows[std::size_t(r)];
                    row.hit.utcMs = std::max(row.hit.utcMs, hit.utcMs);
                    ++row.count;
                    row.heard = m_nextHeard++;
                    // The span from Time to Count covers every column of the row.
                    emit dataChanged(index(r, Time), index(r, Count));
                    found = true;
                }
            }
            if (found)
                continue;
        }
        // Only hits that reach this line are returned as added. The serial is set when the row is
        // inserted.
        fresh.push_back({hit, 1, 0, m_nextHeard++});
        added << hit;
    }
    if (fresh.empty())
        return added;
    // Only the newest kMaxRows of the batch can stay.
    if (fresh.size() > std::size_t(kMaxRows))
        fresh.erase(fresh.begin(), fresh.end() - kMaxRows);
    // With 9990 rows shown and 20 new, overflow is 10, and rows 9980 to 9989 go from the back.
    const int overflow = int(m_rows.size() + fresh.size()) - kMaxRows;
    if (overflow > 0) {
        beginRemoveRows({}, int(m_rows.size()) - overflow, int(m_rows.size()) - 1);
        for (int i = 0; i < overflow; ++i) {
            const QString k = key(m_rows.back().hit);
            // A key's entry may already name a newer row, so it is removed only while it names the
            // row going out.
            if (m_bySerial.value(k) == m_rows.back().serial)
                m_bySerial.remove(k);
            m_rows.pop_back();
        }
        endRemoveRows();
    }
    beginInsertRows({}, 0, int(fresh.size()) - 1);
    // Pushing the batch in order to the front puts its last hit on top with the largest serial,
    // which keeps rowOf's run of serials. Each key's hash entry moves to its newest row.
    for (Row &row : fresh) {
        row.serial = m_nextSerial++;
        m_bySerial.insert(key(row.hit), row.serial);
        m_rows.push_front(std::move(row));
    }
    endInsertRows();
    return added;
}

void OnAirModel::setWorkedLog(const WorkedLog *log)
{
    m_worked = log;
    refreshStates();
}

void OnAirModel::setNeeded(const NeededStates &needed)
{
    m_needed = needed;
}

void OnAirModel::setStateColors(const WsjtxColor (&colors)[3][2])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            m_colors[i][j] = colors[i][j];
    refreshStates();
}

std::optional<WorkedState> OnAirModel::state(int row) const
{
    if (!m_worked || row < 0 || row >= int(m_rows.size()))
        return std::nullopt;
    const OnAirHit &h = m_rows[std::size_t(row)].hit;
    return m_worked->state(h.zelmar, h.band);
}

bool OnAirModel::needed(const OnAirHit &hit) const
{
    if (hit.silentKey())
        return false;
    const std::optional<WorkedState> s = m_worked ? m_worked->state(hit.zelmar, hit.band) : std::nullopt;
    // With no log, or no state for this member and band, the member counts as needed; otherwise
    // the needed states decide.
    return !s || m_needed.needed(*s, false);
}

bool OnAirModel::needed(int row) const
{
    return row >= 0 && row < int(m_rows.size()) && needed(m_rows[std::size_t(row)].hit);
}

void OnAirModel::refreshStates()
{
    // Only the Needed column's text and colours depend on the log and the colours.
    if (!m_rows.empty())
        emit dataChanged(index(0, Needed), index(int(m_rows.size()) - 1, Needed));
}

void OnAirModel::clear()
{
    beginResetModel();
    // The serial and heard counters are kept, so serials stay unique across clears.
    m_rows.clear();
    m_bySerial.clear();
    endResetModel();
}

QVariant OnAirModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    const OnAirHit &h = row.hit;
    // A silent key is marked as the main window marks one: bold red on the
    // theme's button face, in a red that reads on it.
    const bool mark = index.column() == Callsign && h.silentKey();
    switch (role) {
    case Qt::DisplayRole:
        switch (Column(index.column())) {
        case Time:
            return QDateTime::fromMSecsSinceEpoch(h.utcMs, Qt::UTC).toString(QStringLiteral("HH:mm:ss"));
        case Callsign:
            return h.call;
        case Member:
            return QString::number(h.zelmar);
        case Name:
            return h.name;
        case Needed: {
            const std::optional<WorkedState> s = h.silentKey() ? std::nullopt : state(index.row());
            return s ? WorkedStateText(*s) : QString();
        }
        case Band:
            return h.band;
        case Mode:
            return h.mode;
        case Frequency:
            return QString::fromStdString(FormatKhz(h.khz));
        case Snr:
            return h.hasSnr ? QString::number(h.snr) : QString();
        case Source:
            return h.source;
        case Count:
            return row.count;
        case ColumnCount:
            break;
        }
        return {};
    case Qt::ToolTipRole:
        if (mark)
            return QStringLiteral("Silent Key");
        if (index.column() == Time)
            return QDateTime::fromMSecsSinceEpoch(h.utcMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
        return {};
    case Qt::AccessibleDescriptionRole:
        return mark ? QStringLiteral("Silent Key") : QVariant();
    case Qt::ForegroundRole:
    case Qt::BackgroundRole: {
        if (mark) {
            const QColor button = QGuiApplication::palette().color(QPalette::Button);
            return QBrush(role == Qt::ForegroundRole ? ThemeManager::SilentKeyRed(button) : button);
        }
        // The Needed cell in the colours the decoding program shows the member in.
        const std::optional<WorkedState> s =
            index.column() == Needed && !h.silentKey() ? state(index.row()) : std::nullopt;
        if (!s)
            return {};
        // New members take the first colour pair, worked members the third, and every other state
        // the second. In each pair the first colour is the background and the second the
        // foreground.
        const int pair = *s == WorkedState::NewMember ? 0 : *s == WorkedState::Worked ? 2 : 1;
        const WsjtxColor &c = m_colors[pair][role == Qt::ForegroundRole ? 1 : 0];
        if (!c.valid)
            return {};
        // The channels are shifted down by 8 bits, so 0xFF00 gives 255.
        return QBrush(QColor(c.red >> 8, c.green >> 8, c.blue >> 8));
    }
    case Qt::FontRole:
        if (mark) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == Member || index.column() == Frequency || index.column() == Snr || index.column() == Count)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant OnAirModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The first click on a header shows the newest, strongest or most heard first.
    if (orientation == Qt::Horizontal && role == Qt::InitialSortOrderRole)
        return int(section == Time || section == Snr || section == Count ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const kTitles[] = {"Time (UTC)", "Callsign", "Member", "Name", "Needed", "Band",
                                          "Mode", "kHz", "SNR", "Source", "Count"};
    // The titles follow the order of the Column enum.
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(kTitles[section]) : QVariant();
}
