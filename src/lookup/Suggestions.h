#pragma once

#include <QAbstractListModel>
#include <QString>

#include <vector>

class CallsignIndex;
class DbConnection;
class DbStatement;

// One member as a search shows it: every column as text, the name as users
// read it.
struct MemberText
{
    QString zelmar;
    QString callsign;
    QString name;
    QString expire;
    QString status;
};

// What a partial text is matched by. A text with a slash is a portable or
// prefixed call: it is matched by its base call (K1ABC/P and W1/K1ABC by
// K1ABC, as the log check counts them); while no part looks like a call yet,
// by the longest part, the last of equals, which is the one being typed
// (W1/K1 by K1). Any other text is itself.
QString SuggestionText(const QString &text);

// The member columns of a "select * from members" statement, found by name
// once; read() takes the member of the current row, its name as shown.
class MemberColumns
{
public:
    explicit MemberColumns(DbStatement &select);
    MemberText read(DbStatement &select) const;

private:
    int m_column[5] = {};
};

// The members whose callsign matches the partial text (CallsignIndex::Match
// of SuggestionText), in the index's order, read from the database by member
// number. budget and partial as for CallsignIndex::Match.
std::vector<MemberText> PartialSearch(const CallsignIndex &index, DbConnection &connection, const QString &text,
                                      qsizetype limit, qsizetype budget = -1, bool *partial = nullptr);

// The suggestion list under the search box: callsign and name per entry.
// A list cut short by the work bound ends in a row that says so, which
// cannot be chosen.
class SuggestionModel : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int kLimit = 20;
    // Wildcard comparisons per keystroke: a wildcard text without letters
    // would otherwise compare every callsign of a large roster.
    static constexpr qsizetype kBudget = 60000;
    static constexpr const char *kPartialText = "... (type more to see all)";

    using QAbstractListModel::QAbstractListModel;

    void setMembers(std::vector<MemberText> members, bool partial = false);
    void clear() { setMembers({}); }
    const MemberText &member(int row) const { return m_members.at(size_t(row)); }
    int memberCount() const { return int(m_members.size()); }
    bool isPartial() const { return m_partial; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    std::vector<MemberText> m_members;
    bool m_partial = false;
};
