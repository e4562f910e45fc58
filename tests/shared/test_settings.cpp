// The settings file: the INI layer's Windows profile behaviour and TSettings'
// typed reads and writes over a real quib.cfg.
#include "FullDisk.h"
#include "TestSupport.h"

#include "platform/Error.h"
#include "platform/IniFile.h"
#include "shared/Settings.h"
#include "storage/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// The first group tests IniFile directly on a file in a temporary folder; the second goes through
// TSettings, which finds quib.cfg in the data folder that TempDataFolder provides.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void namesMatchWithoutCase();
    void readsSeeOtherWritersAtOnce();
    void writeKeepsOtherLinesAndSections();
    void missingFileSectionOrKey();
    void writeCreatesFileAndSection();
    void valueText_data();
    void valueText();
    void unwritableFile_data();
    void unwritableFile();
    void severalKeysInOneWrite();

    void integers_data();
    void integers();
    void booleans_data();
    void booleans();
    void doubles();
    void strings();
    void saveKinds();
    void boundToDataFolder();
};

namespace {

// Wraps a literal so expected file contents compare byte for byte; no line ends are converted, so
// a \r\n in the literal stays as it is.
QByteArray lf(const char *text)
{
    return QByteArray(text);
}

} // namespace

// Section and key names match without regard to case, and a write keeps the spelling already in
// the file rather than the caller's.
void TestSettings::namesMatchWithoutCase()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.ini"));
    writeFile(path, lf("[SETTINGS]\nTheme=Carbon\n"));
    IniFile ini(path);
    QCOMPARE(ini.ReadString(QStringLiteral("settings"), QStringLiteral("THEME"), QStringLiteral("-")), QStringLiteral("Carbon"));

    // A write under another spelling changes the same line, keeping its spelling.
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("theme"), QStringLiteral("Sky"));
    QCOMPARE(readFile(path), lf("[SETTINGS]\nTheme=Sky\n"));
}

// Nothing is cached between IniFile objects: each read goes to the file, so a write through
// another object or a hand edit shows at once.
void TestSettings::readsSeeOtherWritersAtOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.ini"));
    IniFile reader(path);
    IniFile writer(path);
    QCOMPARE(reader.ReadString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("none")), QStringLiteral("none"));
    writer.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("1"));
    QCOMPARE(reader.ReadString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("none")), QStringLiteral("1"));
    writeFile(path, lf("[S]\nk=edited by hand\n"));
    QCOMPARE(reader.ReadString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("none")), QStringLiteral("edited by hand"));
}

// Only the changed line is rewritten; comments, blank lines, a line without an equals sign and the
// other sections stay as they were.
void TestSettings::writeKeepsOtherLinesAndSections()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.ini"));
    writeFile(path, lf("; kept comment\r\n"
                       "[Other]\r\n"
                       "Top=1\r\n"
                       "\r\n"
                       "[Settings]\r\n"
                       "Top = 5\r\n"
                       "note without equals\r\n"
                       "\r\n"
                       "[Last]\r\n"
                       "x=y\r\n"));
    IniFile ini(path);
    // The existing "Top = 5" line is matched despite the blanks around the equals sign and is
    // rewritten as "Top=7".
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Top"), QStringLiteral("7"));
    // The new key goes after "note without equals", before the blank line that ends the section,
    // so the gap before [Last] is kept.
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Left"), QStringLiteral("-3"));
    // Line ends of the file are kept; the new key goes after the section's last line.
    QCOMPARE(readFile(path), lf("; kept comment\r\n"
                                "[Other]\r\n"
                                "Top=1\r\n"
                                "\r\n"
                                "[Settings]\r\n"
                                "Top=7\r\n"
                                "note without equals\r\n"
                                "Left=-3\r\n"
                                "\r\n"
                                "[Last]\r\n"
                                "x=y\r\n"));
    // A key of the same name in another section is untouched.
    QCOMPARE(ini.ReadString(QStringLiteral("Other"), QStringLiteral("Top"), QString()), QStringLiteral("1"));

    // Bytes that are no UTF-8 (an ANSI file) come back unchanged.
    writeFile(path, QByteArray("[A]\nname=Jos\xe9\n[Settings]\nTop=1\n"));
    // The test passes only if the lines that are not changed come back as their original bytes,
    // even where they are no valid UTF-8.
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Top"), QStringLiteral("2"));
    QCOMPARE(readFile(path), QByteArray("[A]\nname=Jos\xe9\n[Settings]\nTop=2\n"));

    // A line break in a value cannot add lines of its own.
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Top"), QStringLiteral("1\n[Evil]\nx=1"));
    QCOMPARE(ini.ReadString(QStringLiteral("Evil"), QStringLiteral("x"), QStringLiteral("absent")), QStringLiteral("absent"));
}

