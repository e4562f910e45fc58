/*
 * Checks VersionResource from both ends. write() builds a version block from a VersionInfo;
 * queryValue and queryString walk backslash-separated paths through it; firstTranslation and
 * tableKey name a table; GetFileVersionText finds the block in a file and returns its FileVersion
 * text. Blocks come from write() or are spelled out byte by byte with Bytes, and makeElf wraps
 * them in minimal ELF files that fixture() saves under a temporary folder kept for the whole
 * object. The corruption slots patch one field at a time and expect an absent or empty result
 * rather than a wrong value. The last three slots read executables from the build, comparing
 * against version macros defined at compile time.
 */
#include "platform/Error.h"
#include "platform/VersionResource.h"
#include "shared/MyFunc.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace VersionResource;

namespace {

// The table key here is what tableKey gives for the translation {0x0409, 0x04E4}, the one tinyInfo
// and versionBlock use by default.
const QString kFileVersionPath = QStringLiteral("\\StringFileInfo\\040904E4\\FileVersion");

// Little-endian pieces of a hand-written block.
struct Bytes
{
    QByteArray data;
    // Appends a 16-bit word in little-endian order and returns the builder so calls can be
    // chained.
    Bytes &w(quint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        data.append(b, 2);
        return *this;
    }
    // Appends a 32-bit value the same way.
    Bytes &d(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        data.append(b, 4);
        return *this;
    }
    // Widens each byte to one 16-bit unit, so only ASCII keys are spelled correctly.
    Bytes &text(const char *s) // UTF-16LE with NUL
    {
        for (; *s; ++s)
            w(uchar(*s));
        return w(0);
    }
    // Adds n zero bytes, which the layout uses to reach 4-byte alignment.
    Bytes &pad(int n)
    {
        data.append(n, '\0');
        return *this;
    }
};

// The smallest useful block: one table with one string, one translation.
VersionInfo tinyInfo()
{
    VersionInfo info;
    info.fileVersion = {1, 2, 3, 4};
    info.productVersion = {1, 2, 0, 0};
    info.stringTables = {{QStringLiteral("040904E4"), {{QStringLiteral("FileVersion"), QStringLiteral("1.0")}}}};
    info.translations = {{0x0409, 0x04E4}};
    return info;
}

// Only tables and translations are set. The fixed version numbers keep their defaults.
QByteArray blockWith(const QList<StringTable> &tables, const QList<Translation> &translations)
{
    VersionInfo info;
    info.stringTables = tables;
    info.translations = translations;
    return write(info);
}

QByteArray versionBlock(const QString &tableKey, const QString &fileVersion,
                        Translation translation = {0x0409, 0x04E4})
{
    // CompanyName comes first, so FileVersion is never the table's first string.
    return blockWith({{tableKey, {{QStringLiteral("CompanyName"), QStringLiteral("Zelmar International")},
                                  {QStringLiteral("FileVersion"), fileVersion}}}},
                     {translation});
}

// ---- a minimal ELF file: header, section data, names, section header table last

struct ElfSection
{
    QByteArray name;
    QByteArray data;
};

// Writes width bytes of value at offset in the chosen byte order. Other widths write nothing, and
// offset plus width must lie inside bytes.
void put(QByteArray &bytes, qsizetype offset, int width, quint64 value, bool bigEndian)
{
    char *p = bytes.data() + offset;
    switch (width) {
    case 1: *p = char(value); break;
    case 2: bigEndian ? qToBigEndian(quint16(value), p) : qToLittleEndian(quint16(value), p); break;
    case 4: bigEndian ? qToBigEndian(quint32(value), p) : qToLittleEndian(quint32(value), p); break;
    case 8: bigEndian ? qToBigEndian(value, p) : qToLittleEndian(value, p); break;
    }
}

// Layout: an empty header, each section's data aligned to 4, the name table, padding to 8, then
// the section header table. The header is filled in last because only then is the table offset
// known.
QByteArray makeElf(bool is64, bool bigEndian, const QList<ElfSection> &sections)
{
    // ELF header and section header sizes for the 64-bit and 32-bit classes.
    const int headerSize = is64 ? 64 : 52;
    const int entrySize = is64 ? 64 : 40;
    QByteArray out(headerSize, '\0');

    struct Placed { quint32 name; quint32 type; quint64 offset; quint64 size; };
    QList<Placed> placed;
    // The name table starts with a NUL so that offset 0 is the empty name.
    QByteArray names(1, '\0');
    for (const ElfSection &s : sections) {
        while (out.size() % 4)
            out.append('\0');
        // Each name's offset is the table's size so far. For elfWithBlock, ".text" gets 1, and
        // after "\0.text\0" the next name gets 7.
        placed.append({quint32(names.size()), 1 /* PROGBITS */, quint64(out.size()), quint64(s.data.size())});
        names += s.name + '\0';
        out += s.data;
    }
    // .shstrtab is listed last. Its size is set on the next lines, after its own name has been
    // added.
    placed.append({quint32(names.size()), 3 /* STRTAB */, quint64(out.size()), 0});
    names += QByteArray(".shstrtab") + '\0';
    placed.last().size = quint64(names.size());
    out += names;
    while (out.size() % 8)
        out.append('\0');
    const quint64 tableOffset = quint64(out.size());

    // Entry 0 is the reserved null entry, so item i of placed becomes section i+1.
    out += QByteArray(entrySize, '\0'); // section 0
    for (const Placed &p : placed) {
        QByteArray h(entrySize, '\0');
        put(h, 0, 4, p.name, bigEndian);
        put(h, 4, 4, p.type, bigEndian);
        // sh_offset is at byte 24 (64-bit) or 16 (32-bit), and sh_size is at 32 or 20.
        put(h, is64 ? 24 : 16, is64 ? 8 : 4, p.offset, bigEndian);
        put(h, is64 ? 32 : 20, is64 ? 8 : 4, p.size, bigEndian);
        out += h;
    }

    out[0] = '\x7F';
    out[1] = 'E';
    out[2] = 'L';
    out[3] = 'F';
    // EI_CLASS (2 for 64-bit, 1 for 32-bit), then EI_DATA (2 for big-endian, 1 for little-endian),
    // then EI_VERSION 1.
    out[4] = is64 ? 2 : 1;
    out[5] = bigEndian ? 2 : 1;
    out[6] = 1;
    put(out, 16, 2, 2, bigEndian);   // executable
    // The e_machine value for x86-64 or for i386.
    put(out, 18, 2, is64 ? 62 : 3, bigEndian);
    put(out, 20, 4, 1, bigEndian);
    if (is64) {
        put(out, 40, 8, tableOffset, bigEndian);
        put(out, 52, 2, 64, bigEndian);
        put(out, 58, 2, quint64(entrySize), bigEndian);
        // e_shnum counts the null entry too. e_shstrndx is the index of .shstrtab: with
        // elfWithBlock's three sections they are 5 and 4.
        put(out, 60, 2, quint64(placed.size() + 1), bigEndian);
        put(out, 62, 2, quint64(placed.size()), bigEndian);
    } else {
        // The same fields at their 32-bit offsets.
        put(out, 32, 4, tableOffset, bigEndian);
        put(out, 40, 2, 52, bigEndian);
        put(out, 46, 2, quint64(entrySize), bigEndian);
        put(out, 48, 2, quint64(placed.size() + 1), bigEndian);
        put(out, 50, 2, quint64(placed.size()), bigEndian);
    }
    return out;
}

QByteArray elfWithBlock(const QByteArray &block, bool is64 = true, bool bigEndian = false)
{
    // The version section sits between two others, so it is neither the first nor the last.
    return makeElf(is64, bigEndian,
                   {{".text", QByteArray(16, '\x90')}, {kSectionName, block}, {".data", "abc"}});
}

std::optional<QString> found(const char *text)
{
    // Wraps text as a present value, to compare against the optional results of queries.
    return QString::fromUtf8(text);
}

} // namespace

