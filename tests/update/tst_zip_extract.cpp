// Extraction of the master file from real zip archives: only that entry, its
// time, the names refused before anything is written, and the archives that
// are damaged, encrypted or too large.
#include "TestSupport.h"
#include "ZipBuilder.h"

#include "platform/Error.h"
#include "platform/TextLines.h"
#include "platform/ZipExtract.h"

#include <QtTest>

// Each test builds a fresh archive under its own temporary root, calls the extractor, and then
// checks two things: the text of any thrown ZelmarError, and the exact set of files left on disk.
class TestZipExtract : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void extractsOnlyTheMasterFile();
    void overwritesFilesOfTheSameName();
    void refusesUnsafeEntries_data();
    void refusesUnsafeEntries();
    void selectionErrors_data();
    void selectionErrors();
    void damagedEntry();
    void bombs_data();
    void bombs();
    void folderInTheWay();
    void readsFromMemory();
    void notAnArchive_data();
    void notAnArchive();

private:
    QStringList filesUnder(const QString &dir) const;

    // Owned by the test object: created in init and deleted in cleanup, so every test function and
    // every data row starts from an empty tree.
    QTemporaryDir *m_root = nullptr;
    QString m_target;  // <root>/data/inner: the extraction folder
    QString m_archive; // <root>/archive.zip
};

// The target sits two levels below the root, so an entry that climbed out with ../ would land in
// data or in the root, where filesUnder(m_root->path()) would show it.
void TestZipExtract::init()
{
    // QtTest calls init before each test function and before each data row, so state never carries
    // over between rows.
    m_root = new QTemporaryDir;
    QVERIFY(m_root->isValid());
    m_target = m_root->path() + QStringLiteral("/data/inner");
    QVERIFY(QDir().mkpath(m_target));
    m_archive = m_root->path() + QStringLiteral("/archive.zip");
}

void TestZipExtract::cleanup()
{
    // Destroying the QTemporaryDir removes the whole tree, including anything the extractor may
    // have written outside the target.
    delete m_root;
    m_root = nullptr;
}