// A missing file, a missing section, or a key found only under a later section all give the
// default; a section ends at the next header, so Top under [Next] is not read for [Settings].
void TestSettings::missingFileSectionOrKey()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.ini"));
    IniFile ini(path);
    QCOMPARE(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("Top"), QStringLiteral("d")), QStringLiteral("d"));
    QVERIFY(!QFile::exists(path)); // reading creates nothing

    writeFile(path, lf("[Other]\nTop=1\n"));
    QCOMPARE(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("Top"), QStringLiteral("d")), QStringLiteral("d"));
    writeFile(path, lf("[Settings]\nLeft=1\n[Next]\nTop=2\n"));
    QCOMPARE(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("Top"), QStringLiteral("d")), QStringLiteral("d"));
}

void TestSettings::writeCreatesFileAndSection()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.ini"));
    IniFile ini(path);
    // A write to a missing file creates it with the section header and \n line ends.
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("UTC"), QStringLiteral("1"));
    QCOMPARE(readTextFile(path), lf("[Settings]\nUTC=1\n"));

    writeFile(path, lf("[Other]\nx=1"));
    // The old last line had no line end, so one is added, followed by a blank line before the new
    // section.
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("UTC"), QStringLiteral("0"));
    QCOMPARE(readFile(path), lf("[Other]\nx=1\n\n[Settings]\nUTC=0\n"));
}

// Values are trimmed of spaces and tabs and split at the first equals sign; one pair of matching
// quotes of either kind is removed, and inner blanks are kept; unmatched, lone or inner quotes
// stay as they are.
void TestSettings::valueText_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("value");
    QTest::newRow("blanks around") << lf("Key =   a b  ") << QStringLiteral("a b");
    QTest::newRow("tab") << lf("\tKey\t=\tv\t") << QStringLiteral("v");
    QTest::newRow("first equals") << lf("Key=a=b") << QStringLiteral("a=b");
    QTest::newRow("empty") << lf("Key=") << QString();
    QTest::newRow("double quotes") << lf("Key=\" x \"") << QStringLiteral(" x ");
    QTest::newRow("single quotes") << lf("Key='x'") << QStringLiteral("x");
    QTest::newRow("unmatched quotes") << lf("Key=\"x'") << QStringLiteral("\"x'");
    QTest::newRow("lone quote") << lf("Key=\"") << QStringLiteral("\"");
    QTest::newRow("inner quotes") << lf("Key=a \"b\" c") << QStringLiteral("a \"b\" c");
}

void TestSettings::valueText()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.ini"));
    writeFile(path, "[Settings]\n" + line + "\n");
    // The key is asked for as "key" against "Key" in the file, and the default "missing" never
    // appears in any row, so each row proves the key was found; "Key=" gives empty text rather
    // than the default.
    QCOMPARE(IniFile(path).ReadString(QStringLiteral("Settings"), QStringLiteral("key"), QStringLiteral("missing")), value);
}

void TestSettings::unwritableFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("folder missing") << QStringLiteral("missing folder");
    QTest::newRow("a folder in the way") << QStringLiteral("folder");
    QTest::newRow("read-only file") << QStringLiteral("read-only");
    // The file keeps every line it had, however little was left to write.
    QTest::newRow("full disk") << QStringLiteral("full");
    QTest::newRow("file size limit") << QStringLiteral("limit");
}

void TestSettings::unwritableFile()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("quib.cfg"));
    std::unique_ptr<SmallFileSystem> disk;
    std::unique_ptr<FileSizeLimit> limit;
    // Only these cases had a file beforehand whose contents can be compared after the failed
    // write.
    const bool keeps = how == QLatin1String("read-only") || how == QLatin1String("full") || how == QLatin1String("limit");
    if (how == QLatin1String("full")) {
        // The file is written on the small file system before it is filled, so only the update
        // finds no room.
        disk = std::make_unique<SmallFileSystem>(dir.filePath(QStringLiteral("disk")), 64);
        if (!disk->mounted())
            QSKIP(qPrintable(disk->whyNot()));
        path = dir.filePath(QStringLiteral("disk/quib.cfg"));
        writeFile(path, lf("[Settings]\nTop=1\n"));
        disk->fill();
    } else if (how == QLatin1String("limit")) {
        if (!FileSizeLimit::whyNot().isEmpty())
            QSKIP(qPrintable(FileSizeLimit::whyNot()));
        writeFile(path, lf("[Settings]\nTop=1\n"));
        limit = std::make_unique<FileSizeLimit>(4);
    } else if (how == QLatin1String("missing folder")) {
        path = dir.filePath(QStringLiteral("no/such/quib.cfg"));
    } else if (how == QLatin1String("folder")) {
        QDir().mkpath(path);
    } else {
#ifdef Q_OS_UNIX
        // Root is not held back by permission bits, so the write would succeed and the test would
        // be meaningless.
        if (geteuid() == 0)
            QSKIP("root writes read-only files");
#endif
        writeFile(path, lf("[Settings]\nTop=1\n"));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadUser);
    }
    IniFile ini(path);
    try {
        ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Top"), QStringLiteral("2"));
        // Reached only if WriteString returns without throwing.
        QFAIL("no error");
    } catch (const ZelmarError &e) {
        // A failed single write gives exactly this message with the native path and nothing more,
        // unlike WriteStrings, which adds the system's reason.
        QCOMPARE(e.message(), QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(path));
    }
    // The limit is released before the file is read back, so the comparison runs without it.
    limit.reset();
    if (keeps)
        QCOMPARE(readFile(path), lf("[Settings]\nTop=1\n"));
}