// Lets QFETCH and addColumn carry std::optional<QString>.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestVersion : public QObject
{
    Q_OBJECT

private slots:
    void writerLayout();
    void writerRejectsOversizedParts();
    void query_data();
    void query();
    void translations();
    void truncatedBlocks();
    void corruptBlock_data();
    void corruptBlock();
    void fileVersionText_data();
    void fileVersionText();
    void truncatedElf();
    void corruptElf_data();
    void corruptElf();
    void ownExecutable();
    void strippedExecutable();
    void programExecutable();

private:
    QString fixture(const QByteArray &bytes);

    // Lives as long as the test object, so files persist across slots until it is destroyed.
    QTemporaryDir m_dir;
    // Numbers files f0, f1 and so on. strippedExecutable also uses it to name its copies.
    int m_files = 0;
};

QString TestVersion::fixture(const QByteArray &bytes)
{
    const QString path = m_dir.filePath(QStringLiteral("f%1").arg(m_files++));
    QFile file(path);
    // A short write aborts the run, since any later comparison would check the wrong bytes.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

void TestVersion::writerLayout()
{
    // The layout Windows reads, spelled out by hand: every length and padding.
    Bytes e;
    // Root header: total length 260, value length 52, type 0. The 6-byte header plus 32 bytes of
    // key reach 38, and 2 bytes of padding put the value at 40.
    e.w(260).w(52).w(0).text("VS_VERSION_INFO").pad(2);
    e.d(0xFEEF04BD).d(0x00010000).d(0x00010002).d(0x00030004).d(0x00010002).d(0);
    e.d(0x3F).d(0).d(0x00040004).d(1).d(0).d(0).d(0);
    // 92 plus its length of 100 ends exactly at 192, where VarFileInfo begins. Its 36 bytes of
    // header and key leave the table aligned at 128.
    e.w(100).w(0).w(1).text("StringFileInfo");                // at 92
    e.w(64).w(0).w(1).text("040904E4");                       // at 128
    // The value length 4 counts UTF-16 units including the NUL, and type 1 marks text. 6 + 24 + 2
    // of padding puts "1.0" at 184, ending at 192.
    e.w(40).w(4).w(1).text("FileVersion").pad(2).text("1.0"); // at 152
    e.w(68).w(0).w(1).text("VarFileInfo").pad(2);             // at 192
    // For this binary value, type 0, the length 4 counts bytes: one language word and one code
    // page word. 192 + 32 + 36 = 260, the root length.
    e.w(36).w(4).w(0).text("Translation").pad(2).w(0x0409).w(0x04E4);

    const QByteArray block = write(tinyInfo());
    QCOMPARE(block.toHex(' '), e.data.toHex(' '));
    // The root path returns the 52 value bytes that follow the 40-byte header.
    QCOMPARE(queryValue(block, u"\\"), e.data.mid(40, 52)); // the fixed file info
}

void TestVersion::writerRejectsOversizedParts()
{
    VersionInfo longValue;
    // 40000 characters take 80000 bytes, more than a 16-bit length field can hold.
    longValue.stringTables = {{QStringLiteral("040904E4"), {{QStringLiteral("Comments"), QString(40000, u'x')}}}};
    QVERIFY_THROWS_EXCEPTION(ZelmarError, write(longValue));

    // Each value takes 30000 bytes, but the three together overflow the table's length.
    VersionInfo manyValues; // each fits, the table does not
    manyValues.stringTables = {{QStringLiteral("040904E4"), {}}};
    for (int i = 0; i < 3; ++i)
        manyValues.stringTables[0].strings.append({QStringLiteral("S%1").arg(i), QString(15000, u'x')});
    QVERIFY_THROWS_EXCEPTION(ZelmarError, write(manyValues));

    VersionInfo badKey; // could never be looked up
    // A backslash in a key would split it during lookup.
    badKey.stringTables = {{QStringLiteral("040904E4"), {{QStringLiteral("File\\Version"), QStringLiteral("1")}}}};
    QVERIFY_THROWS_EXCEPTION(ZelmarError, write(badKey));
}

void TestVersion::query_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<std::optional<QString>>("expected");

    const auto none = std::optional<QString>();
    QTest::newRow("plain") << kFileVersionPath << found("2.1.5.35");
    QTest::newRow("second table") << "\\StringFileInfo\\040704E4\\FileVersion" << found("9.9");
    // Path segments match in any case.
    QTest::newRow("keys in other case") << "\\stringfileinfo\\040904e4\\FILEVERSION" << found("2.1.5.35");
    QTest::newRow("no leading backslash") << "StringFileInfo\\040904E4\\FileVersion" << found("2.1.5.35");
    // Empty segments, including a leading or trailing one, are skipped.
    QTest::newRow("doubled and trailing backslashes")
        << "\\\\StringFileInfo\\\\040904E4\\FileVersion\\" << found("2.1.5.35");
    // "ab" plus NUL is 6 bytes, so the next string needs 2 bytes of padding that the lookup must
    // skip.
    QTest::newRow("after an unaligned value") << "\\StringFileInfo\\040904E4\\After" << found("x");
    QTest::newRow("non-ASCII value") << "\\StringFileInfo\\040904E4\\LegalCopyright"
                                     << found("Copyright © 2022 Zelmar – Übersee");
    QTest::newRow("empty value") << "\\StringFileInfo\\040904E4\\Comments" << found("");
    // A node with children but no text value gives an empty string, not an absent one.
    QTest::newRow("inner node") << "\\StringFileInfo" << found("");
    QTest::newRow("missing string") << "\\StringFileInfo\\040904E4\\PrivateBuild" << none;
    QTest::newRow("missing table") << "\\StringFileInfo\\040904B0\\FileVersion" << none;
    // Keys must match whole: a prefix or an extension of "FileVersion" finds nothing.
    QTest::newRow("key prefix") << "\\StringFileInfo\\040904E4\\FileVers" << none;
    QTest::newRow("key extended") << "\\StringFileInfo\\040904E4\\FileVersionX" << none;
    QTest::newRow("below a string") << "\\StringFileInfo\\040904E4\\FileVersion\\x" << none;
    // Only the backslash separates segments.
    QTest::newRow("forward slashes") << "/StringFileInfo/040904E4/FileVersion" << none;
}

