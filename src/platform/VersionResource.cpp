/*
 * Builds and reads the binary version block of an executable. The block is a tree of nodes, each
 * made of a 6-byte header (total length, value length, type), a NUL-terminated UTF-16LE key,
 * padding to a 4-byte boundary, the value, and then child nodes. Writer appends nodes depth first:
 * begin reserves the length word and end patches it once the node's value and children are in, so
 * each begin must be closed by end in nested order. On the read side, nodeAt parses one node
 * within a bound, findChild walks a node's children and queryValue follows a backslash path down
 * from the root.
 */
#include "platform/VersionResource.h"

#include "platform/Error.h"
#include "platform/ExecutableSection.h"

#include <QtEndian>

#include <algorithm>
#include <exception>

#ifdef Q_OS_WIN
#include <windows.h>
#ifdef _MSC_VER
#pragma comment(lib, "version.lib")
#endif
#endif

namespace VersionResource {
namespace {

constexpr quint16 kTypeBinary = 0;
constexpr quint16 kTypeText = 1;
constexpr qsizetype kHeaderSize = 6; // wLength, wValueLength, wType
constexpr quint32 kFixedSignature = 0xFEEF04BD;
constexpr quint32 kFixedStrucVersion = 0x00010000;
constexpr quint32 kFixedFlagsMask = 0x3F;
constexpr quint32 kOsNtWindows32 = 0x00040004;
constexpr quint32 kFileTypeApp = 1;
// Also passed as the size cap to ExecutableSection::read.
constexpr qint64 kMaxBlock = 0x10000; // wLength is 16 bits

qsizetype align4(qsizetype offset)
{
    // Rounds up to a multiple of 4: 7 becomes 8, 8 stays 8 and 9 becomes 12.
    return (offset + 3) & ~qsizetype(3);
}

// ---- writing

class Writer
{
public:
    // Writes header, key and padding; the value and children follow.
    qsizetype begin(QStringView key, qsizetype valueLength, quint16 type)
    {
        // A NUL would end the key early when it is read back, and a backslash would split it into
        // two path steps in queryValue.
        if (key.isEmpty() || key.contains(QChar(u'\0')) || key.contains(QChar(u'\\')))
            throw ZelmarError(QStringLiteral("Invalid version key \"%1\"").arg(key));
        // valueLength counts UTF-16 units for text values and bytes for binary ones, which is how
        // nodeAt reads it back; either way it must fit the 16-bit field.
        if (valueLength > 0xFFFF)
            throw ZelmarError(QStringLiteral("Version value \"%1\" is too long").arg(key));
        // Padding before the header puts each node on a 4-byte boundary. The previous node's
        // length does not include this padding.
        padToDword();
        const qsizetype start = m_out.size();
        word(0); // wLength, set by end()
        word(quint16(valueLength));
        word(type);
        text(key);
        padToDword();
        return start;
    }

    void end(qsizetype start, QStringView key)
    {
        // Measured from the header to the current end, so it covers the value and every child
        // written since begin, but not padding added later before a sibling.
        const qsizetype length = m_out.size() - start;
        if (length > 0xFFFF)
            throw ZelmarError(QStringLiteral("Version block part \"%1\" is too long").arg(key));
        qToLittleEndian<quint16>(quint16(length), m_out.data() + start);
    }

    void word(quint16 value)
    {
        char bytes[2];
        qToLittleEndian<quint16>(value, bytes);
        m_out.append(bytes, 2);
    }

    void dword(quint32 value)
    {
        char bytes[4];
        qToLittleEndian<quint32>(value, bytes);
        m_out.append(bytes, 4);
    }

    // UTF-16LE with the terminating NUL.
    void text(QStringView value)
    {
        // Writes UTF-16 code units as they are, so a character outside the BMP goes out as its
        // surrogate pair.
        for (const QChar c : value)
            word(c.unicode());
        word(0);
    }

    void padToDword()
    {
        while (m_out.size() % 4 != 0)
            m_out.append('\0');
    }

