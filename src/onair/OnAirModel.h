#pragma once

#include "onair/OnAirHit.h"
#include "onair/WorkedTable.h"
#include "onair/WsjtxMessages.h"

#include <QAbstractTableModel>
#include <QHash>

#include <deque>
#include <optional>

class WorkedLog;

// The members heard, newest first: one row per member, band and mode in
// each repeat time; a repeat updates its row's time and count, and makes it
// the row heard last (OnAirSortModel shows it on top). At most kMaxRows
// rows are kept, the oldest going first.
class OnAirModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Time, Callsign, Member, Name, Needed, Band, Mode, Frequency, Snr, Source, Count, ColumnCount };
    static constexpr int kMaxRows = 10000;

    explicit OnAirModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Takes a batch from the watcher; returns the hits that made new rows.
    QList<OnAirHit> addHits(const QList<OnAirHit> &hits);
    void clear();

    // The user's log, which gives each row its worked state (none without
    // a log), the states that count as needed, and the colours of new
    // members, of members new on the band or this year, and of members worked.
    void setWorkedLog(const WorkedLog *log);
    void setNeeded(const NeededStates &needed);
    void setStateColors(const WsjtxColor (&colors)[3][2]);
    std::optional<WorkedState> state(int row) const;
    // Without a log every member but a silent key is needed.
    bool needed(int row) const;
    bool needed(const OnAirHit &hit) const;
    // The worked states changed: the Needed column is shown again.
    void refreshStates();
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

    const WorkedLog *m_worked = nullptr;
    NeededStates m_needed;
    WsjtxColor m_colors[3][2];
    std::deque<Row> m_rows; // newest first
    QHash<QString, quint64> m_bySerial; // key -> serial of its row
    quint64 m_nextSerial = 1;
    quint64 m_nextHeard = 1;
};
