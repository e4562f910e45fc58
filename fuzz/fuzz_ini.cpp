// The settings file reader and writer over any file content: reads never
// fail, and a written key reads back while the others keep their values.
#include "FuzzSupport.h"

#include "platform/IniFile.h"
#include "shared/MyFunc.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    IniFile ini(fuzz::scratchFile(bytes, "quib.cfg"));
    const QString section = QStringLiteral("Settings");
    const QStringList keys{QStringLiteral("Top"), QStringLiteral("Left"), QStringLiteral("Color"),
                           QStringLiteral("UTC")};
    QStringList before;
    for (const QString &key : keys) {
        before << ini.ReadString(section, key, QStringLiteral("<none>"));
        StrToIntValue(before.last());
    }

    ini.WriteString(section, QStringLiteral("Theme"), QStringLiteral("Iceberg Classico"));
    fuzz::check(ini.ReadString(section, QStringLiteral("THEME"), QString()) == QLatin1String("Iceberg Classico"),
                "a written key reads back");
    for (qsizetype i = 0; i < keys.size(); ++i)
        fuzz::check(ini.ReadString(section, keys.at(i), QStringLiteral("<none>")) == before.at(i),
                    "writing one key leaves the others");
    return 0;
}
