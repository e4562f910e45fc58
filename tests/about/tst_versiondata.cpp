// Version strings from an executable's block, and the Windows release names.
#include "TestSupport.h"
#include "VersionFixtures.h"

#include "about/OsNames.h"
#include "about/VersionData.h"

#include <QtTest>

using VersionResource::Translation;

// Data-driven checks of GetEXEVersionData on executables built from version blocks, of the errors
// it raises, and of OsNameForBuild against a table of builds; each *_data slot fills the rows that
// its paired slot fetches.
class TestVersionData : public QObject
{
    Q_OBJECT

private slots:
    void versionData_data();
    void versionData();
    void versionDataErrors_data();
    void versionDataErrors();
    void osNames_data();
    void osNames();

private:
    // Builds the executables that the rows name. The errors table stores the path that make
    // returns, so these files must outlive the data slot and be present while the test slot runs.
    ExecutableFixtures m_fixtures;
};

namespace {

// The twelve fields in record order, so a table row can name them all.
QString fields(const TEXEVersionData &d)
{
    // Joining with '|' keeps empty fields visible. With Comments cleared, the text has "||"
    // between the ProductVersion value and the PrivateBuild value, so a field read into the wrong
    // slot or dropped makes the comparison fail.
    return QStringList{d.CompanyName, d.FileDescription, d.FileVersion, d.InternalName, d.LegalCopyright,
                       d.LegalTrademarks, d.OriginalFileName, d.ProductName, d.ProductVersion, d.Comments,
                       d.PrivateBuild, d.SpecialBuild}
        .join(QLatin1Char('|'));
}

} // namespace

void TestVersionData::versionData_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("expected");

    // The translations pair a language with a code page. The table key is the two written as four
    // hex digits each, so usEnglishAnsi (0x0409, 0x04E4) matches the key "040904E4".
    const Translation usEnglishAnsi{0x0409, 0x04E4};
    const Translation usEnglishUnicode{0x0409, 0x04B0};
    // The expected text is the fixture's full record, so every one of the twelve fields has to
    // come through from the block.
    QTest::newRow("all twelve strings")
        << usEnglishBlock() << fields(allStringsData());

    // The first translation picks the table, wherever the table stands.
    Strings other = allStrings();
    // Every value in the other table gets the prefix "wrong ", so any field read from it instead
    // of the 040904B0 table shows up in the comparison.
    for (auto &s : other)
        s.second = QStringLiteral("wrong ") + s.first;
    // The tables are listed ANSI first and the translations Unicode first. A correct result proves
    // that the first translation chooses the table and that the table's position does not.
    QTest::newRow("first translation 0409/04B0 among two tables")
        << versionBlock({{QStringLiteral("040904E4"), other}, {QStringLiteral("040904B0"), allStrings()}},
                        {usEnglishUnicode, usEnglishAnsi})
        << fields(allStringsData());
    // Lower-case hex digits in the key still match the translation, so key matching does not
    // depend on case.
    QTest::newRow("table key of lower-case digits matches")
        << versionBlock({{QStringLiteral("040904b0"), allStrings()}}, {usEnglishUnicode}) << fields(allStringsData());

    // Only Comments is emptied in the expected record, matching the block that leaves that one
    // string out.
    TEXEVersionData noComments = allStringsData();
    noComments.Comments.clear();
    QTest::newRow("no Comments") << usEnglishBlock(without(allStrings(), QStringLiteral("Comments")))
                                 << fields(noComments);

    // The translation 0407/04E4 has no table "040704E4". The expected record is entirely empty,
    // which means no exception is thrown; this case is not among versionDataErrors.
    QTest::newRow("no table for the translation")
        << versionBlock({{QStringLiteral("040904E4"), allStrings()}}, {{0x0407, 0x04E4}}) << fields(TEXEVersionData{});
    // A translation of zeros builds the key from eight zero digits, and that key still finds its
    // table.
    QTest::newRow("language 0 and code page 0: key 00000000")
        << versionBlock({{QStringLiteral("00000000"), allStrings()}}, {{0, 0}}) << fields(allStringsData());
}

void TestVersionData::versionData()
{
    QFETCH(QByteArray, block);
    QFETCH(QString, expected);
    // The record that comes back is flattened the same way as the expected value, so a mismatch
    // prints the full field list.
    QCOMPARE(fields(GetEXEVersionData(m_fixtures.make(block))), expected);
}

