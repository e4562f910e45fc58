#include "logcheck/LogCheckModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include <algorithm>
#include <numeric>

void LogCheckModel::setResult(std::shared_ptr<const LogCheckResult> result)
{
    beginResetModel();
    m_result = std::move(result);
    rebuild();
    endResetModel();
}

void LogCheckModel::setUnique(bool unique)
{
    if (unique == m_unique)
        return;
    beginResetModel();
    m_unique = unique;
    rebuild();
    endResetModel();
}

void LogCheckModel::rebuild()
{
    m_rows.clear();
    if (!m_result)
        return;
    if (m_unique) {
        m_rows = m_result->uniqueRows();
    } else {
        m_rows.resize(std::size_t(m_result->rowCount()));
        std::iota(m_rows.begin(), m_rows.end(), 0);
    }
    applySort();
}

void LogCheckModel::sort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> rowsBefore;
    for (const QModelIndex &index : before)
        rowsBefore.push_back(m_rows[std::size_t(index.row())]);
    applySort();
    if (!before.isEmpty()) {
        std::vector<int> position(std::size_t(m_result ? m_result->rowCount() : 0), -1);
        for (std::size_t i = 0; i < m_rows.size(); ++i)
            position[std::size_t(m_rows[i])] = int(i);
        QModelIndexList after;
        for (std::size_t i = 0; i < rowsBefore.size(); ++i)
            after << index(position[std::size_t(rowsBefore[i])], before[int(i)].column());
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void LogCheckModel::applySort()
{
    if (!m_result || m_sortColumn < 0 || m_sortColumn >= LogCheckResult::ColumnCount)
        return;
    const LogCheckResult &r = *m_result;
    // Numbers compare as numbers; texts as their bytes. Equal keys keep the log's order.
    const auto key = [&r, column = m_sortColumn](int a, int b) -> int {
        const auto &x = r.row(a), &y = r.row(b);
        const auto cmp = [](auto p, auto q) { return p < q ? -1 : (q < p ? 1 : 0); };
        switch (column) {
        case LogCheckResult::Date:
            return cmp(x.date, y.date);
        case LogCheckResult::Time:
            return cmp(x.time, y.time);
        case LogCheckResult::Member:
            return cmp(r.member(a).zelmar, r.member(b).zelmar);
        case LogCheckResult::Status: {
            const std::string_view p = r.member(a).status, q = r.member(b).status;
            // Decimal texts: the shorter is the smaller number.
            return p.size() != q.size() ? cmp(p.size(), q.size()) : cmp(p, q);
        }
        default:
            return cmp(r.textView(a, LogCheckResult::Column(column)), r.textView(b, LogCheckResult::Column(column)));
        }
    };
    std::sort(m_rows.begin(), m_rows.end());
    if (m_sortOrder == Qt::AscendingOrder)
        std::stable_sort(m_rows.begin(), m_rows.end(), [&](int a, int b) { return key(a, b) < 0; });
    else
        std::stable_sort(m_rows.begin(), m_rows.end(), [&](int a, int b) { return key(a, b) > 0; });
}

std::string LogCheckModel::csv() const
{
    std::string out;
    LogCheckResult::appendCsvHeader(out);
    for (int row : m_rows)
        m_result->appendCsv(out, row);
    return out;
}

int LogCheckModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LogCheckModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : LogCheckResult::ColumnCount;
}

QVariant LogCheckModel::data(const QModelIndex &index, int role) const
{
    if (!m_result || !index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const int row = m_rows[std::size_t(index.row())];
    const auto column = LogCheckResult::Column(index.column());
    // A silent key is marked as the main window marks one: "Silent Key" in
    // bold red on the button face.
    const bool mark = column == LogCheckResult::Status && m_result->silentKey(row);
    switch (role) {
    case Qt::DisplayRole:
        if (mark)
            return QStringLiteral("Silent Key");
        return QString::fromStdString(m_result->text(row, column));
    case Qt::ToolTipRole:
        if (mark)
            return QStringLiteral("Status 2: a silent key");
        return {};
    case Qt::ForegroundRole:
        if (mark)
            return QBrush(Qt::red);
        return {};
    case Qt::BackgroundRole:
        if (mark)
            return QBrush(QColor(0xf0, 0xf0, 0xf0));
        return {};
    case Qt::FontRole:
        if (mark) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    default:
        return {};
    }
}

QVariant LogCheckModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < LogCheckResult::ColumnCount)
        return QString::fromLatin1(LogCheckResult::columnTitle(LogCheckResult::Column(section)));
    return QAbstractTableModel::headerData(section, orientation, role);
}