// Lists files and folders at every depth, including hidden and system entries, so a planted
// dotfile would show up.
QStringList TestZipExtract::filesUnder(const QString &dir) const
{
    QStringList files;
    // Paths are relative to dir and sorted, so the comparisons do not depend on the order in which
    // the iterator walks the tree.
    QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Always asks for the master entry, with the library's default size limit unless a test passes a
// lower one. It returns the entry time that ExtractZipEntry reports.
QDateTime TestZipExtract_extract(const QString &archive, const QString &target, qint64 maxBytes = kMaxExtractedBytes)
{
    return ExtractZipEntry(archive, QStringLiteral("zelmarmaster.csv"), target, maxBytes);
}

void TestZipExtract::extractsOnlyTheMasterFile()
{
    const QDateTime when(QDate(2024, 3, 5), QTime(23, 30));
    const QDateTime other(QDate(2023, 12, 31), QTime(8, 15, 42));
    // Besides the master entry, the archive holds a folder, a nested name with a backslash and a
    // space, and names shaped like the program's own files. Only the master entry may come out.
    writeZip(m_archive, {{"notes/", {}, other},
                         {"notes/deep\\read me.txt", "hello", other},
                         {"quib1.db", "planted database", other},
                         {"data.t", "planted date", other},
                         {"zelmarmaster.csv", "1|A\r\n", when},
                         {"quib.cfg", "[Settings]\r\nTop=-9999\r\n", other}});
    const QString target = m_target + "/zelmarmaster.csv";
    // The returned time is the one stored for that entry, not the times of the other entries; the
    // file's modification time must match it too.
    QCOMPARE(TestZipExtract_extract(m_archive, target), when);
    QCOMPARE(readFile(target), QByteArray("1|A\r\n"));
    QCOMPARE(QFileInfo(target).lastModified(), when);
    // nothing beside the master file (no other entry, no partial file)
    QCOMPARE(filesUnder(m_root->path()),
             (QStringList{"archive.zip", "data", "data/inner", "data/inner/zelmarmaster.csv"}));
}

void TestZipExtract::overwritesFilesOfTheSameName()
{
    // A 5000-byte file replaced by 3 bytes shows that the old file is truncated rather than partly
    // overwritten. The later listing shows that no backup or temporary file is left beside it.
    writeFile(m_target + "/zelmarmaster.csv", QByteArray(5000, 'x'));
    writeZip(m_archive, {{"zelmarmaster.csv", "new", {}}});
    TestZipExtract_extract(m_archive, m_target + "/zelmarmaster.csv");
    QCOMPARE(readFile(m_target + "/zelmarmaster.csv"), QByteArray("new"));
    QCOMPARE(filesUnder(m_target), QStringList{"zelmarmaster.csv"});
}

void TestZipExtract::refusesUnsafeEntries_data()
{
    QTest::addColumn<ZipEntry>("bad");
    QTest::addColumn<QString>("reason");
    const QString climbs = QStringLiteral("its name climbs out of the folder");
    QTest::newRow("../") << ZipEntry{"../evil.txt", "x"} << climbs;
    QTest::newRow("../../ from a sub-folder") << ZipEntry{"sub/../../../evil.txt", "x"} << climbs;
    QTest::newRow("..\\") << ZipEntry{"..\\evil.txt", "x"} << climbs;
    QTest::newRow("sub\\..\\..\\") << ZipEntry{"sub\\..\\..\\evil.txt", "x"} << climbs;
    QTest::newRow("trailing ..") << ZipEntry{"sub/../..", "x"} << climbs;
    // The temporary folder without its drive (Windows): rooted, and a place
    // the entry could really land.
    const QString temp = QDir::tempPath();
    // Drops a drive prefix when the second character is a colon, so "C:/Temp" becomes "/Temp". A
    // path such as "/tmp" is kept as it is.
    const QString rooted = temp.size() > 1 && temp[1] == u':' ? temp.mid(2) : temp;
    QTest::newRow("absolute /") << ZipEntry{rooted + "/evil.txt", "x"} << "its name is absolute";
    QTest::newRow("absolute \\") << ZipEntry{"\\evil.txt", "x"} << "its name is absolute";
    QTest::newRow("UNC") << ZipEntry{"\\\\server\\share\\evil.txt", "x"} << "its name is absolute";
    QTest::newRow("drive letter") << ZipEntry{"C:\\evil.txt", "x"} << "its name carries a drive letter";
    QTest::newRow("drive alone") << ZipEntry{"d:", "x"} << "its name carries a drive letter";
    // The expected reasons differ by shape: a letter with a colon, alone or before a backslash,
    // counts as a drive letter, while a colon followed by more name text falls under the colon
    // rule.
    QTest::newRow("drive-relative") << ZipEntry{"c:evil.txt", "x"} << "its name holds a colon";
    QTest::newRow("a:b") << ZipEntry{"a:b", "x"} << "its name holds a colon";
    QTest::newRow("stream name") << ZipEntry{"zelmarmaster.csv:hidden", "x"} << "its name holds a colon";
    // The fourth field marks a symbolic link, whose content is the link target. This also holds
    // when the link carries the master file's own name.
    QTest::newRow("symbolic link") << ZipEntry{"link", QDir::tempPath().toUtf8(), {}, true}
                                   << "it is a symbolic link";
    QTest::newRow("the master file as a link") << ZipEntry{"zelmarmaster.csv", "/etc/passwd", {}, true}
                                               << "it is a symbolic link";
    QTest::newRow("control characters shown") << ZipEntry{QChar(0xFEFF) + QString::fromUtf16(u"x\u200B/../../y"), "x"}
                                              << "\\uFEFFx\\u200B/../../y";
}

void TestZipExtract::refusesUnsafeEntries()
{
    QFETCH(ZipEntry, bad);
    QFETCH(QString, reason);
    // a good master file first: it must not be written either
    QList<ZipEntry> entries{bad, {"after.txt", "y", {}}};
    // A valid master entry is put first unless the bad entry is itself the master. Because the
    // final listing must lack it, every name has to be checked before anything is written.
    if (bad.name != QLatin1String("zelmarmaster.csv"))
        entries.prepend({"zelmarmaster.csv", "1|A", {}});
    writeZip(m_archive, entries);
    try {
        TestZipExtract_extract(m_archive, m_target + "/zelmarmaster.csv");
        QFAIL("the archive was extracted");
    } catch (const ZelmarError &e) {
        // The offending name appears quoted in its visible form, followed by the reason and the
        // archive path in native separators.
        QVERIFY2(e.message().contains("\"" + VisibleText(bad.name) + "\""), qPrintable(e.message()));
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(m_archive)), qPrintable(e.message()));
    }
    QCOMPARE(filesUnder(m_root->path()), (QStringList{"archive.zip", "data", "data/inner"}));
}

void TestZipExtract::selectionErrors_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("error");
    const QString none = QStringLiteral("holds no zelmarmaster.csv");
    QTest::newRow("no master file") << QList<ZipEntry>{{"other.csv", "1|A"}} << false << none;
    QTest::newRow("only in a sub-folder") << QList<ZipEntry>{{"x/zelmarmaster.csv", "1|A"}} << false << none;
