/*
 * Gives the ping host and master-file URL, each from its environment variable when set and
 * non-empty, else the fixed value.
 */
#include "update/ClubServer.h"

namespace {

QString fromEnvironment(const char *name, const char *fallback)
{
    const QString value = qEnvironmentVariable(name);
    // A variable set to empty text counts as unset, so the fixed value holds.
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

} // namespace

QString ClubPingHost()
{
    return fromEnvironment("ZELMAR_PING_HOST", kClubDomain);
}

QString MasterFileUrl()
{
    return fromEnvironment("ZELMAR_MASTER_URL", kMasterFileUrl);
}