    QByteArray result() const { return m_out; }

private:
    QByteArray m_out;
};

void writeFixedInfo(Writer &w, const VersionInfo &info)
{
    // Splits a four-part version into two dwords with the first two parts high: {1, 2, 3, 4} gives
    // 0x00010002 and 0x00030004.
    const auto high = [](const std::array<quint16, 4> &v) { return quint32(v[0]) << 16 | v[1]; };
    const auto low = [](const std::array<quint16, 4> &v) { return quint32(v[2]) << 16 | v[3]; };
    w.dword(kFixedSignature);
    w.dword(kFixedStrucVersion);
    w.dword(high(info.fileVersion));
    w.dword(low(info.fileVersion));
    w.dword(high(info.productVersion));
    w.dword(low(info.productVersion));
    w.dword(kFixedFlagsMask);
    w.dword(0); // file flags
    w.dword(kOsNtWindows32);
    w.dword(kFileTypeApp);
    w.dword(0); // file subtype
    w.dword(0); // file date, high
    w.dword(0); // file date, low
}

// The thirteen dwords written by writeFixedInfo, 13 × 4 = 52; the root's declared value length
// must match this.
constexpr qsizetype kFixedInfoSize = 52;

// ---- reading

quint16 wordAt(const QByteArray &block, qsizetype offset)
{
    return qFromLittleEndian<quint16>(block.constData() + offset);
}

struct Node
{
    qsizetype end = 0; // one past the node's last byte
    QString key;
    qsizetype valueStart = 0;
    qsizetype valueSize = 0; // bytes, clamped to the node
    qsizetype childrenStart = 0;
};

// The node at start, or nullopt when it does not fit inside limit.
std::optional<Node> nodeAt(const QByteArray &block, qsizetype start, qsizetype limit)
{
    // Requires room for the whole 6-byte header before reading any word of it.
    if (start < 0 || limit - start < kHeaderSize)
        return std::nullopt;
    const quint16 length = wordAt(block, start);
    const quint16 valueLength = wordAt(block, start + 2);
    const quint16 type = wordAt(block, start + 4);
    // A length below the header would loop forever or step backwards.
    if (length < kHeaderSize || length > limit - start)
        return std::nullopt;

    Node node;
    node.end = start + length;
    qsizetype pos = start + kHeaderSize;
    // Reads the key one UTF-16 unit at a time up to its NUL, and that NUL must lie inside the
    // node.
    for (;; pos += 2) {
        if (node.end - pos < 2)
            return std::nullopt; // key without its NUL
        const quint16 c = wordAt(block, pos);
        if (c == 0)
            break;
        node.key.append(QChar(c));
    }
    // For a node at offset 0 with the 11-character key "Translation", the key runs from 6 to 28,
    // the NUL ends at 30 and the value starts at 32. Both the value start and the value size are
    // clamped, so an overstated valueLength cannot reach past the node.
    node.valueStart = std::min(align4(pos + 2), node.end);
    // Text lengths are in UTF-16 units, so they are doubled to get bytes.
    const qsizetype declared = type == kTypeText ? qsizetype(valueLength) * 2 : valueLength;
    node.valueSize = std::min(declared, node.end - node.valueStart);
    // Children begin after the value, rounded up to 4. For a node with no children this lands at
    // or past end, and findChild then finds none.
    node.childrenStart = align4(node.valueStart + node.valueSize);
    return node;
}

std::optional<Node> findChild(const QByteArray &block, const Node &parent, QStringView key)
{
    qsizetype pos = parent.childrenStart;
    // Stops once less than a header remains, which skips trailing padding. A malformed child ends
    // the search with nothing, even when a later sibling would match.
    while (parent.end - pos >= kHeaderSize) {
        const auto child = nodeAt(block, pos, parent.end);
        if (!child)
            return std::nullopt;
        if (QStringView(child->key).compare(key, Qt::CaseInsensitive) == 0)
            return child;
        pos = align4(child->end);
    }
    return std::nullopt;
}

} // namespace

QByteArray write(const VersionInfo &info)
{
    Writer w;
    const QString rootKey = QStringLiteral("VS_VERSION_INFO");
    const qsizetype root = w.begin(rootKey, kFixedInfoSize, kTypeBinary);
    writeFixedInfo(w, info);

    // An empty list of string tables or translations leaves out that whole branch.
    if (!info.stringTables.isEmpty()) {
        const QString fileInfoKey = QStringLiteral("StringFileInfo");
        const qsizetype fileInfo = w.begin(fileInfoKey, 0, kTypeText);
        for (const StringTable &table : info.stringTables) {
            const qsizetype tableStart = w.begin(table.key, 0, kTypeText);
            for (const auto &[name, value] : table.strings) {
                // value.size() + 1 counts the terminating NUL, in UTF-16 units.
                const qsizetype entry = w.begin(name, value.size() + 1, kTypeText);
                w.text(value);
                w.end(entry, name);
            }
            w.end(tableStart, table.key);
        }
        w.end(fileInfo, fileInfoKey);
    }

    if (!info.translations.isEmpty()) {
        const QString varInfoKey = QStringLiteral("VarFileInfo");
        const QString translationKey = QStringLiteral("Translation");
        const qsizetype varInfo = w.begin(varInfoKey, 0, kTypeText);
        // A binary value length in bytes, two words per pair, so two translations give 8.
        const qsizetype var = w.begin(translationKey, info.translations.size() * 4, kTypeBinary);
        for (const Translation &t : info.translations) {
            w.word(t.language);
            w.word(t.codePage);
        }
        w.end(var, translationKey);
        w.end(varInfo, varInfoKey);
    }

    w.end(root, rootKey);
    return w.result();
}

std::optional<QByteArray> queryValue(const QByteArray &block, QStringView subBlock)
{
    auto node = nodeAt(block, 0, block.size());
    // The root key must match exactly, while path steps below it compare without regard to case.
    if (!node || node->key != QLatin1String("VS_VERSION_INFO"))
        return std::nullopt;
    // Empty steps are dropped, so "\StringFileInfo" and "StringFileInfo\" name the same node, and
    // an empty path yields the root's own value, the fixed info.
    for (const QStringView part : subBlock.split(u'\\', Qt::SkipEmptyParts)) {
        node = findChild(block, *node, part);
        if (!node)
            return std::nullopt;
    }
    // The value is copied out; a node whose value size is zero gives an empty array.
    return block.mid(node->valueStart, node->valueSize);
}

std::optional<QString> queryString(const QByteArray &block, QStringView subBlock)
{
    const auto value = queryValue(block, subBlock);
    if (!value)
        return std::nullopt;
    QString text;
    // Reads whole UTF-16 units up to the first NUL or the end of the value; a trailing odd byte is
    // ignored.
    for (qsizetype i = 0; i + 1 < value->size(); i += 2) {
        const quint16 c = wordAt(*value, i);
        if (c == 0)
            break;
        text.append(QChar(c));
    }
    return text;
}

std::optional<Translation> firstTranslation(const QByteArray &block)
{
    const auto value = queryValue(block, u"\\VarFileInfo\\Translation");
    // Only the first pair counts: the language is in the first word and the code page in the
    // second.
    if (!value || value->size() < 4)
        return std::nullopt;
    return Translation{wordAt(*value, 0), wordAt(*value, 2)};
}

QString tableKey(Translation translation)
{
    // Writes each part as four uppercase hex digits: language 0xab and code page 0x12cd give
    // "00AB12CD".
    return QStringLiteral("%1%2")
        .arg(translation.language, 4, 16, QLatin1Char('0'))
        .arg(translation.codePage, 4, 16, QLatin1Char('0'))
        .toUpper();
}

QByteArray readFromFile(const QString &path)
{
    try {
#ifdef Q_OS_WIN
        const auto *name = reinterpret_cast<const wchar_t *>(path.utf16());
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(name, &handle);
        // Zero means the file has no version block or could not be read; either way the result is
        // an empty array.
        if (size == 0)
            return {};
        QByteArray block(qsizetype(size), '\0');
        if (!GetFileVersionInfoW(name, 0, size, block.data()))
            return {};
        return block;
#else
        return ExecutableSection::read(path, kSectionName, kMaxBlock);
#endif
    } catch (const std::exception &) { // out of memory: as if there were no block
        return {};
    }
}

} // namespace VersionResource
