#include "lookup/Search.h"

#include "platform/Error.h"
#include "shared/MyFunc.h"
#include "storage/Statements.h"

SearchRequest BuildSearch(const QString &search)
{
    SearchRequest request;
    if (search.startsWith(QLatin1Char('!'))) {
        QString name = search.mid(1);
        name.replace(QLatin1Char('"'), QLatin1Char('\''));
        // Match the stored form, which escapes every apostrophe with a backslash.
        name.replace(QLatin1String("'"), QLatin1String("\\'"));
        request.kind = SearchRequest::Name;
        request.sql = QString::fromLatin1(Statements::kSearchByName);
        const QString pattern = QLatin1Char('%') + name + QLatin1Char('%');
        // The engine refuses longer LIKE patterns as "too complex"; say what is wrong.
        if (pattern.toUtf8().size() > kMaxNamePatternBytes)
            throw ZelmarError(QStringLiteral("The search text is too long"));
        request.params << pattern;
    } else if (IsDecimalInteger(search)) {
        request.kind = SearchRequest::Number;
        request.sql = QString::fromLatin1(Statements::kSearchByNumber);
        request.params << qint64(*StrToIntValue(search));
    } else {
        QString callsign = search;
        callsign.replace(QLatin1Char('"'), QLatin1Char('\''));
        request.kind = SearchRequest::Callsign;
        request.sql = QString::fromLatin1(Statements::kSearchByCallsign);
        request.params << callsign;
    }
    return request;
}

QString DisplayName(const QString &storedName)
{
    QString name = storedName;
    name.replace(QLatin1String("\\'"), QLatin1String("'"));
    return name;
}

QString NotFoundMessage(const QString &search)
{
    return QStringLiteral("No record found for \"") + search + QLatin1Char('"');
}
