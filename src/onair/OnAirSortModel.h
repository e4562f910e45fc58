#pragma once

#include <QSortFilterProxyModel>

class OnAirModel;

// The order the table shows the members heard in: by the column the user
// clicked, on the values themselves (a time across midnight, a number, a
// band by its frequency, a worked state rarest first), and newest heard
// first among equals. Kept in order as rows arrive and repeats update them.
// With "needed only" the rows of members not needed are left out.
class OnAirSortModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit OnAirSortModel(OnAirModel *source, QObject *parent = nullptr);

    OnAirModel *members() const { return m_members; }

    void setNeededOnly(bool on);
    bool neededOnly() const { return m_neededOnly; }
    // The worked states or the states needed changed: rows are let in or out.
    void statesChanged();

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    OnAirModel *m_members;
    bool m_neededOnly = false;
};
