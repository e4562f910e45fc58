#pragma once

#include <QString>

// The Windows release name for a build number, or "Undefined" when the table
// holds none. Server and client releases sharing a build get the one name.
QString OsNameForBuild(int build);
