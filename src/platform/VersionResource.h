#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

// The Windows VS_VERSIONINFO block: a writer, a lookup with VerQueryValueW
// semantics, and the read of an executable's own block (the version resource
// on Windows, the .zelmar_version section of an ELF file elsewhere).
namespace VersionResource {

inline constexpr const char *kSectionName = ".zelmar_version";

// One entry of \VarFileInfo\Translation.
struct Translation
{
    quint16 language = 0;
    quint16 codePage = 0;

    friend bool operator==(const Translation &, const Translation &) = default;
};

// A StringTable of \StringFileInfo, keyed by 8 hex digits such as "040904E4".
struct StringTable
{
    QString key;
    QList<std::pair<QString, QString>> strings; // name, value; written in this order
};

struct VersionInfo
{
    std::array<quint16, 4> fileVersion{};    // major, minor, release, build
    std::array<quint16, 4> productVersion{};
    QList<StringTable> stringTables;         // no StringFileInfo when empty
    QList<Translation> translations;         // no VarFileInfo when empty
};

// The block in the Windows layout. Throws ZelmarError when a part does not
// fit the 16-bit lengths of the format.
QByteArray write(const VersionInfo &info);

// The value bytes of a sub-block such as "\StringFileInfo\040904E4\FileVersion",
// "\VarFileInfo\Translation" or "\" (the fixed file info). Empty path parts are
// skipped and keys match case-insensitively, as VerQueryValueW does. A text
// value comes as UTF-16LE. nullopt when the path is missing or the block is
// malformed along it.
std::optional<QByteArray> queryValue(const QByteArray &block, QStringView subBlock);

// A text value up to its terminating NUL.
std::optional<QString> queryString(const QByteArray &block, QStringView subBlock);

// The first entry of \VarFileInfo\Translation.
std::optional<Translation> firstTranslation(const QByteArray &block);

// The StringTable key of a translation: language then code page, 4 upper-case
// hex digits each (0x0409, 0x04E4 gives "040904E4").
QString tableKey(Translation translation);

// The file's version block, or an empty array when the file has none or
// cannot be read. Never throws.
QByteArray readFromFile(const QString &path);

} // namespace VersionResource
