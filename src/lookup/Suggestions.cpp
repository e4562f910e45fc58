/*
 * Turns the text in the search box into the members to suggest and serves them to the list view.
 * SuggestionText reduces a slashed call to what the callsign index should match. PartialSearch
 * looks that up in the index and reads each matching entry's row from the database by member
 * number. SuggestionModel holds the result and adds a closing row, which cannot be chosen, when
 * the match was cut short. MemberColumns finds the column positions by name once per statement.
 */
#include "lookup/Suggestions.h"

#include "roster/BaseCall.h"
#include "lookup/CallsignIndex.h"
#include "lookup/Search.h"
#include "storage/Database.h"
#include "storage/Statements.h"

QString SuggestionText(const QString &text)
{
    if (!text.contains(QLatin1Char('/')))
        return text;
    // Trace "W1/K1": neither part passes IsCallsignShaped, both have two characters, and >= lets
    // the later one win, giving K1.
    const QList<QStringView> parts = QStringView(text).split(QLatin1Char('/'));
    QStringView longest;
    for (QStringView part : parts) {
        // As soon as any part looks like a call, the whole text goes to BaseCall, not just that
        // part.
        if (IsCallsignShaped(part))
            return BaseCall(text);
        if (part.size() >= longest.size())
            longest = part;
    }
    return longest.toString();
}

MemberColumns::MemberColumns(DbStatement &select)
{
    // A name missing from the statement leaves that column at the zero it was initialized with. A
    // name appearing twice takes the later column.
    const char *names[5] = {"zelmar", "callsign", "name", "expire", "status"};
    for (int c = 0; c < select.columnCount(); ++c) {
        for (int k = 0; k < 5; ++k) {
            if (select.columnName(c) == QLatin1String(names[k]))
                m_column[k] = c;
        }
    }
}

MemberText MemberColumns::read(DbStatement &select) const
{
    return {select.columnText(m_column[0]), select.columnText(m_column[1]), DisplayName(select.columnText(m_column[2])),
            select.columnText(m_column[3]), select.columnText(m_column[4])};
}

std::vector<MemberText> PartialSearch(const CallsignIndex &index, DbConnection &connection, const QString &text,
                                      qsizetype limit, qsizetype budget, bool *partial)
{
    std::vector<MemberText> members;
    // An empty match returns before the statement is prepared.
    const std::vector<qsizetype> entries = index.Match(SuggestionText(text), limit, budget, partial);
    if (entries.empty())
        return members;
    members.reserve(entries.size());
    // One statement serves every entry. It is reset after each step so the next number can be
    // bound.
    DbStatement select(connection, QString::fromLatin1(Statements::kSearchByNumber));
    const MemberColumns columns(select);
    for (qsizetype entry : entries) {
        select.bindInt(1, index.zelmar(entry));
        // A number with no row is skipped, so there may be fewer members than entries.
        if (select.step())
            members.push_back(columns.read(select));
        select.reset();
    }
    return members;
}

void SuggestionModel::setMembers(std::vector<MemberText> members, bool partial)
{
    beginResetModel();
    m_members = std::move(members);
    m_partial = partial;
    endResetModel();
}

int SuggestionModel::rowCount(const QModelIndex &parent) const
{
    // Example: 20 members with partial set give 21 rows, the last being the note.
    return parent.isValid() ? 0 : int(m_members.size()) + (m_partial ? 1 : 0);
}

Qt::ItemFlags SuggestionModel::flags(const QModelIndex &index) const
{
    // The note row gets no flags, so it can be neither selected nor chosen.
    if (index.isValid() && index.row() >= int(m_members.size()))
        return Qt::NoItemFlags;
    return QAbstractListModel::flags(index);
}

QVariant SuggestionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (index.row() >= int(m_members.size())) {
        if (m_partial && index.row() == int(m_members.size()) && role == Qt::DisplayRole)
            return QString::fromLatin1(kPartialText);
        return {};
    }
    const MemberText &m = m_members[size_t(index.row())];
    if (role == Qt::DisplayRole)
        return m.callsign + QStringLiteral("  ") + m.name;
    if (role == Qt::ToolTipRole)
        return m.name;
    return {};
}
