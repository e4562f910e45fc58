// The version block reader over any bytes, the ELF section reader over any
// file, and the writer's blocks read back by the reader.
#include "FuzzSupport.h"

#include "platform/Error.h"
#include "platform/ExecutableSection.h"
#include "platform/VersionResource.h"
#include "shared/MyFunc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The input as a version block.
    for (const char16_t *path : {u"\\", u"\\StringFileInfo\\040904E4\\FileVersion", u"\\VarFileInfo\\Translation",
                                 u"\\\\StringFileInfo\\\\040904e4\\ProductName", u"\\StringFileInfo"}) {
        VersionResource::queryValue(bytes, QStringView(path));
        VersionResource::queryString(bytes, QStringView(path));
    }
    if (const auto translation = VersionResource::firstTranslation(bytes))
        VersionResource::queryString(bytes, QStringLiteral("\\StringFileInfo\\")
                                                + VersionResource::tableKey(*translation)
                                                + QStringLiteral("\\FileVersion"));

    // The input as an executable file.
    const QString file = fuzz::scratchFile(bytes, "program");
    const QByteArray section = ExecutableSection::read(file, VersionResource::kSectionName, 0x10000);
    fuzz::check(section.size() <= 0x10000, "a section is never larger than asked for");
    VersionResource::readFromFile(file);
    GetFileVersionText(file);

    // A block written from the input's text reads back the same text.
    QString value = QString::fromUtf8(bytes.left(64));
    value.remove(QChar(u'\0'));
    VersionResource::VersionInfo info;
    info.stringTables = {{QStringLiteral("040904E4"), {{QStringLiteral("FileVersion"), value}}}};
    info.translations = {{0x0409, 0x04E4}};
    const QByteArray block = VersionResource::write(info);
    fuzz::check(VersionResource::queryString(block, u"\\StringFileInfo\\040904E4\\FileVersion") == value,
                "a written string reads back");
    fuzz::check(VersionResource::firstTranslation(block) == VersionResource::Translation{0x0409, 0x04E4},
                "a written translation reads back");
    return 0;
}
