#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>

#include <vector>

// The viewer's grid: two columns (number, record) of cells that keep their
// text until set again, like a string grid. A fill sets the cells of the top
// rows at once; what earlier fills left below them stays. Each fill keeps
// only the cells no later fill covers, as raw 6-byte records decoded when
// shown, so the grid costs a few bytes a row and no text until painted.
class ViewerGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int kInitialRows = 5; // a new grid has five empty rows

    explicit ViewerGridModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Rows below the new count keep their cells; added rows are empty. The
    // grid keeps at least one row.
    void setRowCount(int rows);
    // The text of a cell; empty outside the grid.
    QString cell(int column, int row) const;
    // Rows 0 to numbered - 1 get the numbers first, first + 1, ...; rows 0 to
    // records.size() / 6 - 1 get the records laid end to end in records.
    // Rows past the grid's end are ignored.
    void fill(qint64 first, int numbered, const QByteArray &records);
    // Empties every cell from the given row down.
    void clearFrom(int row);

private:
    // The cells one fill set and no later fill has covered: numbers in rows
    // [numberFrom, numberTo), records in rows [recordFrom, recordTo).
    struct Layer
    {
        qint64 first = 0; // the number in row 0
        int numberFrom = 0;
        int numberTo = 0;
        int recordFrom = 0;
        int recordTo = 0;
        QByteArray records; // the records of rows [recordFrom, recordTo)
    };

    void clip(Layer &layer, int numberFrom, int recordFrom, int rows);

    int m_rows = kInitialRows;
    std::vector<Layer> m_layers; // newest last
};
