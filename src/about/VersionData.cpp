#include "about/VersionData.h"

#include "about/OsNames.h"
#include "platform/VersionResource.h"

#include <QFileInfo>
#include <QOperatingSystemVersion>
#include <QSysInfo>

OSError::OSError(int code, const QString &text)
    : ZelmarError(QStringLiteral("System Error.  Code: %1.\n%2").arg(code).arg(text)), m_code(code)
{
}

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
    if (block.isEmpty()) {
        const QFileInfo file(path);
        if (!file.exists())
            throw OSError::fromCode(OSError::kFileNotFound);
        if (!file.isReadable())
            throw OSError::fromCode(OSError::kAccessDenied);
        throw OSError::fromCode(OSError::kResourceTypeNotFound);
    }

    const auto translation = VersionResource::firstTranslation(block);
    if (!translation)
        throw OSError::fromCode(OSError::kResourceNameNotFound);
    const QString table = QStringLiteral("\\StringFileInfo\\") + VersionResource::tableKey(*translation)
                          + QLatin1Char('\\');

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

QString GetOS()
{
#ifdef Q_OS_WIN
    return OsNameForBuild(QOperatingSystemVersion::current().microVersion());
#else
    // No Windows build to look up: the system names itself.
    return QSysInfo::prettyProductName();
#endif
}