#ifndef Q_OS_WIN
    QTest::newRow("other letter case") << QList<ZipEntry>{{"ZelmarMaster.CSV", "1|A"}} << false << none;
#endif
    QTest::newRow("empty archive") << QList<ZipEntry>{} << false << none;
    QTest::newRow("a folder of that name")
        << QList<ZipEntry>{{"zelmarmaster.csv/", {}}, {"zelmarmaster.csv/x", "1|A"}} << false
        << "holds no zelmarmaster.csv file, only a folder of that name";
    // the second name is made a copy of the first in the written archive
    QTest::newRow("twice") << QList<ZipEntry>{{"zelmarmaster.csv", "1|A"}, {"zelmarmaster.csX", "2|B"}} << false
                           << "holds zelmarmaster.csv more than once";
    QTest::newRow("encrypted") << QList<ZipEntry>{{"zelmarmaster.csv", "1|A"}} << true
                               << "cannot be read: it is encrypted";
}

void TestZipExtract::selectionErrors()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(bool, encrypted);
    QFETCH(QString, error);
    if (entries.isEmpty()) {
        // libzip writes nothing for an archive without entries: the bare end record
        writeFile(m_archive, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    } else {
        writeZip(m_archive, entries);
    }
    if (encrypted)
        markEncrypted(m_archive);
    // "zelmarmaster.csX" and "zelmarmaster.csv" have the same length, so replacing the bytes keeps
    // every offset valid while giving the archive two entries with the same name.
    if (QByteArray bytes = readFile(m_archive); bytes.contains("zelmarmaster.csX"))
        writeFile(m_archive, bytes.replace("zelmarmaster.csX", "zelmarmaster.csv"));
    try {
        TestZipExtract_extract(m_archive, m_target + "/zelmarmaster.csv");
        QFAIL("no error");
    } catch (const ZelmarError &e) {
        QVERIFY2(e.message().contains(error), qPrintable(e.message()));
        // The archive path is quoted and written with native separators.
        QVERIFY2(e.message().contains("\"" + QDir::toNativeSeparators(m_archive) + "\""), qPrintable(e.message()));
    }
    QCOMPARE(filesUnder(m_target), QStringList{});
}

void TestZipExtract::damagedEntry()
{
    // The fifth field asks writeZip to damage the entry. The message must then name the entry, say
    // it is damaged and mention CRC.
    writeZip(m_archive, {{"zelmarmaster.csv", "1|Alpha|Bravo|Charlie\r\n", {}, false, true}});
    try {
        TestZipExtract_extract(m_archive, m_target + "/zelmarmaster.csv");
        QFAIL("a damaged entry was extracted");
    } catch (const ZelmarError &e) {
        QVERIFY2(e.message().contains("\"zelmarmaster.csv\"") && e.message().contains("damaged")
                     && e.message().contains("CRC", Qt::CaseInsensitive),
                 qPrintable(e.message()));
    }
    // no partial file is left behind
    QCOMPARE(filesUnder(m_target), QStringList{});
}

void TestZipExtract::bombs_data()
{
    QTest::addColumn<qint64>("zeros");
    QTest::addColumn<qint64>("declared");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("error");
    // gb is 2^30, which is 1073741824 bytes.
    const qint64 gb = qint64(1) << 30;
    // One byte over the default limit is enough to fail.
    QTest::newRow("1 GB and a byte of zeros") << gb + 1 << qint64(-1) << kMaxExtractedBytes << "is larger than 1 GB";
    // The data is exactly the limit, but the header claims 100 bytes. The failure must therefore
    // come from the stream outrunning its declared size, not from the limit.
    QTest::newRow("a gigabyte that claims 100 bytes")
        << gb << qint64(100) << kMaxExtractedBytes << "cannot be read: it holds more data than the archive states";
    QTest::newRow("over a lower limit") << qint64(3) << qint64(-1) << qint64(2) << "is larger than 2 bytes";
    // 2 << 20 is 2097152 zeros against a limit of 1 << 20, which is 1048576 bytes. The message
    // states the limit in the largest whole unit, as in "1 MB" here and "2 bytes" in the row
    // above.
    QTest::newRow("2 MB over a 1 MB limit") << qint64(2 << 20) << qint64(-1) << qint64(1 << 20)
                                            << "is larger than 1 MB";
}

