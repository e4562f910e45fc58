#pragma once

#include "onair/OnAirHit.h"

#include <QAbstractTableModel>
#include <QHash>

#include <deque>

// The members heard, newest first: one row per member, band and mode in
// each repeat time; a repeat updates its row's time and count, and makes it
// the row heard last (OnAirSortModel shows it on top). At most kMaxRows
// rows are kept, the oldest going first.
class OnAirModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Time, Callsign, Member, Name, Band, Mode, Frequency, Snr, Source, Count, ColumnCount };
    static constexpr int kMaxRows = 10000;

    explicit OnAirModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Takes a batch from the watcher; returns the hits that made new rows.
    QList<OnAirHit> addHits(const QList<OnAirHit> &hits);
    void clear();
    const OnAirHit &hit(int row) const { return m_rows[std::size_t(row)].hit; }
    int count(int row) const { return m_rows[std::size_t(row)].count; }
    // Grows each time a row is made or repeated: the order the rows were last heard in.
    quint64 heardOrder(int row) const { return m_rows[std::size_t(row)].heard; }
    // Whether the hit, as a repeat, would count on a row that is shown.
    bool hasRowFor(const OnAirHit &hit) const;
    static QString key(const OnAirHit &hit);

private:
    struct Row
    {
        OnAirHit hit;
        int count = 1;
        quint64 serial = 0;
        quint64 heard = 0;
    };
    int rowOf(quint64 serial) const;

    std::deque<Row> m_rows; // newest first
    QHash<QString, quint64> m_bySerial; // key -> serial of its row
    quint64 m_nextSerial = 1;
    quint64 m_nextHeard = 1;
};