void TestVersion::query()
{
    QFETCH(QString, path);
    QFETCH(std::optional<QString>, expected);

    const QByteArray block = blockWith(
        {{QStringLiteral("040904E4"),
          {{QStringLiteral("FileVersion"), QStringLiteral("2.1.5.35")},
           {QStringLiteral("Comments"), QString()},
           {QStringLiteral("LegalCopyright"), QStringLiteral("Copyright © 2022 Zelmar – Übersee")},
           {QStringLiteral("Odd"), QStringLiteral("ab")},
           {QStringLiteral("After"), QStringLiteral("x")}}},
         {QStringLiteral("040704E4"), {{QStringLiteral("FileVersion"), QStringLiteral("9.9")}}}},
        {{0x0409, 0x04E4}, {0x0407, 0x04E4}});

    QCOMPARE(queryString(block, path), expected);
}

void TestVersion::translations()
{
    // The first translation names the table to read, whatever else is there.
    const QByteArray block = blockWith(
        {{QStringLiteral("040904E4"), {{QStringLiteral("Comments"), QStringLiteral("latin-1")}}},
         {QStringLiteral("040904B0"), {{QStringLiteral("Comments"), QStringLiteral("unicode")}}}},
        {{0x0409, 0x04B0}, {0x0409, 0x04E4}});

    // The raw value is little-endian word pairs in their stored order: 0x0409 0x04B0 becomes bytes
    // 09 04 b0 04. A trailing backslash changes nothing.
    QCOMPARE(queryValue(block, u"\\VarFileInfo\\Translation"), QByteArray::fromHex("0904b004" "0904e404"));
    QCOMPARE(queryValue(block, u"\\VarFileInfo\\Translation\\"), QByteArray::fromHex("0904b004" "0904e404"));
    const auto first = firstTranslation(block);
    QVERIFY(first);
    // The first stored pair wins even though the other table comes first among the tables.
    QCOMPARE(*first, (Translation{0x0409, 0x04B0}));
    QCOMPARE(tableKey(*first), QStringLiteral("040904B0"));
    QCOMPARE(queryString(block, QStringLiteral("\\StringFileInfo\\%1\\Comments").arg(tableKey(*first))),
             found("unicode"));

    QCOMPARE(tableKey({0x0409, 0x04E4}), QStringLiteral("040904E4"));
    // Four upper-case hex digits for the language, then four for the code page.
    QCOMPARE(tableKey({0xABCD, 0x000F}), QStringLiteral("ABCD000F"));

    const QByteArray withoutTranslation = blockWith({{QStringLiteral("040904E4"), {}}}, {});
    // With no translations, neither a first translation nor a Translation value exists.
    QVERIFY(!firstTranslation(withoutTranslation));
    QVERIFY(!queryValue(withoutTranslation, u"\\VarFileInfo\\Translation"));
}

