/*
 * Presents a shared, read-only log-check result as a Qt table without copying its texts: m_rows
 * maps each table row to a result row. setResult and setUnique rebuild that list inside a model
 * reset, either every result row in log order or the result's unique rows, and then reapply the
 * last chosen sort. sort reorders the list and moves persistent indexes such as the selection
 * along with their rows. data and csv read the result through the list, so both show the switch
 * and the sort as they stand.
 */
#include "logcheck/LogCheckModel.h"

#include "platform/ThemeManager.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string>

// The row count changes, so the swap happens inside a reset; a null result leaves the table empty.
void LogCheckModel::setResult(std::shared_ptr<const LogCheckResult> result)
{
    beginResetModel();
    m_result = std::move(result);
    rebuild();
    endResetModel();
}

// An unchanged switch costs no reset.
void LogCheckModel::setUnique(bool unique)
{
    if (unique == m_unique)
        return;
    beginResetModel();
    m_unique = unique;
    rebuild();
    endResetModel();
}

// Called only between beginResetModel and endResetModel; without a result the list stays empty.
void LogCheckModel::rebuild()
{
    m_rows.clear();
    if (!m_result)
        return;
    if (m_unique) {
        m_rows = m_result->uniqueRows();
    } else {
        // Every result row in log order: a result of 3 rows gives 0, 1, 2.
        m_rows.resize(std::size_t(m_result->rowCount()));
        std::iota(m_rows.begin(), m_rows.end(), 0);
    }
    // The column chosen last stays in force for the new rows.
    applySort();
}

