#pragma once

#include "logcheck/LogCheck.h"

#include <QAbstractTableModel>

#include <memory>
#include <string_view>
#include <vector>

// The log check's table: a view over the result, every contact with a member
// or the first with each, sorted by any column without copying a text.
class LogCheckModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    void setResult(std::shared_ptr<const LogCheckResult> result);
    std::shared_ptr<const LogCheckResult> result() const { return m_result; }
    void setUnique(bool unique);
    bool unique() const { return m_unique; }

    // The result's row shown at a table row.
    int resultRow(int row) const { return m_rows[std::size_t(row)]; }
    // The shown rows as CSV, in the order shown, the status as shown.
    std::string csv() const;
    // A band's wavelength in metres from its name ("160m", "1.25m", "70cm",
    // "6mm", "submm"), 0 when the name gives none.
    static double bandWavelength(std::string_view band);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    void rebuild();
    void applySort();

    std::shared_ptr<const LogCheckResult> m_result;
    std::vector<int> m_rows;
    bool m_unique = false;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
