/*
 * A flat list model: setItems replaces the whole vector inside one model reset, and data gives
 * each item's text for display and editing.
 */
#include "lookup/PickListModel.h"

void PickListModel::setItems(std::vector<Item> items)
{
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

int PickListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant PickListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_items.size()))
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_items[size_t(index.row())].text;
    return {};
}
