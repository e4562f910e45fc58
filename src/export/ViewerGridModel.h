#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <vector>

// The viewer's grid: two columns (number, record) of cells that keep their
// text until set again, like a string grid. Cells are set without telling the
// views; refresh() does that once for all of them, so filling 85000 rows
// costs one update.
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
    void setNumber(int row, qint64 number);
    void setRecord(int row, const QString &text);
    // Shows the cells set since the last refresh.
    void refresh();

private:
    struct Row
    {
        qint64 number = 0;
        bool hasNumber = false;
        QString record;
    };

    void touch(int row);

    std::vector<Row> m_rows;
    int m_dirtyFirst = -1;
    int m_dirtyLast = -1;
};
