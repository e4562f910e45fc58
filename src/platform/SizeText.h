#pragma once

#include <QString>

// A size for messages, in the largest unit that holds it whole: "1 GB",
// "256 MB", "16 KB", "1000 bytes".
inline QString SizeText(qint64 bytes)
{
    const struct
    {
        qint64 size;
        const char *name;
    } units[] = {{qint64(1) << 30, "GB"}, {qint64(1) << 20, "MB"}, {qint64(1) << 10, "KB"}};
    for (const auto &unit : units) {
        if (bytes >= unit.size && bytes % unit.size == 0)
            return QStringLiteral("%1 %2").arg(bytes / unit.size).arg(QLatin1String(unit.name));
    }
    return QStringLiteral("%1 bytes").arg(bytes);
}
