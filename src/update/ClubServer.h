#pragma once

#include <QString>

// The club's server: the name the reachability check pings and the URL of
// the zipped master file. ZELMAR_PING_HOST and ZELMAR_MASTER_URL override them
// (tests, club mirrors); without them the fixed values hold.
inline constexpr const char *kClubDomain = "zelmar-international.org";
inline constexpr const char *kMasterFileUrl = "https://www.zelmar-international.org/download/zelmarmaster.csv.zip";

QString ClubPingHost();
QString MasterFileUrl();

// The text shown when the club's server cannot be reached.
inline constexpr const char *kNoConnectionMessage =
    "An internet connection to the Zelmar International server is not available at this time.  "
    "Please try again later";