void TestVersion::truncatedBlocks()
{
    const QByteArray block = write(tinyInfo());
    // The root declares 260 bytes, more than any shorter prefix holds, so every prefix, including
    // the empty one, must find nothing.
    for (qsizetype n = 0; n < block.size(); ++n)
        QVERIFY2(!queryString(block.left(n), kFileVersionPath), qPrintable(QString::number(n)));
    // A buffer larger than the block, as the platform may hand out, is fine.
    QCOMPARE(queryString(block + QByteArray(64, '\xFF'), kFileVersionPath), found("1.0"));

    // No byte value anywhere may send a lookup out of the buffer or into a loop.
    for (qsizetype i = 0; i < block.size(); ++i) {
        // The results are discarded. These calls only have to return without reading outside the
        // buffer.
        for (const char v : {'\x00', '\x01', '\x7F', '\xFF'}) {
            QByteArray bad = block;
            bad[i] = v;
            queryString(bad, kFileVersionPath);
            queryString(bad, u"\\");
            firstTranslation(bad);
        }
    }
}

void TestVersion::corruptBlock_data()
{
    // Offsets in the tiny block: StringTable at 128, its one String at 152,
    // the String's value at 184, the next sibling (VarFileInfo) at 192.
    QTest::addColumn<QList<int>>("patches"); // offset, 16-bit word, ...
    QTest::addColumn<std::optional<QString>>("expected");

    const auto none = std::optional<QString>();
    QTest::newRow("unchanged") << QList<int>{} << found("1.0");
    // Byte 6 is the first key character. Unlike path segments, the root key is checked exactly, so
    // "vS_VERSION_INFO" rejects the block.
    QTest::newRow("root key") << QList<int>{6, 'v'} << none;
    QTest::newRow("string of length 0") << QList<int>{152, 0} << none;
    // A length of 6 covers the header alone, with no room for a key.
    QTest::newRow("string of header length") << QList<int>{152, 6} << none;
    QTest::newRow("string longer than its table") << QList<int>{152, 0xFFFF} << none;
    // 28 leaves 22 bytes after the header: "FileVersion" without its NUL.
    QTest::newRow("string key without NUL") << QList<int>{152, 28} << none;
    QTest::newRow("table longer than the block") << QList<int>{128, 0xFFFF} << none;
    // The value is cut at the string's end, 192, so "1.0" is still read.
    QTest::newRow("value length past the string") << QList<int>{154, 0xFFFF} << found("1.0");
    // Byte 190 held the NUL after "1.0". With 'x' there, the value runs to the string's end and
    // reads "1.0x".
    QTest::newRow("value without NUL ends with the string") << QList<int>{154, 0xFFFF, 190, 'x'} << found("1.0x");
}

