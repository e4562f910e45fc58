#include "shared/MyFunc.h"

#include "platform/VersionResource.h"

#include <exception>

QString GetFileVersionText(const QString &path)
{
    try {
        const QByteArray block = VersionResource::readFromFile(path);
        if (block.isEmpty())
            return {};
        // Only this table: a block in another language or code page has no version for us.
        const auto version =
            VersionResource::queryString(block, u"\\StringFileInfo\\040904E4\\FileVersion");
        return version ? TrimControl(*version) : QString();
    } catch (const std::exception &) { // the caption simply goes without a version
        return {};
    }
}