void TestVersionData::versionDataErrors_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    // An empty block gives an executable with no version resource, which is reported as code 1813
    // with the system's message text.
    QTest::newRow("no version block") << m_fixtures.make({}) << 1813
                                      << "System Error.  Code: 1813.\n"
                                         "The specified resource type cannot be found in the image file";
    // The string table is there, but the translation list is empty, so nothing can name the table;
    // this is reported as code 1814.
    QTest::newRow("no translation")
        << m_fixtures.make(versionBlock({{QStringLiteral("040904E4"), allStrings()}}, {})) << 1814
        << "System Error.  Code: 1814.\nThe specified resource name cannot be found in the image file";
    // missing() supplies a path with no file at it, which gives code 2.
    QTest::newRow("no such file") << m_fixtures.missing() << 2
                                  << "System Error.  Code: 2.\nThe system cannot find the file specified";
}

void TestVersionData::versionDataErrors()
{
    QFETCH(QString, path);
    QFETCH(int, code);
    QFETCH(QString, message);
    // GetEXEVersionData must throw OSError. If it returns normally, QFAIL stops the row, and any
    // other exception type escapes and fails the test.
    try {
        GetEXEVersionData(path);
        QFAIL("no error raised");
    } catch (const OSError &e) {
        QCOMPARE(e.code(), code);
        QCOMPARE(e.message(), message);
    }
}

void TestVersionData::osNames_data()
{
    QTest::addColumn<int>("build");
    QTest::addColumn<QString>("name");

    // Each pair is a build number and the exact name expected for it, sorted by build.
    const std::pair<int, const char *> rows[] = {
        {511, "Windows NT 3.1"},
        {528, "Windows NT 3.1, Service Pack 3"},
        {807, "Windows NT 3.5"},
        {950, "Windows 95"},
        {1057, "Windows NT 3.51"},
        {1381, "Windows NT 4.0"},
        {1998, "Windows 98"},
        {2195, "Windows 2000"},
        {2222, "Windows 98 Second Edition (SE)"},
        {2600, "Windows XP, Service Pack 3"},
        {3000, "Windows Me"},
        {3790, "Windows Server 2003, Service Pack 2"},
        {4500, "Windows Home Server"},
        {6000, "Windows Vista"},
        {6001, "Windows Vista, Service Pack 1"},
        {6002, "Windows Vista, Service Pack 2"},
        {6003, "Windows Server 2008, Service Pack 2"},
        {7600, "Windows 7"},
        {7601, "Windows 7, Service Pack 1"},
        {8400, "Windows Home Server 2011"},
        {9200, "Windows 8"},
        {9600, "Windows 8.1"},
        {10240, "Windows 10, Version 1507"},
        {10586, "Windows 10, Version 1511"},
        {14393, "Windows 10, Version 1607"},
        {15063, "Windows 10, Version 1703"},
        {16299, "Windows 10, Version 1709"},
        {17134, "Windows 10, Version 1803"},
        {17763, "Windows 10, Version 1809"},
        {18362, "Windows 10, Version 1903"},
        {18363, "Windows 10, Version 1909"},
        {19041, "Windows 10, Version 2004"},
        {19042, "Windows 10, Version 20H2"},
        {19043, "Windows 10, Version 21H1"},
        {19044, "Windows 10, Version 21H2"},
        {19045, "Windows 10, Version 22H1"},
        {20348, "Windows Server 2022"},
        {22000, "Windows 11, Version 21H2"},
        {22621, "Windows 11, Version 22H2"},
    };
    // Pins the row count at 39, so adding or dropping a build without updating this number breaks
    // the build.
    static_assert(std::size(rows) == 39);
    // Each row is named after its build number, so a failure shows which build was looked up.
    for (const auto &[build, name] : rows)
        QTest::addRow("%d", build) << build << QString::fromLatin1(name);

    // Builds just beside known ones (510, 512, 19046), beyond the table (22631, 26100, 100000),
    // zero and negative must all give "Undefined", so a lookup has to match a build exactly rather
    // than take the nearest one.
    for (int miss : {22631, 0, -1, 510, 512, 19046, 26100, 100000})
        QTest::addRow("miss %d", miss) << miss << QStringLiteral("Undefined");
}

void TestVersionData::osNames()
{
    QFETCH(int, build);
    QFETCH(QString, name);
    // The name for the build is compared as an exact string.
    QCOMPARE(OsNameForBuild(build), name);
}

QTEST_MAIN(TestVersionData)
#include "tst_versiondata.moc"
