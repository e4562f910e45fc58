#pragma once

#include <QAbstractListModel>
#include <QString>

#include <vector>

class CallsignIndex;
class DbConnection;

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

// The members whose callsign matches the partial text (CallsignIndex::Match
// of SuggestionText), in the index's order, read from the database by member
// number.
std::vector<MemberText> PartialSearch(const CallsignIndex &index, DbConnection &connection, const QString &text,
                                      qsizetype limit);

// The suggestion list under the search box: callsign and name per entry.
class SuggestionModel : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int kLimit = 20;

    using QAbstractListModel::QAbstractListModel;

    void setMembers(std::vector<MemberText> members);
    void clear() { setMembers({}); }
    const MemberText &member(int row) const { return m_members.at(size_t(row)); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    std::vector<MemberText> m_members;
};
