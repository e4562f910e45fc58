/*
 * Turns stored names into shown ones by dropping the backslash before each apostrophe, for QString
 * and for UTF-8 bytes.
 */
#include "roster/DisplayName.h"

QString DisplayName(const QString &storedName)
{
    QString name = storedName;
    name.replace(QLatin1String(kStoredApostrophe), QLatin1String("'"));
    return name;
}

void DisplayNameUtf8(std::string_view storedName, std::string &shown)
{
    shown.assign(storedName);
    // Each match loses only its backslash; the search resumes at the apostrophe.
    for (std::size_t at = 0; (at = shown.find(kStoredApostrophe, at)) != std::string::npos;)
        shown.erase(at, 1);
}