void TestZipExtract::bombs()
{
    QFETCH(qint64, zeros);
    QFETCH(qint64, declared);
    QFETCH(qint64, limit);
    QFETCH(QString, error);
    writeZeroBomb(m_archive, "zelmarmaster.csv", zeros, declared);
    // Runs of zeros compress well, so an archive under 2 MB expands far beyond that; this makes
    // sure the archive really is small.
    QVERIFY(QFileInfo(m_archive).size() < 2 * 1024 * 1024);
    try {
        TestZipExtract_extract(m_archive, m_target + "/zelmarmaster.csv", limit);
        QFAIL("the bomb went off");
    } catch (const ZelmarError &e) {
        QVERIFY2(e.message().contains(error), qPrintable(e.message()));
        // The message must be complete, with no empty detail after a trailing colon.
        QVERIFY2(!e.message().endsWith(QLatin1Char(':')), qPrintable(e.message()));
    }
    QCOMPARE(filesUnder(m_target), QStringList{});
}

void TestZipExtract::folderInTheWay()
{
    const QString target = m_target + "/zelmarmaster.csv";
    // The folder has content, so replacing it would destroy the user's file inside.
    QVERIFY(QDir().mkpath(target + "/inside"));
    writeZip(m_archive, {{"zelmarmaster.csv", "1|A", {}}});
    try {
        TestZipExtract_extract(m_archive, target);
        QFAIL("no error");
    } catch (const ZelmarError &e) {
        QVERIFY2(e.message().contains("a folder of that name is in the way"), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(target)), qPrintable(e.message()));
    }
    QVERIFY(QFileInfo(target + "/inside").isDir()); // the user's folder is left alone
    // Once the folder is gone, the same archive extracts without error, which shows the earlier
    // failure came only from the folder.
    QVERIFY(QDir(target).removeRecursively());
    TestZipExtract_extract(m_archive, target);
    QCOMPARE(readFile(target), QByteArray("1|A"));
}

void TestZipExtract::readsFromMemory()
{
    const QDateTime when(QDate(2022, 2, 2), QTime(2, 2, 2));
    // 600 * 1024 is 614400 bytes, large enough that the callback is fed in more than one piece.
    writeZip(m_archive, {{"junk.txt", "x"}, {"zelmarmaster.csv", QByteArray(600 * 1024, 'm'), when}});
    QByteArray got;
    int pieces = 0;
    const QDateTime time = ReadZipEntry(readFile(m_archive), "zelmarmaster.csv", [&](QByteArrayView piece) {
        got += piece;
        ++pieces;
    });
    QCOMPARE(time, when);
    QCOMPARE(got, QByteArray(600 * 1024, 'm'));
    QVERIFY(pieces > 1); // streamed, not whole
    // Bytes that begin like a zip header but continue as garbage must still throw.
    QVERIFY_THROWS_EXCEPTION(ZelmarError, ReadZipEntry("PK\x03\x04 garbage", "zelmarmaster.csv", [](QByteArrayView) {}));
    // The fifth argument is a size limit of 1000 bytes, well below the 614400-byte entry.
    QVERIFY_THROWS_EXCEPTION(ZelmarError, ReadZipEntry(readFile(m_archive), "zelmarmaster.csv",
                                                       [](QByteArrayView) {}, 1000));
}

void TestZipExtract::notAnArchive_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("exists");
    QTest::newRow("text") << QByteArray("1|A|B\r\n") << true;
    QTest::newRow("HTML error page") << QByteArray("<html><body>404 Not Found</body></html>") << true;
    QTest::newRow("empty") << QByteArray() << true;
    {
        // The scope removes the temporary folder once half of the archive's bytes have been copied
        // into the row.
        QTemporaryDir dir;
        writeZip(dir.path() + "/a.zip", {{"zelmarmaster.csv", QByteArray(4000, 'a')}});
        const QByteArray whole = readFile(dir.path() + "/a.zip");
        QTest::newRow("cut in half") << whole.left(whole.size() / 2) << true;
    }
    // Nothing is written for this row, so a missing file gets the same "not a valid zip archive"
    // message as a damaged one.
    QTest::newRow("missing") << QByteArray() << false;
}

void TestZipExtract::notAnArchive()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, exists);
    if (exists)
        writeFile(m_archive, bytes);
    try {
        TestZipExtract_extract(m_archive, m_target + "/zelmarmaster.csv");
        QFAIL("no error");
    } catch (const ZelmarError &e) {
        // Whatever the cause, the message starts with the quoted native path and the same wording,
        // and the cause follows in parentheses.
        QVERIFY2(e.message().startsWith("\"" + QDir::toNativeSeparators(m_archive)
                                        + "\" is not a valid zip archive ("),
                 qPrintable(e.message()));
    }
    QCOMPARE(filesUnder(m_target), QStringList{});
}

// The extraction tests use no widgets, so no GUI application object is created.
QTEST_GUILESS_MAIN(TestZipExtract)
#include "tst_zip_extract.moc"
