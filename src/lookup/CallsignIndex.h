#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

class DbConnection;

// Every roster callsign in memory, upper-cased and sorted, for matching part
// of a callsign while the user types. Each entry remembers its member number;
// the rest of the member stays in the database.
class CallsignIndex
{
public:
    struct Row
    {
        qint64 zelmar;
        QByteArray callsign; // UTF-8, as stored
    };

    // Replaces the contents with these rows (order does not matter).
    void assign(std::vector<Row> rows);
    // Replaces the contents with the roster of the member table.
    void load(DbConnection &connection);
    void clear();

    qsizetype size() const { return qsizetype(m_zelmar.size()); }
    qint64 zelmar(qsizetype entry) const { return m_zelmar[size_t(entry)]; }
    // The entry's callsign as the index holds it (upper case).
    std::string_view callsign(qsizetype entry) const;
    // Bytes held, the index's whole footprint.
    size_t memoryBytes() const;

    // Whether a search text asks for suggestions at all: 2 or more
    // characters, not a name search ("!") and not a number.
    static bool Suggests(const QString &text);

    // The entries whose callsign holds the text, in upper case, "?" standing
    // for any one character and "*" for any run of characters: first those
    // that begin with it, then those that hold it further in, each group in
    // callsign order. At most limit entries (limit < 0: all). A budget >= 0
    // bounds the work: at most that many entries are compared with a text
    // that holds wildcards; partial, when given, tells whether the budget
    // ran out before every entry was looked at (the result is then a part).
    std::vector<qsizetype> Match(const QString &text, qsizetype limit, qsizetype budget = -1,
                                 bool *partial = nullptr) const;

private:
    qsizetype entryAt(size_t offset) const;

    // Callsigns back to back, each closed by a NUL, in sorted order.
    QByteArray m_text;
    std::vector<uint32_t> m_start; // entry i spans [m_start[i], m_start[i+1] - 1)
    std::vector<qint64> m_zelmar;
};

// Folds a callsign or search text the way the search box does: upper case.
QByteArray FoldCallsign(QByteArrayView utf8);