// Members on the Air saves its dozen keys in one write: all of them, or on a
// failure none, with the system's reason in the message.
void TestSettings::severalKeysInOneWrite()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quib.cfg"));
    writeFile(path, lf("[Settings]\nTop=1\n\n[OnAir]\nUdpPort=2237\nSound=1\n"));
    IniFile ini(path);
    // One call updates UdpPort in place, keeping its spelling, and adds Notify after the last line
    // of the section, all under the lower-case section name.
    ini.WriteStrings(QStringLiteral("onair"), {{QStringLiteral("udpport"), QStringLiteral("2238")},
                                               {QStringLiteral("Notify"), QStringLiteral("0")}});
    QCOMPARE(readFile(path), lf("[Settings]\nTop=1\n\n[OnAir]\nUdpPort=2238\nSound=1\nNotify=0\n"));

    if (!FileSizeLimit::whyNot().isEmpty())
        QSKIP(qPrintable(FileSizeLimit::whyNot()));
    const QByteArray before = readFile(path);
    {
        const FileSizeLimit limit(before.size() + 4); // room for part of the new text only
        try {
            ini.WriteStrings(QStringLiteral("OnAir"), {{QStringLiteral("UdpAddress"), QStringLiteral("127.0.0.1")},
                                                       {QStringLiteral("ClusterHost"), QStringLiteral("dx.example")}});
            QFAIL("no error");
        } catch (const ZelmarError &e) {
            // The message is the same prefix followed by ". " and the reason, of which only "too
            // large" is checked.
            QVERIFY2(e.message().startsWith(QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(path)
                                            + QStringLiteral(". ")),
                     qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("too large")), qPrintable(e.message()));
        }
    }
    // After the failure the file is identical to before, so neither new key was left behind.
    QCOMPARE(readFile(path), before);
}

// With a default of 7: decimal or hex text, blanks and quotes are handled as in IniFile; eight hex
// digits wrap, so $FF00000F equals -16777201; text that is not a whole 32-bit integer gives the
// default rather than an error.
void TestSettings::integers_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("expected");
    QTest::newRow("decimal") << lf("Top=120") << 120;
    QTest::newRow("negative") << lf("Top=-16777201") << -16777201;
    QTest::newRow("dollar hex") << lf("Top=$20") << 32;
    QTest::newRow("0x hex") << lf("Top=0x20") << 32;
    QTest::newRow("blanks") << lf("Top=  12  ") << 12;
    QTest::newRow("quoted") << lf("Top=\"12\"") << 12;
    QTest::newRow("system colour in hex") << lf("Top=$FF00000F") << -16777201;
    QTest::newRow("word") << lf("Top=abc") << 7;
    QTest::newRow("trailing text") << lf("Top=12px") << 7;
    QTest::newRow("out of range") << lf("Top=2147483648") << 7;
    QTest::newRow("empty") << lf("Top=") << 7;
    QTest::newRow("missing") << lf("Left=1") << 7;
}

void TestSettings::integers()
{
    QFETCH(QByteArray, line);
    QFETCH(int, expected);
    // TSettings is built while the temporary data folder exists, so it reads quib.cfg from there,
    // as boundToDataFolder checks.
    TempDataFolder folder;
    writeFile(folder.file(QStringLiteral("quib.cfg")), "[Settings]\n" + line + "\n");
    QCOMPARE(TSettings().GetSetting(QStringLiteral("Top"), qint32(7)), expected);
}

