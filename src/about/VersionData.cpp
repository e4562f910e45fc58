/*
 * Reads an executable's version block into the fields of TEXEVersionData and names the running
 * operating system. GetEXEVersionData turns a missing block or translation into an OSError whose
 * code is picked by checking the file. It then reads each string from the table of the block's
 * first translation. GetOS reads the build number on Windows and looks it up with OsNameForBuild;
 * on other systems it asks Qt for the system's name.
 */
#include "about/VersionData.h"

#include "about/OsNames.h"
#include "platform/VersionResource.h"

#include <QFileInfo>
#include <QOperatingSystemVersion>
#include <QSysInfo>

#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// The code is kept as a member and also written into the message, ahead of the text on a second
// line.
OSError::OSError(int code, const QString &text)
    : ZelmarError(QStringLiteral("System Error.  Code: %1.\n%2").arg(code).arg(text)), m_code(code)
{
}

// Four codes get a fixed system text; any other code gets the general failure text.
OSError OSError::fromCode(int code)
{
    // The system's texts, without their closing full stop (the error box adds it).
    switch (code) {
    case kFileNotFound:
        return {code, QStringLiteral("The system cannot find the file specified")};
    case kAccessDenied:
        return {code, QStringLiteral("Access is denied")};
    case kResourceTypeNotFound:
        return {code, QStringLiteral("The specified resource type cannot be found in the image file")};
    case kResourceNameNotFound:
        return {code, QStringLiteral("The specified resource name cannot be found in the image file")};
    default:
        return {code, QStringLiteral("A call to an OS function failed")};
    }
}

TEXEVersionData GetEXEVersionData(const QString &path)
{
    TEXEVersionData data;
    const QByteArray block = VersionResource::readFromFile(path);
    // An empty block is explained by looking at the file. The existence test comes first, because
    // a file that is not there is not readable either, and testing readability first would report
    // access denied for it.
    if (block.isEmpty()) {
        const QFileInfo file(path);
        if (!file.exists())
            throw OSError::fromCode(OSError::kFileNotFound);
        if (!file.isReadable())
            throw OSError::fromCode(OSError::kAccessDenied);
        throw OSError::fromCode(OSError::kResourceTypeNotFound);
    }

    const auto translation = VersionResource::firstTranslation(block);
    // A block without a translation has no table to read the strings from.
    if (!translation)
        throw OSError::fromCode(OSError::kResourceNameNotFound);
    // The table path ends in a backslash, so each string name below is simply appended to it.
    const QString table = QStringLiteral("\\StringFileInfo\\") + VersionResource::tableKey(*translation)
                          + QLatin1Char('\\');

    // Each string name is paired with a pointer to its member, so the one loop below fills all
    // twelve fields.
    const std::pair<const char *, QString TEXEVersionData::*> fields[] = {
        {"CompanyName", &TEXEVersionData::CompanyName},
        {"FileDescription", &TEXEVersionData::FileDescription},
        {"FileVersion", &TEXEVersionData::FileVersion},
        {"InternalName", &TEXEVersionData::InternalName},
        {"LegalCopyright", &TEXEVersionData::LegalCopyright},
        {"LegalTrademarks", &TEXEVersionData::LegalTrademarks},
        {"OriginalFileName", &TEXEVersionData::OriginalFileName},
        {"ProductName", &TEXEVersionData::ProductName},
        {"ProductVersion", &TEXEVersionData::ProductVersion},
        {"Comments", &TEXEVersionData::Comments},
        {"PrivateBuild", &TEXEVersionData::PrivateBuild},
        {"SpecialBuild", &TEXEVersionData::SpecialBuild},
    };
    for (const auto &[name, field] : fields)
        data.*field = VersionResource::queryString(block, table + QLatin1String(name)).value_or(QString());
    return data;
}

#ifdef Q_OS_WIN
namespace {

// The build number as the system's version record holds it: from the version
// call, and on 6.2 (Windows 8) and later, where that call stops telling the
// truth to programs without a manifest, from the registry.
int windowsBuild()
{
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const bool known = GetVersionExW(&info);
#pragma GCC diagnostic pop
    // If the version call fails, the build is 0, which is in no table row, so GetOS then shows
    // "Undefined".
    int build = known ? int(info.dwBuildNumber) : 0;
    // Only 6.2 and later go to the registry; earlier versions keep the number from the version
    // call.
    if (known && (info.dwMajorVersion > 6 || (info.dwMajorVersion == 6 && info.dwMinorVersion >= 2))) {
        const auto read = [](const wchar_t *name) -> std::optional<int> {
            wchar_t text[64] = {};
            // The size given leaves out the last character of the zeroed buffer, so the text read
            // stays terminated.
            DWORD size = sizeof(text) - sizeof(wchar_t);
            if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", name,
                             RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
                return std::nullopt;
            bool ok = false;
            // The registry text is trimmed and must parse as a whole integer; otherwise the value
            // counts as absent.
            const int value = QString::fromWCharArray(text).trimmed().toInt(&ok);
            return ok ? std::optional<int>(value) : std::nullopt;
        };
        // CurrentBuild is tried first and CurrentBuildNumber second; if both are absent, the
        // version call's number stands.
        if (const auto current = read(L"CurrentBuild"))
            build = *current;
        else if (const auto number = read(L"CurrentBuildNumber"))
            build = *number;
    }
    return build;
}

} // namespace
#endif

QString GetOS()
{
#ifdef Q_OS_WIN
    // Build 0 or an unlisted build gives "Undefined", never an error.
    return OsNameForBuild(windowsBuild());
#else
    // No Windows build to look up: the system names itself.
    return QSysInfo::prettyProductName();
#endif
}