void TestVersion::corruptBlock()
{
    QFETCH(QList<int>, patches);
    QFETCH(std::optional<QString>, expected);

    QByteArray block = write(tinyInfo());
    // Entries come in pairs of offset and word. A trailing odd entry is ignored.
    for (qsizetype i = 0; i + 1 < patches.size(); i += 2)
        qToLittleEndian(quint16(patches[i + 1]), block.data() + patches[i]);
    QCOMPARE(queryString(block, kFileVersionPath), expected);
}

void TestVersion::fileVersionText_data()
{
    QTest::addColumn<QByteArray>("content"); // "<missing>" and "<folder>" are not files
    QTest::addColumn<QString>("expected");

    const QString v = QStringLiteral("2.1.5.35");
    const QByteArray block = versionBlock(QStringLiteral("040904E4"), v);
    QTest::newRow("ELF64") << elfWithBlock(block) << v;
    QTest::newRow("ELF32") << elfWithBlock(block, false) << v;
    QTest::newRow("ELF64 big-endian") << elfWithBlock(block, true, true) << v;
    QTest::newRow("ELF32 big-endian") << elfWithBlock(block, false, true) << v;
    // Spaces, tabs, CR and LF are trimmed from both ends, while blanks inside stay.
    QTest::newRow("blanks and controls around")
        << elfWithBlock(versionBlock(QStringLiteral("040904E4"), QStringLiteral(" \t 2.1.5.35 \r\n"))) << v;
    QTest::newRow("blank inside kept")
        << elfWithBlock(versionBlock(QStringLiteral("040904E4"), QStringLiteral(" 2.1 beta "))) << "2.1 beta";
    QTest::newRow("table key in lower case")
        << elfWithBlock(versionBlock(QStringLiteral("040904e4"), v)) << v;
    // Only the 040904E4 table is read. A table for another language or code page alone gives
    // nothing.
    QTest::newRow("only another language")
        << elfWithBlock(versionBlock(QStringLiteral("040704E4"), v, {0x0407, 0x04E4})) << QString();
    QTest::newRow("only another code page")
        << elfWithBlock(versionBlock(QStringLiteral("040904B0"), v, {0x0409, 0x04B0})) << QString();
    // FileVersion still comes from 040904E4 even when the first translation names another table.
    QTest::newRow("our table though another is first")
        << elfWithBlock(blockWith({{QStringLiteral("040904B0"), {{QStringLiteral("FileVersion"), QStringLiteral("9")}}},
                                   {QStringLiteral("040904E4"), {{QStringLiteral("FileVersion"), v}}}},
                                  {{0x0409, 0x04B0}}))
        << v;
    QTest::newRow("no FileVersion")
        << elfWithBlock(blockWith({{QStringLiteral("040904E4"), {{QStringLiteral("Comments"), v}}}}, {{0x0409, 0x04E4}}))
        << QString();
    QTest::newRow("section holds no block") << elfWithBlock(QByteArray(200, 'Z')) << QString();
    // The section holds a valid block plus 70000 zero bytes, more than a block's 16-bit length
    // allows, and it is rejected.
    QTest::newRow("section beyond a block's size") << elfWithBlock(block + QByteArray(70000, '\0')) << QString();
    // Section names must match exactly: one character too few or too many finds nothing.
    QTest::newRow("ELF without the section")
        << makeElf(true, false, {{".text", "code"}, {".zelmar_versio", block}, {".zelmar_version2", block}})
        << QString();
    // A bare block without an ELF wrapper is not searched.
    QTest::newRow("block alone, not in an ELF file") << block << QString();
    QTest::newRow("text file") << QByteArray("FileVersion=2.1.5.35\n") << QString();
    QTest::newRow("empty file") << QByteArray() << QString();
    QTest::newRow("missing file") << QByteArray("<missing>") << QString();
    QTest::newRow("folder") << QByteArray("<folder>") << QString();
}

