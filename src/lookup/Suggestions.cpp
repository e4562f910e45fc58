#include "lookup/Suggestions.h"

#include "logcheck/BaseCall.h"
#include "lookup/CallsignIndex.h"
#include "lookup/Search.h"
#include "storage/Database.h"
#include "storage/Statements.h"

QString SuggestionText(const QString &text)
{
    if (!text.contains(QLatin1Char('/')))
        return text;
    const QList<QStringView> parts = QStringView(text).split(QLatin1Char('/'));
    QStringView longest;
    for (QStringView part : parts) {
        if (IsCallsignShaped(part))
            return BaseCall(text);
        if (part.size() >= longest.size())
            longest = part;
    }
    return longest.toString();
}

std::vector<MemberText> PartialSearch(const CallsignIndex &index, DbConnection &connection, const QString &text,
                                      qsizetype limit)
{
    std::vector<MemberText> members;
    const std::vector<qsizetype> entries = index.Match(SuggestionText(text), limit);
    if (entries.empty())
        return members;
    members.reserve(entries.size());
    DbStatement select(connection, QString::fromLatin1(Statements::kSearchByNumber));
    int columns[5] = {};
    const char *names[5] = {"zelmar", "callsign", "name", "expire", "status"};
    for (int c = 0; c < select.columnCount(); ++c) {
        for (int k = 0; k < 5; ++k) {
            if (select.columnName(c) == QLatin1String(names[k]))
                columns[k] = c;
        }
    }
    for (qsizetype entry : entries) {
        select.bindInt(1, index.zelmar(entry));
        if (select.step()) {
            members.push_back({select.columnText(columns[0]), select.columnText(columns[1]),
                               DisplayName(select.columnText(columns[2])), select.columnText(columns[3]),
                               select.columnText(columns[4])});
        }
        select.reset();
    }
    return members;
}

void SuggestionModel::setMembers(std::vector<MemberText> members)
{
    beginResetModel();
    m_members = std::move(members);
    endResetModel();
}

int SuggestionModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_members.size());
}

QVariant SuggestionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_members.size()))
        return {};
    const MemberText &m = m_members[size_t(index.row())];
    if (role == Qt::DisplayRole)
        return m.callsign + QStringLiteral("  ") + m.name;
    if (role == Qt::ToolTipRole)
        return m.name;
    return {};
}
