#pragma once

#include <QAbstractListModel>
#include <QString>

#include <vector>

// The pick list of several matches: item texts "name,callsign,zelmar", each
// remembering its member's number. Filled in one step, however many rows.
class PickListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    struct Item
    {
        QString text;
        QString zelmar;
    };

    using QAbstractListModel::QAbstractListModel;

    void setItems(std::vector<Item> items);
    void clear() { setItems({}); }
    const Item &item(int row) const { return m_items.at(size_t(row)); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    std::vector<Item> m_items;
};