void TestVersion::fileVersionText()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);

#ifdef Q_OS_WIN
    if (content.startsWith("\x7f" "ELF"))
        QSKIP("ELF files carry the block on Linux; Windows reads its own version resource (ownExecutable)");
#endif
    QString path;
    if (content == "<missing>") {
        path = m_dir.filePath(QStringLiteral("does-not-exist"));
    } else if (content == "<folder>") {
        path = m_dir.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(path));
    } else {
        path = fixture(content);
    }
    QCOMPARE(GetFileVersionText(path), expected);
}

void TestVersion::truncatedElf()
{
#ifdef Q_OS_WIN
    QSKIP("ELF files carry the block on Linux; Windows reads its own version resource (ownExecutable)");
#endif
    const QByteArray elf = elfWithBlock(versionBlock(QStringLiteral("040904E4"), QStringLiteral("2.1.5.35")));
    const QString path = m_dir.filePath(QStringLiteral("truncated"));
    // The section header table comes last, so every shorter file has lost it.
    for (qsizetype n = 0; n < elf.size(); ++n) {
        QFile file(path);
        // Truncate empties the same file each round before the next, shorter prefix is written.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(elf.left(n));
        file.close();
        QVERIFY2(GetFileVersionText(path).isEmpty(), qPrintable(QString::number(n)));
    }
}

