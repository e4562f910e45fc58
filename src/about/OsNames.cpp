/*
 * Maps a Windows build number to a release name by binary search in a constant table kept in build
 * order. Compile-time checks pin the table's row count and order, and a build with no exact row
 * gives "Undefined".
 */
#include "about/OsNames.h"

#include <algorithm>
#include <iterator>

namespace {

// One row of the table: a build number and the release name printed for it.
struct OsName
{
    int build;
    const char *name;
};

// Sorted by build number.
constexpr OsName kOsNames[] = {
    {511, "Windows NT 3.1"},
    {528, "Windows NT 3.1, Service Pack 3"},
    {807, "Windows NT 3.5"},
    {950, "Windows 95"},
    {1057, "Windows NT 3.51"},
    {1381, "Windows NT 4.0"},
    {1998, "Windows 98"},
    {2195, "Windows 2000"},
    {2222, "Windows 98 Second Edition (SE)"},
    {2600, "Windows XP, Service Pack 3"},
    {3000, "Windows Me"},
    {3790, "Windows Server 2003, Service Pack 2"},
    {4500, "Windows Home Server"},
    {6000, "Windows Vista"},
    {6001, "Windows Vista, Service Pack 1"},
    {6002, "Windows Vista, Service Pack 2"},
    {6003, "Windows Server 2008, Service Pack 2"},
    {7600, "Windows 7"},
    {7601, "Windows 7, Service Pack 1"},
    {8400, "Windows Home Server 2011"},
    {9200, "Windows 8"},
    {9600, "Windows 8.1"},
    {10240, "Windows 10, Version 1507"},
    {10586, "Windows 10, Version 1511"},
    {14393, "Windows 10, Version 1607"},
    {15063, "Windows 10, Version 1703"},
    {16299, "Windows 10, Version 1709"},
    {17134, "Windows 10, Version 1803"},
    {17763, "Windows 10, Version 1809"},
    {18362, "Windows 10, Version 1903"},
    {18363, "Windows 10, Version 1909"},
    {19041, "Windows 10, Version 2004"},
    {19042, "Windows 10, Version 20H2"},
    {19043, "Windows 10, Version 21H1"},
    {19044, "Windows 10, Version 21H2"},
    {19045, "Windows 10, Version 22H1"},
    {20348, "Windows Server 2022"},
    {22000, "Windows 11, Version 21H2"},
    {22621, "Windows 11, Version 22H2"},
};

// The row count is pinned, so adding or dropping a row also means changing this count, or the
// build fails.
static_assert(std::size(kOsNames) == 39);
// The lookup's binary search needs rows in ascending build order; a row out of place stops the
// build here instead of giving wrong names at run time.
static_assert(std::is_sorted(std::begin(kOsNames), std::end(kOsNames),
                             [](const OsName &a, const OsName &b) { return a.build < b.build; }));

} // namespace

QString OsNameForBuild(int build)
{
    // Finds the first row whose build is not below the one asked for. For 7601 that is the row
    // 7601 itself; for 7700 it is the row 8400.
    const auto it = std::lower_bound(std::begin(kOsNames), std::end(kOsNames), build,
                                     [](const OsName &row, int b) { return row.build < b; });
    // Only an exact build gives a name: 7700 lands on 8400, which differs, so it falls through to
    // "Undefined" rather than taking the nearest release.
    if (it != std::end(kOsNames) && it->build == build)
        return QString::fromLatin1(it->name);
    return QStringLiteral("Undefined");
}
