// Extraction of real zip archives: contents, times, and the entries that are
// refused before anything is written.
#include "TestSupport.h"
#include "ZipBuilder.h"

#include "platform/Error.h"
#include "platform/ZipExtract.h"

#include <QtTest>

class TestZipExtract : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void extractsEntriesWithTheirTimes();
    void overwritesFilesOfTheSameName();
    void refusesUnsafeEntries_data();
    void refusesUnsafeEntries();
    void damagedEntry();
    void notAnArchive_data();
    void notAnArchive();

private:
    QStringList filesUnder(const QString &dir) const;

    QTemporaryDir *m_root = nullptr;
    QString m_target;  // <root>/data/inner: the extraction folder
    QString m_archive; // <root>/archive.zip
};

void TestZipExtract::init()
{
    m_root = new QTemporaryDir;
    QVERIFY(m_root->isValid());
    m_target = m_root->path() + QStringLiteral("/data/inner");
    QVERIFY(QDir().mkpath(m_target));
    m_archive = m_root->path() + QStringLiteral("/archive.zip");
}

void TestZipExtract::cleanup()
{
    delete m_root;
}

QStringList TestZipExtract::filesUnder(const QString &dir) const
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

void TestZipExtract::extractsEntriesWithTheirTimes()
{
    const QDateTime when(QDate(2024, 3, 5), QTime(23, 30));
    const QDateTime other(QDate(2023, 12, 31), QTime(8, 15, 42));
    writeZip(m_archive, {{"zelmarmaster.csv", "1|A\r\n", when},
                         {"notes/", {}, other},
                         {"notes/deep\\read me.txt", "hello", other}});
    const QStringList written = ExtractZipFile(m_archive, m_target);
    QCOMPARE(written, (QStringList{m_target + "/zelmarmaster.csv", m_target + "/notes/deep/read me.txt"}));
    QCOMPARE(readFile(m_target + "/zelmarmaster.csv"), QByteArray("1|A\r\n"));
    QCOMPARE(readFile(m_target + "/notes/deep/read me.txt"), QByteArray("hello"));
    QCOMPARE(QFileInfo(m_target + "/zelmarmaster.csv").lastModified(), when);
    QCOMPARE(QFileInfo(m_target + "/notes/deep/read me.txt").lastModified(), other);
    // nothing beside the files themselves (no temporary files left)
    QCOMPARE(filesUnder(m_root->path()),
             (QStringList{"archive.zip", "data", "data/inner", "data/inner/notes", "data/inner/notes/deep",
                          "data/inner/notes/deep/read me.txt", "data/inner/zelmarmaster.csv"}));
}

void TestZipExtract::overwritesFilesOfTheSameName()
{
    writeFile(m_target + "/zelmarmaster.csv", QByteArray(5000, 'x'));
    writeZip(m_archive, {{"zelmarmaster.csv", "new", {}}});
    ExtractZipFile(m_archive, m_target);
    QCOMPARE(readFile(m_target + "/zelmarmaster.csv"), QByteArray("new"));
}

void TestZipExtract::refusesUnsafeEntries_data()
{
    QTest::addColumn<ZipEntry>("bad");
    QTest::addColumn<QString>("reason");
    const QString climbs = QStringLiteral("climbs out of the folder");
    QTest::newRow("../") << ZipEntry{"../evil.txt", "x"} << climbs;
    QTest::newRow("../../ from a sub-folder") << ZipEntry{"sub/../../../evil.txt", "x"} << climbs;
    QTest::newRow("..\\") << ZipEntry{"..\\evil.txt", "x"} << climbs;
    QTest::newRow("sub\\..\\..\\") << ZipEntry{"sub\\..\\..\\evil.txt", "x"} << climbs;
    QTest::newRow("trailing ..") << ZipEntry{"sub/../..", "x"} << climbs;
    QTest::newRow("absolute /") << ZipEntry{m_root->path() + "/evil.txt", "x"} << "has an absolute name";
    QTest::newRow("absolute \\") << ZipEntry{"\\evil.txt", "x"} << "has an absolute name";
    QTest::newRow("drive letter") << ZipEntry{"C:\\evil.txt", "x"} << "carries a drive letter";
    QTest::newRow("drive-relative") << ZipEntry{"c:evil.txt", "x"} << "carries a drive letter";
    QTest::newRow("symbolic link") << ZipEntry{"link", m_root->path().toUtf8(), {}, true}
                                   << "is a symbolic link";
}

void TestZipExtract::refusesUnsafeEntries()
{
    QFETCH(ZipEntry, bad);
    QFETCH(QString, reason);
    // a good entry first: it must not be written either
    writeZip(m_archive, {{"zelmarmaster.csv", "1|A", {}}, bad, {"after.txt", "y", {}}});
    try {
        ExtractZipFile(m_archive, m_target);
        QFAIL("the archive was extracted");
    } catch (const ZelmarError &e) {
        QVERIFY2(e.message().contains("\"" + bad.name + "\""), qPrintable(e.message()));
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(m_archive)), qPrintable(e.message()));
    }
    QCOMPARE(filesUnder(m_root->path()), (QStringList{"archive.zip", "data", "data/inner"}));
}

void TestZipExtract::damagedEntry()
{
    writeZip(m_archive, {{"zelmarmaster.csv", "1|Alpha|Bravo|Charlie\r\n", {}, false, true}});
    try {
        ExtractZipFile(m_archive, m_target);
        QFAIL("a damaged entry was extracted");
    } catch (const ZelmarError &e) {
        QVERIFY2(e.message().contains("\"zelmarmaster.csv\"") && e.message().contains("damaged")
                     && e.message().contains("CRC", Qt::CaseInsensitive),
                 qPrintable(e.message()));
    }
    // no partial file is left behind
    QCOMPARE(filesUnder(m_target), QStringList{});
}

void TestZipExtract::notAnArchive_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("exists");
    QTest::newRow("text") << QByteArray("1|A|B\r\n") << true;
    QTest::newRow("HTML error page") << QByteArray("<html><body>404 Not Found</body></html>") << true;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("missing") << QByteArray() << false;
}

void TestZipExtract::notAnArchive()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, exists);
    if (exists)
        writeFile(m_archive, bytes);
    try {
        ExtractZipFile(m_archive, m_target);
        QFAIL("no error");
    } catch (const ZelmarError &e) {
        QVERIFY2(e.message().startsWith("\"" + QDir::toNativeSeparators(m_archive)
                                        + "\" is not a valid zip archive ("),
                 qPrintable(e.message()));
    }
    QCOMPARE(filesUnder(m_target), QStringList{});
}

QTEST_GUILESS_MAIN(TestZipExtract)
#include "tst_zip_extract.moc"