// Any integer other than zero, hex included, reads as true; text that is not an integer, or empty
// text, gives the default rather than false.
void TestSettings::booleans_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("expected");
    QTest::newRow("1") << lf("1") << false << true;
    QTest::newRow("0") << lf("0") << true << false;
    QTest::newRow("2 is true") << lf("2") << false << true;
    QTest::newRow("-1 is true") << lf("-1") << false << true;
    QTest::newRow("hex") << lf("$1") << false << true;
    QTest::newRow("word, default false") << lf("yes") << false << false;
    QTest::newRow("word, default true") << lf("no") << true << true;
    QTest::newRow("empty, default true") << lf("") << true << true;
}

void TestSettings::booleans()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, defaultValue);
    QFETCH(bool, expected);
    TempDataFolder folder;
    writeFile(folder.file(QStringLiteral("quib.cfg")), "[Settings]\nUTC=" + text + "\n");
    QCOMPARE(TSettings().GetSetting(QStringLiteral("UTC"), defaultValue), expected);
}

// Unlike integers and booleans, a double that cannot be converted throws a ZelmarError that quotes
// the text, instead of giving the default.
void TestSettings::doubles()
{
    TempDataFolder folder;
    folder.create();
    TSettings settings;
    QCOMPARE(settings.GetSetting(QStringLiteral("Zoom"), 1.25), 1.25);
    settings.SaveSetting(QStringLiteral("Zoom"), 2.5);
    // The value is saved in its short form, 2.5, under a [Settings] section made by the write.
    QCOMPARE(readTextFile(settings.fileName()), lf("[Settings]\nZoom=2.5\n"));
    QCOMPARE(settings.GetSetting(QStringLiteral("Zoom"), 0.0), 2.5);
    writeFile(settings.fileName(), lf("[Settings]\nZoom= -0.125 \n"));
    QCOMPARE(settings.GetSetting(QStringLiteral("Zoom"), 0.0), -0.125);
    writeFile(settings.fileName(), lf("[Settings]\nZoom=wide\n"));
    try {
        settings.GetSetting(QStringLiteral("Zoom"), 0.0);
        QFAIL("no conversion error");
    } catch (const ZelmarError &e) {
        QCOMPARE(e.message(), QStringLiteral("'wide' is not a valid floating point value"));
    }
}

void TestSettings::strings()
{
    TempDataFolder folder;
    const QByteArray longValue(3000, 'a');
    writeFile(folder.file(QStringLiteral("quib.cfg")), "[Settings]\nTheme=Carbon\nLong=" + longValue + "\n");
    const TSettings settings;
    QCOMPARE(settings.GetSetting(QStringLiteral("Theme"), "Windows"), QStringLiteral("Carbon"));
    QCOMPARE(settings.GetSetting(QStringLiteral("Missing"), "Windows"), QStringLiteral("Windows"));
    QCOMPARE(settings.GetSetting(QStringLiteral("Missing"), QStringLiteral("Sky")), QStringLiteral("Sky"));
    // A 3000-character value reads back cut to 2047 characters; a const char* default works like a
    // QString one.
    QCOMPARE(settings.GetSetting(QStringLiteral("Long"), QString()), QString(2047, QLatin1Char('a')));
}

void TestSettings::saveKinds()
{
    TempDataFolder folder;
    folder.create();
    TSettings settings;
    settings.SaveSetting(QStringLiteral("Left"), qint32(-8));
    settings.SaveSetting(QStringLiteral("Color"), qint32(-16777201));
    settings.SaveSetting(QStringLiteral("Theme"), "Windows10 Dark"); // text, not a boolean
    settings.SaveSetting(QStringLiteral("Name"), QStringLiteral("Sky"));
    settings.SaveSetting(QStringLiteral("UTC"), true);
    settings.SaveSetting(QStringLiteral("Off"), false);
    // Keys are added in the order they were saved; integers stay decimal, even negative ones, and
    // booleans are written as 1 and 0.
    QCOMPARE(readTextFile(folder.file(QStringLiteral("quib.cfg"))),
             lf("[Settings]\nLeft=-8\nColor=-16777201\nTheme=Windows10 Dark\nName=Sky\nUTC=1\nOff=0\n"));
    QCOMPARE(settings.GetSetting(QStringLiteral("Color"), qint32(0)), -16777201);
    QCOMPARE(settings.GetSetting(QStringLiteral("UTC"), false), true);
}

void TestSettings::boundToDataFolder()
{
    TempDataFolder folder;
    const TSettings settings;
    QCOMPARE(settings.fileName(), folder.file(QStringLiteral("quib.cfg")));
    QVERIFY(!QFile::exists(folder.folder())); // nothing made before the first write
}

// No widgets are used here, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