void TestVersion::corruptElf_data()
{
    // Fields of the ELF64 fixture: header (-1) or section header n
    // (1 = the version section, 2 = .shstrtab).
    QTest::addColumn<int>("where");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("width");
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QString>("expected");

    const QString v = QStringLiteral("2.1.5.35");
    // All 64 bits set, used to push offset plus size past the 64-bit limit.
    const quint64 max = ~quint64(0);
    // A width of 0 leaves the file untouched.
    QTest::newRow("unchanged") << -1 << 0 << 0 << quint64(0) << v;
    QTest::newRow("unknown class") << -1 << 4 << 1 << quint64(3) << QString();
    QTest::newRow("unknown byte order") << -1 << 5 << 1 << quint64(0) << QString();
    QTest::newRow("no section table") << -1 << 40 << 8 << quint64(0) << QString();
    QTest::newRow("table past the end") << -1 << 40 << 8 << quint64(0x7FFFFFFF) << QString();
    // The table offset itself fits, but adding the table's size wraps around 64 bits.
    QTest::newRow("table offset wraps") << -1 << 40 << 8 << (max - 15) << QString();
    QTest::newRow("entry size 0") << -1 << 58 << 2 << quint64(0) << QString();
    // Entry sizes below 64 cannot hold an ELF64 section header.
    QTest::newRow("entry size too small") << -1 << 58 << 2 << quint64(32) << QString();
    QTest::newRow("too many sections") << -1 << 60 << 2 << quint64(0xFFFE) << QString();
    // In ELF, an e_shnum of 0 means the count is taken from section 0's sh_size, which is 0 here.
    QTest::newRow("count 0, section 0 says 0") << -1 << 60 << 2 << quint64(0) << QString();
    // The file has 3 entries (null, version, .shstrtab), so index 9 does not exist.
    QTest::newRow("names index out of range") << -1 << 62 << 2 << quint64(9) << QString();
    // 0xFFFF tells readers to take the index from section 0's sh_link, which is 0, the null entry.
    QTest::newRow("names index escaped to section 0") << -1 << 62 << 2 << quint64(0xFFFF) << QString();
    QTest::newRow("names past the end") << 2 << 24 << 8 << (max - 255) << QString();
    QTest::newRow("names size wraps") << 2 << 32 << 8 << max << QString();
    // Type 8 marks a section with no bytes in the file.
    QTest::newRow("names without file bytes") << 2 << 4 << 4 << quint64(8) << QString();
    QTest::newRow("name offset past names") << 1 << 0 << 4 << quint64(0xFFFFFFF0) << QString();
    QTest::newRow("section past the end") << 1 << 24 << 8 << (max - 7) << QString();
    QTest::newRow("section size wraps") << 1 << 32 << 8 << max << QString();
    QTest::newRow("section without file bytes") << 1 << 4 << 4 << quint64(8) << QString();
}