// The column and order are kept so that a rebuild sorts the same way.
void LogCheckModel::sort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes are noted as result rows before the reorder, since table rows change
    // meaning.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> rowsBefore;
    for (const QModelIndex &index : before)
        rowsBefore.push_back(m_rows[std::size_t(index.row())]);
    applySort();
    if (!before.isEmpty()) {
        // Inverts m_rows, from result row to new table row; rows not shown stay -1. For m_rows {2,
        // 0, 1}, position[2] is 0, position[0] is 1 and position[1] is 2.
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

namespace {

// Folds only ASCII letters to upper case and compares bytes unsigned, so bytes above 127 sort
// after ASCII; a shorter prefix comes first ("ab" before "ABC").
int compareFolded(std::string_view a, std::string_view b)
{
    const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = std::uint8_t(fold(a[i])), y = std::uint8_t(fold(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace

// Lower-cases ASCII and drops spaces, then the leading digits and dots are the number and the rest
// must be exactly m, cm or mm: "70 CM" gives digits 2, unit "cm", 70 × 0.01 = 0.7.
double LogCheckModel::bandWavelength(std::string_view band)
{
    std::string lower;
    for (char c : band)
        if (c != ' ')
            lower.push_back(c >= 'A' && c <= 'Z' ? char(c + 32) : c);
    if (lower == "submm")
        return 0.0001;
    std::size_t digits = 0;
    while (digits < lower.size() && ((lower[digits] >= '0' && lower[digits] <= '9') || lower[digits] == '.'))
        ++digits;
    // Two or more dots give different find and rfind results, so "1.2.5m" gives 0.
    if (digits == 0 || lower.find('.') != lower.rfind('.'))
        return 0;
    const std::string_view unit = std::string_view(lower).substr(digits);
    const double scale = unit == "m" ? 1.0 : unit == "cm" ? 0.01 : unit == "mm" ? 0.001 : 0.0;
    if (scale == 0.0)
        return 0;
    char *end = nullptr;
    const std::string number = lower.substr(0, digits);
    const double value = std::strtod(number.c_str(), &end);
    // strtod must use the whole number and give more than 0: ".m" yields no number, so 0.
    return end == number.c_str() + number.size() && value > 0 ? value * scale : 0;
}

void LogCheckModel::applySort()
{
    // With no column chosen (-1) the rows keep the order rebuild gave them.
    if (!m_result || m_sortColumn < 0 || m_sortColumn >= LogCheckResult::ColumnCount)
        return;
    const LogCheckResult &r = *m_result;
    // Bands go by frequency: the longest wave first, names that give no wave
    // after them as text. Each band name is looked at once.
    std::vector<double> waves;
    // waves is indexed by the row's band number, -1 meaning not worked out yet, so each band's
    // name is parsed once however many rows share it.
    if (m_sortColumn == LogCheckResult::Band) {
        for (int row : m_rows) {
            const std::uint32_t band = r.row(row).band;
            if (band >= waves.size())
                waves.resize(band + 1, -1.0);
            if (waves[band] < 0)
                waves[band] = bandWavelength(r.textView(row, LogCheckResult::Band));
        }
    }
    // Numbers compare as numbers, dates and times as such; texts without
    // regard to case. Equal keys keep the log's order.
    const auto key = [&r, &waves, column = m_sortColumn](int a, int b) -> int {
        const auto &x = r.row(a), &y = r.row(b);
        const auto cmp = [](auto p, auto q) { return p < q ? -1 : (q < p ? 1 : 0); };
        switch (column) {
        case LogCheckResult::Date:
            return cmp(x.date, y.date);
        case LogCheckResult::Time:
            return cmp(x.time, y.time);
        case LogCheckResult::Member:
            return cmp(r.member(a).zelmar, r.member(b).zelmar);
        case LogCheckResult::Status:
            return cmp(r.silentKey(a), r.silentKey(b));
        case LogCheckResult::Band: {
            // Bands with a wavelength come before those without, the longer wave first (160m
            // before 20m); equal waves or two without one fall back to the name.
            const double p = waves[x.band], q = waves[y.band];
            if (p > 0 && q > 0 && p != q)
                return p > q ? -1 : 1;
            if ((p > 0) != (q > 0))
                return p > 0 ? -1 : 1;
            return compareFolded(r.textView(a, LogCheckResult::Band), r.textView(b, LogCheckResult::Band));
        }
        default:
            return compareFolded(r.textView(a, LogCheckResult::Column(column)),
                                 r.textView(b, LogCheckResult::Column(column)));
        }
    };
    // Sorting the indexes first restores result-row order, so stable_sort leaves equal keys in
    // that order whatever the previous sort was.
    std::sort(m_rows.begin(), m_rows.end());
    // Descending uses key > 0 rather than reversing the result, so ties keep the log's order both
    // ways.
    if (m_sortOrder == Qt::AscendingOrder)
        std::stable_sort(m_rows.begin(), m_rows.end(), [&](int a, int b) { return key(a, b) < 0; });
    else
        std::stable_sort(m_rows.begin(), m_rows.end(), [&](int a, int b) { return key(a, b) > 0; });
}

std::string LogCheckModel::csv() const
{
    std::string out;
    LogCheckResult::appendCsvHeader(out);
    // m_rows is empty whenever there is no result, so the loop never reaches a null m_result.
    for (int row : m_rows)
        m_result->appendCsv(out, row, true);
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
    // A row past m_rows gives nothing, as an index left from before a reset may.
    if (!m_result || !index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const int row = m_rows[std::size_t(index.row())];
    const auto column = LogCheckResult::Column(index.column());
    // A silent key is marked as the main window marks one: "Silent Key" in
    // bold red on the theme's button face. Other members' status says nothing.
    const bool status = column == LogCheckResult::Status;
    const bool mark = status && m_result->silentKey(row);
    switch (role) {
    case Qt::DisplayRole:
        if (status)
            return QString::fromLatin1(m_result->statusWords(row));
        return QString::fromStdString(m_result->text(row, column));
    case Qt::ToolTipRole:
        if (mark)
            return QStringLiteral("A silent key");
        return {};
    case Qt::ForegroundRole:
        if (mark)
            return QBrush(ThemeManager::SilentKeyRed(QGuiApplication::palette().color(QPalette::Button)));
        return {};
    case Qt::BackgroundRole:
        if (mark)
            return QBrush(QGuiApplication::palette().color(QPalette::Button));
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
    // Only horizontal display titles come from the result; anything else is the base class's.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < LogCheckResult::ColumnCount)
        return QString::fromLatin1(LogCheckResult::columnTitle(LogCheckResult::Column(section)));
    return QAbstractTableModel::headerData(section, orientation, role);
}
