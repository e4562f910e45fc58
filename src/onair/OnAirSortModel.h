#pragma once

#include <QSortFilterProxyModel>

class OnAirModel;

// The order the table shows the members heard in: by the column the user
// clicked, on the values themselves (a time across midnight, a number, a
// band by its frequency), and newest heard first among equals. Kept in
// order as rows arrive and repeats update them.
class OnAirSortModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit OnAirSortModel(OnAirModel *source, QObject *parent = nullptr);

    OnAirModel *members() const { return m_members; }

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    OnAirModel *m_members;
};