void TestVersion::corruptElf()
{
#ifdef Q_OS_WIN
    QSKIP("ELF files carry the block on Linux; Windows reads its own version resource (ownExecutable)");
#endif
    QFETCH(int, where);
    QFETCH(int, offset);
    QFETCH(int, width);
    QFETCH(quint64, value);
    QFETCH(QString, expected);

    QByteArray elf = makeElf(true, false,
                             {{kSectionName, versionBlock(QStringLiteral("040904E4"), QStringLiteral("2.1.5.35"))}});
    // e_shoff at byte 40, read little-endian because the fixture is ELF64 little-endian.
    const qsizetype table = qsizetype(qFromLittleEndian<quint64>(elf.constData() + 40));
    // Section header n begins at the table offset plus n times 64.
    const qsizetype at = where < 0 ? offset : table + where * 64 + offset;
    if (width > 0)
        put(elf, at, width, value, false);
    QCOMPARE(GetFileVersionText(fixture(elf)), expected);
}

void TestVersion::ownExecutable()
{
    // What the build gives every program, checked on this test's own file.
    const QString self = QCoreApplication::applicationFilePath();
    QCOMPARE(GetFileVersionText(self), QStringLiteral(ZELMAR_EXPECTED_FILE_VERSION));

    const QByteArray block = readFromFile(self);
    const auto first = firstTranslation(block);
    QVERIFY(first);
    QCOMPARE(*first, (Translation{0x0409, 0x04E4}));
    const auto string = [&](const char *name) {
        return queryString(block, QStringLiteral("\\StringFileInfo\\040904E4\\") + QLatin1String(name));
    };
    QCOMPARE(string("CompanyName"), found("Zelmar International"));
    QCOMPARE(string("ProductName"), found("Zelmar Member Lookup"));
    // The result is compared with the file's own name.
    QCOMPARE(string("OriginalFileName"), QFileInfo(self).fileName());
    QVERIFY(string("LegalCopyright").value_or(QString()).contains(QLatin1String("Zelmar International")));
    QVERIFY(!string("Comments").value_or(QString()).isEmpty());

    // The fixed file info carries the same numbers.
    const auto fixed = queryValue(block, u"\\");
    QVERIFY(fixed && fixed->size() == 52);
    const QStringList parts = QStringLiteral(ZELMAR_EXPECTED_FILE_VERSION).split(QLatin1Char('.'));
    QCOMPARE(parts.size(), 4);
    // Reads a 16-bit word at byte i of the fixed info.
    const auto word = [&](int i) { return qFromLittleEndian<quint16>(fixed->constData() + i); };
    QCOMPARE(word(10), parts[0].toUShort());
    QCOMPARE(word(8), parts[1].toUShort());
    QCOMPARE(word(14), parts[2].toUShort());
    QCOMPARE(word(12), parts[3].toUShort());
}

void TestVersion::strippedExecutable()
{
    const QString objcopy = QStringLiteral(ZELMAR_OBJCOPY);
    if (objcopy.isEmpty())
        QSKIP("no objcopy that runs where this test runs");
    const QString self = QCoreApplication::applicationFilePath();
    const auto copyWith = [&](const QStringList &options) {
        const QString out = m_dir.filePath(QStringLiteral("copy%1").arg(m_files++));
        QProcess p;
        p.start(objcopy, options + QStringList{self, out});
        // On failure the output path is still returned, so the comparison that follows fails with
        // the warning logged.
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            qWarning() << "objcopy failed:" << p.readAllStandardError();
        return out;
    };

    // Stripping symbols keeps the version section, so the version is still found.
    QCOMPARE(GetFileVersionText(copyWith({QStringLiteral("--strip-all")})),
             QStringLiteral(ZELMAR_EXPECTED_FILE_VERSION));
    const QString without = copyWith({QStringLiteral("--remove-section=.zelmar_version")});
    // The copy exists and is not empty, so the empty result comes from the missing section and not
    // from a missing file.
    QVERIFY(QFileInfo(without).size() > 0);
    QCOMPARE(GetFileVersionText(without), QString());
}

void TestVersion::programExecutable()
{
#ifdef ZELMAR_LOOKUP_PATH
    // The main program's path and expected version come from compile-time macros.
    QCOMPARE(GetFileVersionText(QStringLiteral(ZELMAR_LOOKUP_PATH)), QStringLiteral(ZELMAR_EXPECTED_FILE_VERSION));
#else
    QSKIP("zelmar-lookup is not part of this build");
#endif
}

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
