/*
 * Each fill becomes a Layer pushed onto m_layers, and the older layers are clipped to the rows the
 * new fill leaves uncovered, so that together the layers hold each cell's latest text at most
 * once. cell() reads the layers newest first. setRowCount and clearFrom clip the same layers to
 * the rows they keep, and any layer left with no numbers and no records is dropped. Views learn of
 * changes through row insertion and removal or through dataChanged over the rows a call touched.
 */
#include "export/ViewerGridModel.h"

#include "export/ExportReader.h"
#include "export/ExportRecords.h"

#include <algorithm>

namespace {

constexpr int kLength = ExportFile::kRecordLength;

} // namespace

ViewerGridModel::ViewerGridModel(QObject *parent) : QAbstractTableModel(parent) {}

int ViewerGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int ViewerGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant ViewerGridModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    // cell takes the column first and the row second, the reverse of the index's order.
    return cell(index.column(), index.row());
}

Qt::ItemFlags ViewerGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// Narrows a layer to what lies outside the rows a newer fill covers and
// inside the grid; drops the records it no longer shows.
void ViewerGridModel::clip(Layer &layer, int numberFrom, int recordFrom, int rows)
{
    // A newer fill always covers rows from 0 down, so clipping only raises a layer's start and
    // lowers its end. For example, with a layer numbered in rows [0, 10), a newer fill of 4
    // numbers and 20 rows, the layer keeps rows [4, 10). numberFrom may end above numberTo, and
    // both cell() and the emptiness test treat that range as empty.
    layer.numberFrom = std::max(layer.numberFrom, numberFrom);
    layer.numberTo = std::min(layer.numberTo, rows);
    const int from = std::max(layer.recordFrom, recordFrom);
    const int to = std::min(layer.recordTo, rows);
    if (to <= from) {
        layer.records.clear();
        layer.recordFrom = layer.recordTo = 0;
        return;
    }
    // The bytes are cut to match the narrowed range: records kept in rows [0, 10) and cut to [4,
    // 10) start at byte 4 * 6 = 24 and run for 6 * 6 = 36 bytes.
    if (from != layer.recordFrom || to != layer.recordTo) {
        layer.records = layer.records.mid(qsizetype(from - layer.recordFrom) * kLength,
                                          qsizetype(to - from) * kLength);
        layer.recordFrom = from;
        layer.recordTo = to;
    }
}

void ViewerGridModel::setRowCount(int rows)
{
    // A count of zero or less still leaves one row.
    rows = std::max(rows, 1);
    const int old = m_rows;
    if (rows > old) {
        beginInsertRows(QModelIndex(), old, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows < old) {
        beginRemoveRows(QModelIndex(), rows, old - 1);
        m_rows = rows;
        // Rows cut away come back empty.
        for (Layer &layer : m_layers)
            clip(layer, 0, 0, rows);
        // A layer is gone once neither its numbers nor its records cover any row.
        std::erase_if(m_layers, [](const Layer &l) { return l.numberTo <= l.numberFrom && l.recordTo <= l.recordFrom; });
        endRemoveRows();
    }
}

QString ViewerGridModel::cell(int column, int row) const
{
    if (row < 0 || row >= m_rows || column < 0 || column > 1)
        return {};
    // Searching per column means a row's number may come from a newer layer and its record from an
    // older one.
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it) {
        if (column == 0 && row >= it->numberFrom && row < it->numberTo)
            return QString::number(it->first + row);
        if (column == 1 && row >= it->recordFrom && row < it->recordTo) {
            return ExportReader::decode(
                QByteArrayView(it->records).sliced(qsizetype(row - it->recordFrom) * kLength, kLength));
        }
    }
    return {};
}

void ViewerGridModel::fill(qint64 first, int numbered, const QByteArray &records)
{
    Layer layer;
    layer.first = first;
    // A negative count numbers no rows, and rows past the grid's end are cut off here.
    layer.numberTo = std::clamp(numbered, 0, m_rows);
    // Integer division ignores a trailing piece shorter than six bytes.
    layer.recordTo = int(std::min<qsizetype>(records.size() / kLength, m_rows));
    layer.records = records.left(qsizetype(layer.recordTo) * kLength);
    for (Layer &older : m_layers)
        clip(older, layer.numberTo, layer.recordTo, m_rows);
    std::erase_if(m_layers, [](const Layer &l) { return l.numberTo <= l.numberFrom && l.recordTo <= l.recordFrom; });
    // Both ranges start at row 0, so the longer of the two bounds every row this fill changed.
    const int changed = std::max(layer.numberTo, layer.recordTo);
    // A fill that sets nothing adds no layer, but it may still have emptied older layers above.
    if (layer.numberTo > 0 || layer.recordTo > 0)
        m_layers.push_back(std::move(layer));
    if (changed > 0)
        emit dataChanged(index(0, 0), index(changed - 1, 1), {Qt::DisplayRole});
}

void ViewerGridModel::clearFrom(int row)
{
    row = std::max(row, 0);
    // At or past the last row there is nothing to empty.
    if (row >= m_rows)
        return;
    for (Layer &layer : m_layers)
        clip(layer, 0, 0, row);
    std::erase_if(m_layers, [](const Layer &l) { return l.numberTo <= l.numberFrom && l.recordTo <= l.recordFrom; });
    emit dataChanged(index(row, 0), index(m_rows - 1, 1), {Qt::DisplayRole});
}
