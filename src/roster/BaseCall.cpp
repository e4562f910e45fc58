/*
 * Wrappers that feed UTF-16 or byte views to the callsign templates. BaseCall upper-cases and
 * trims its input first, so "k1abc/p " yields "K1ABC".
 */
#include "roster/BaseCall.h"

bool IsCallsignShaped(QStringView text)
{
    return logcheck_detail::callsignShaped(text.utf16(), std::size_t(text.size()));
}

QString BaseCall(QStringView call)
{
    const QString upper = call.trimmed().toString().toUpper();
    const auto [start, length] = logcheck_detail::baseCallRange(upper.utf16(), std::size_t(upper.size()));
    return upper.mid(qsizetype(start), qsizetype(length));
}

std::pair<std::size_t, std::size_t> BaseCallRange(std::string_view upperCall)
{
    return logcheck_detail::baseCallRange(upperCall.data(), upperCall.size());
}
