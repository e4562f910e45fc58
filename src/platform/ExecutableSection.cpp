#include "platform/ExecutableSection.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>
#include <exception>
#include <optional>

namespace ExecutableSection {
namespace {

constexpr quint32 kShtNobits = 8;
constexpr quint16 kShnXindex = 0xFFFF;
// A section name table far beyond what any linker writes is a broken file.
constexpr qint64 kMaxNameTable = 16 * 1024 * 1024;

struct Layout
{
    bool is64;
    bool bigEndian;
};

struct SectionHeader
{
    quint32 name = 0;
    quint32 type = 0;
    quint64 offset = 0;
    quint64 size = 0;
    quint32 link = 0;
};

class ElfFile
{
public:
    explicit ElfFile(const QString &path) : m_file(path) {}

    bool open()
    {
        // Only regular files: opening a FIFO or device could block or never end.
        if (!QFileInfo(m_file.fileName()).isFile() || !m_file.open(QIODevice::ReadOnly))
            return false;
        m_size = quint64(m_file.size());
        return true;
    }

    // Exactly size bytes at offset, or nullopt when they are not all in the file.
    std::optional<QByteArray> readAt(quint64 offset, quint64 size)
    {
        if (size > m_size || offset > m_size - size)
            return std::nullopt;
        if (!m_file.seek(qint64(offset)))
            return std::nullopt;
        QByteArray bytes = m_file.read(qint64(size));
        if (quint64(bytes.size()) != size)
            return std::nullopt;
        return bytes;
    }

private:
    QFile m_file;
    quint64 m_size = 0;
};

class Fields
{
public:
    Fields(const QByteArray &bytes, bool bigEndian) : m_bytes(bytes), m_bigEndian(bigEndian) {}

    template<typename T>
    T at(qsizetype offset) const
    {
        const auto *p = reinterpret_cast<const uchar *>(m_bytes.constData()) + offset;
        return m_bigEndian ? qFromBigEndian<T>(p) : qFromLittleEndian<T>(p);
    }

    // An address-sized field: 8 bytes in ELF64, 4 in ELF32.
    quint64 word(qsizetype offset, bool is64) const
    {
        return is64 ? at<quint64>(offset) : at<quint32>(offset);
    }

private:
    const QByteArray &m_bytes;
    bool m_bigEndian;
};

std::optional<SectionHeader> sectionHeader(ElfFile &file, const Layout &layout, quint64 tableOffset,
                                           quint64 entrySize, quint64 index)
{
    // index < count and the whole table lie in the file (checked by the caller),
    // so this product does not overflow.
    const auto bytes = file.readAt(tableOffset + index * entrySize, layout.is64 ? 64 : 40);
    if (!bytes)
        return std::nullopt;
    const Fields f(*bytes, layout.bigEndian);
    SectionHeader h;
    h.name = f.at<quint32>(0);
    h.type = f.at<quint32>(4);
    if (layout.is64) {
        h.offset = f.at<quint64>(24);
        h.size = f.at<quint64>(32);
        h.link = f.at<quint32>(40);
    } else {
        h.offset = f.at<quint32>(16);
        h.size = f.at<quint32>(20);
        h.link = f.at<quint32>(24);
    }
    return h;
}

bool nameMatches(const QByteArray &names, quint32 offset, QByteArrayView name)
{
    const quint64 end = quint64(offset) + quint64(name.size());
    if (end >= quint64(names.size())) // the name and its NUL must be inside the table
        return false;
    return std::memcmp(names.constData() + offset, name.data(), size_t(name.size())) == 0
           && names.at(qsizetype(end)) == '\0';
}

QByteArray readSection(const QString &path, QByteArrayView name, qint64 maxSize)
{
    ElfFile file(path);
    if (!file.open())
        return {};
    const auto ident = file.readAt(0, 16);
    if (!ident || !ident->startsWith("\x7F" "ELF"))
        return {};
    const char elfClass = ident->at(4);
    const char data = ident->at(5);
    if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2))
        return {};
    const Layout layout{elfClass == 2, data == 2};

    const auto header = file.readAt(0, layout.is64 ? 64 : 52);
    if (!header)
        return {};
    const Fields h(*header, layout.bigEndian);
    const quint64 tableOffset = h.word(layout.is64 ? 40 : 32, layout.is64);
    const quint64 entrySize = h.at<quint16>(layout.is64 ? 58 : 46);
    quint64 count = h.at<quint16>(layout.is64 ? 60 : 48);
    quint64 namesIndex = h.at<quint16>(layout.is64 ? 62 : 50);
    if (tableOffset == 0 || entrySize < (layout.is64 ? 64u : 40u))
        return {};

    // Many sections: the real count and name-table index sit in section 0.
    if (count == 0 || namesIndex == kShnXindex) {
        const auto first = sectionHeader(file, layout, tableOffset, entrySize, 0);
        if (!first)
            return {};
        if (count == 0)
            count = first->size;
        if (namesIndex == kShnXindex)
            namesIndex = first->link;
    }
    // The whole table must lie in the file; this also bounds count.
    if (count == 0 || count > (~quint64(0) - tableOffset) / entrySize
        || !file.readAt(tableOffset + (count - 1) * entrySize, entrySize))
        return {};
    if (namesIndex >= count)
        return {};

    const auto namesHeader = sectionHeader(file, layout, tableOffset, entrySize, namesIndex);
    if (!namesHeader || namesHeader->type == kShtNobits
        || namesHeader->size > quint64(kMaxNameTable))
        return {};
    const auto names = file.readAt(namesHeader->offset, namesHeader->size);
    if (!names)
        return {};

    for (quint64 i = 1; i < count; ++i) {
        const auto section = sectionHeader(file, layout, tableOffset, entrySize, i);
        if (!section)
            return {};
        if (!nameMatches(*names, section->name, name))
            continue;
        if (section->type == kShtNobits || section->size > quint64(maxSize))
            return {};
        return file.readAt(section->offset, section->size).value_or(QByteArray());
    }
    return {};
}

} // namespace

QByteArray read(const QString &path, QByteArrayView name, qint64 maxSize)
{
    try {
        return readSection(path, name, maxSize);
    } catch (const std::exception &) { // out of memory: treated like an unreadable file
        return {};
    }
}

} // namespace ExecutableSection
