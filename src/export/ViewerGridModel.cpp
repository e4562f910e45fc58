#include "export/ViewerGridModel.h"

#include <algorithm>

ViewerGridModel::ViewerGridModel(QObject *parent) : QAbstractTableModel(parent), m_rows(kInitialRows) {}

int ViewerGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ViewerGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant ViewerGridModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return cell(index.column(), index.row());
}

Qt::ItemFlags ViewerGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void ViewerGridModel::setRowCount(int rows)
{
    rows = std::max(rows, 1);
    const int old = int(m_rows.size());
    if (rows > old) {
        beginInsertRows(QModelIndex(), old, rows - 1);
        m_rows.resize(size_t(rows));
        endInsertRows();
    } else if (rows < old) {
        beginRemoveRows(QModelIndex(), rows, old - 1);
        m_rows.resize(size_t(rows));
        m_dirtyFirst = std::min(m_dirtyFirst, rows - 1);
        m_dirtyLast = std::min(m_dirtyLast, rows - 1);
        endRemoveRows();
    }
}

QString ViewerGridModel::cell(int column, int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return {};
    const Row &r = m_rows[size_t(row)];
    if (column == 0)
        return r.hasNumber ? QString::number(r.number) : QString();
    if (column == 1)
        return r.record;
    return {};
}

void ViewerGridModel::setNumber(int row, qint64 number)
{
    Row &r = m_rows.at(size_t(row));
    r.number = number;
    r.hasNumber = true;
    touch(row);
}

void ViewerGridModel::setRecord(int row, const QString &text)
{
    m_rows.at(size_t(row)).record = text;
    touch(row);
}

void ViewerGridModel::touch(int row)
{
    if (m_dirtyFirst < 0) {
        m_dirtyFirst = m_dirtyLast = row;
        return;
    }
    m_dirtyFirst = std::min(m_dirtyFirst, row);
    m_dirtyLast = std::max(m_dirtyLast, row);
}

void ViewerGridModel::refresh()
{
    if (m_dirtyFirst < 0 || m_dirtyLast < m_dirtyFirst) {
        m_dirtyFirst = m_dirtyLast = -1;
        return;
    }
    const QModelIndex topLeft = index(m_dirtyFirst, 0);
    const QModelIndex bottomRight = index(m_dirtyLast, 1);
    m_dirtyFirst = m_dirtyLast = -1;
    emit dataChanged(topLeft, bottomRight, {Qt::DisplayRole});
}
