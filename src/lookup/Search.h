#pragma once

#include "roster/DisplayName.h"

#include <QString>
#include <QVariantList>

#include <string>
#include <string_view>

// One search: which kind it is and the query that serves it.
struct SearchRequest
{
    enum Kind { Name, Number, Callsign };
    Kind kind = Callsign;
    QString sql;
    QVariantList params;
};

// The longest LIKE pattern the database engine takes (its default limit), in
// UTF-8 bytes: a name search text may be two shorter, for the percent signs.
inline constexpr qsizetype kMaxNamePatternBytes = 50000;

// Classifies the trimmed search text: a leading "!" searches names, a plain
// decimal integer searches membership numbers, anything else callsigns.
// A name search too long for the engine raises "The search text is too long".
SearchRequest BuildSearch(const QString &search);


// "No record found for " and the text in double quotes.
QString NotFoundMessage(const QString &search);

// What a screen reader is told after a search: the member found ("K1ABC,
// JOHN SMITH, member 1, silent key"), "No record found", or the pick list.
QString MemberAnnouncement(const QString &callsign, const QString &name, const QString &zelmar, bool silentKey);
QString PickListAnnouncement(qsizetype members);
// Said when the suggestion list appears under the box; partial when the list
// was cut short and typing more would show others.
QString SuggestionsAnnouncement(qsizetype suggestions, bool partial);
inline const char *const kNoRecordAnnouncement = "No record found";
