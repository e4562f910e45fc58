/*
 * Turns the search box text into a query with its parameters, and builds the texts shown or spoken
 * afterward. BuildSearch chooses the kind from a leading "!" or from the whole text being a
 * decimal integer; every other text is a callsign. The message helpers only join strings.
 */
#include "lookup/Search.h"

#include "platform/Error.h"
#include "shared/MyFunc.h"
#include "storage/Statements.h"

SearchRequest BuildSearch(const QString &search)
{
    SearchRequest request;
    if (search.startsWith(QLatin1Char('!'))) {
        QString name = search.mid(1);
        // Double quotes are treated as apostrophes, so both end up in the escaped stored form.
        name.replace(QLatin1Char('"'), QLatin1Char('\''));
        // Match the stored form, which escapes every apostrophe with a backslash.
        name.replace(QLatin1String("'"), QLatin1String(kStoredApostrophe));
        request.kind = SearchRequest::Name;
        request.sql = QString::fromLatin1(Statements::kSearchByName);
        // The percent signs make LIKE match the name anywhere in the stored text.
        const QString pattern = QLatin1Char('%') + name + QLatin1Char('%');
        // The engine refuses longer LIKE patterns as "too complex"; say what is wrong.
        if (pattern.toUtf8().size() > kMaxNamePatternBytes)
            throw ZelmarError(QStringLiteral("The search text is too long"));
        request.params << pattern;
    } else if (IsDecimalInteger(search)) {
        request.kind = SearchRequest::Number;
        request.sql = QString::fromLatin1(Statements::kSearchByNumber);
        // IsDecimalInteger has already accepted the text, and the value is then dereferenced
        // without a check.
        request.params << qint64(*StrToIntValue(search));
    } else {
        QString callsign = search;
        // A callsign search turns quotes into apostrophes without escaping them, unlike names.
        callsign.replace(QLatin1Char('"'), QLatin1Char('\''));
        request.kind = SearchRequest::Callsign;
        request.sql = QString::fromLatin1(Statements::kSearchByCallsign);
        request.params << callsign;
    }
    return request;
}

QString NotFoundMessage(const QString &search)
{
    return QStringLiteral("No record found for \"") + search + QLatin1Char('"');
}

QString MemberAnnouncement(const QString &callsign, const QString &name, const QString &zelmar, bool silentKey)
{
    QStringList parts;
    // A member without a callsign or a name is still said without empty pieces.
    for (const QString &part : {callsign.trimmed(), name.trimmed()}) {
        if (!part.isEmpty())
            parts << part;
    }
    // The member number is always added, even when zelmar is empty.
    parts << QStringLiteral("member %1").arg(zelmar.trimmed());
    if (silentKey)
        parts << QStringLiteral("silent key");
    return parts.join(QStringLiteral(", "));
}

QString PickListAnnouncement(qsizetype members)
{
    return QStringLiteral("%1 members found, pick list").arg(members);
}

QString SuggestionsAnnouncement(qsizetype suggestions, bool partial)
{
    // One suggestion takes the singular; zero and every larger count use the plural.
    const QString count = suggestions == 1 ? QStringLiteral("1 suggestion") : QStringLiteral("%1 suggestions").arg(suggestions);
    return partial ? count + QStringLiteral(" and more, Down to choose") : count + QStringLiteral(", Down to choose");
}
