// Files written whole or not at all, on a real full disk.
#include "FullDisk.h"
#include "TestSupport.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdint>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

// Every test that replaces a file writes this first, so a failed or uncommitted write shows as
// this content left unchanged.
const QByteArray kOld = "old content\n";

QStringList entries(const QString &folder)
{
    // Hidden files are listed as well, so a leftover temporary file is noticed even if it is
    // hidden. Sorting by name makes two listings directly comparable.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The file's identity on its volume: it changes when a file is replaced.
std::uint64_t inode(const QString &path)
{
#ifdef Q_OS_WIN
    // The file is opened with no access rights and every sharing mode, only to read its file
    // index. FILE_FLAG_BACKUP_SEMANTICS lets folders be opened too.
    HANDLE file = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    // The two 32-bit halves of the index form one 64-bit value, and any failure gives 0.
    return ok ? (std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow) : 0;
#else
    struct stat st{};
    // A failed stat, for example on a missing file, gives 0, the same as the Windows branch.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
#endif
}

} // namespace

// Every slot except writesDevicesDirectly works in a QTemporaryDir of its own, so slots share no
// files.
class TestAtomicFile : public QObject
{
    Q_OBJECT

private slots:
    void writesAndReplaces();
    void failedWriteKeepsOldContent_data();
    void failedWriteKeepsOldContent();
    void cannotCreate();
    void uncommittedLeavesNothing();
    void writesDevicesDirectly();
    void unchangedFileIsLeftAlone();
};

void TestAtomicFile::writesAndReplaces()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    writeFile(path, kOld);
    {
        AtomicFile file(path);
        file.write("new ");
        file.write("content");
        // Not in place until committed.
        QCOMPARE(readFile(path), kOld);
        file.commit();
    }
    QCOMPARE(readFile(path), QByteArray("new content"));
    // After commit only the target is in the folder, with no temporary left beside it.
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("out.txt")});

    // The same atomic write also creates a file that did not exist before.
    WriteFileAtomically(dir.filePath(QStringLiteral("new.txt")), "x");
    QCOMPARE(readFile(dir.filePath(QStringLiteral("new.txt"))), QByteArray("x"));
}

// A full disk shows as an error naming the file and the reason, however much
// was written (a few bytes still in the buffer at commit, or many streamed),
// and the file keeps what it held.
void TestAtomicFile::failedWriteKeepsOldContent_data()
{
    QTest::addColumn<bool>("tmpfs"); // a filled tmpfs, or a file-size limit
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("chunks");
    // The expected errno: ENOSPC for the filled tmpfs, EFBIG when the size limit is hit.
    QTest::addColumn<int>("error");

    // "A few bytes" is a single 40-byte write. "Streamed" is 256 writes of 4096 bytes, 1,048,576
    // bytes in all.
    QTest::newRow("full tmpfs, a few bytes") << true << 40 << 1 << ENOSPC;
    QTest::newRow("full tmpfs, streamed") << true << 4096 << 256 << ENOSPC;
    QTest::newRow("size limit, a few bytes") << false << 40 << 1 << EFBIG;
    QTest::newRow("size limit, streamed") << false << 4096 << 256 << EFBIG;
}

void TestAtomicFile::failedWriteKeepsOldContent()
{
    QFETCH(bool, tmpfs);
    QFETCH(int, size);
    QFETCH(int, chunks);
    QFETCH(int, error);

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("disk"));
    QDir().mkpath(folder);
    std::unique_ptr<SmallFileSystem> disk;
    if (tmpfs) {
        disk = std::make_unique<SmallFileSystem>(folder, 64);
        // If the small file system cannot be mounted, the test is skipped with the reason it
        // reports.
        if (!disk->mounted())
            QSKIP(qPrintable(disk->whyNot()));
    }
    const QString path = folder + QStringLiteral("/out.txt");
    writeFile(path, kOld);
    // Old content is written before the disk is filled, so the file already exists on the full
    // volume.
    if (disk)
        disk->fill();
    // Taken after fill(), so whatever fill() leaves in the folder counts as expected.
    const QStringList before = entries(folder);
    std::unique_ptr<FileSizeLimit> limit;
    if (!tmpfs && !FileSizeLimit::whyNot().isEmpty())
        QSKIP(qPrintable(FileSizeLimit::whyNot()));
    // The limit is installed only after all setup writes, which it would otherwise make fail too.
    if (!tmpfs)
        limit = std::make_unique<FileSizeLimit>(16);

    try {
        AtomicFile file(path);
        for (int i = 0; i < chunks; ++i)
            file.write(QByteArray(size, 'n'));
        file.commit();
        QFAIL("the write reported success");
    } catch (const FileWriteError &e) {
        // The limit is lifted at once, so the comparisons and readFile below run without it.
        limit.reset();
        QCOMPARE(e.path(), path);
        QCOMPARE(e.reason(), errnoText(error));
        QCOMPARE(e.message(), QStringLiteral("Cannot write file \"%1\". %2").arg(path, errnoText(error)));
    }
    // Reached only through the catch. For tmpfs rows the pointer is empty, and reset() then does
    // nothing.
    limit.reset();
    QCOMPARE(readFile(path), kOld);
    // An unchanged listing shows that the failed write left no temporary file behind.
    QCOMPARE(entries(folder), before);
}

void TestAtomicFile::cannotCreate()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing/out.txt"));
    try {
        WriteFileAtomically(path, "x");
        QFAIL("the write reported success");
    } catch (const FileWriteError &e) {
        // Here the message carries the path in native separators.
        QVERIFY2(e.message().startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(QDir::toNativeSeparators(path))),
                 qPrintable(e.message()));
        QVERIFY(!e.reason().isEmpty());
    }
    // The writer must not create the missing parent folder.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
}

void TestAtomicFile::uncommittedLeavesNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    writeFile(path, kOld);
    {
        AtomicFile file(path);
        file.write("half of it");
    }
    // The AtomicFile was destroyed without commit, so the old content stays and, by the next line,
    // no stray file remains.
    QCOMPARE(readFile(path), kOld);
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("out.txt")});
}

void TestAtomicFile::writesDevicesDirectly()
{
    // Writes to /dev/full fail with ENOSPC on Linux.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    try {
        // A device cannot be swapped by renaming, so its own write error must come through as the
        // FileWriteError.
        WriteFileAtomically(QStringLiteral("/dev/full"), "x");
        QFAIL("the write reported success");
    } catch (const FileWriteError &e) {
        QCOMPARE(e.message(), QStringLiteral("Cannot write file \"/dev/full\". ") + errnoText(ENOSPC));
    }
    WriteFileAtomically(QStringLiteral("/dev/null"), "x");
    // Writing to /dev/null succeeds and leaves the device in place.
    QVERIFY(QFileInfo(QStringLiteral("/dev/null")).exists());
}

void TestAtomicFile::unchangedFileIsLeftAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.t"));
    // Returns true when it wrote the file.
    QVERIFY(WriteFileIfChanged(path, "Mar 05 2024"));
    // The file's identity is recorded so the test can later show whether the file was replaced.
    const std::uint64_t first = inode(path);
    {
        // Nothing to write, so even a full disk changes nothing.
        FileSizeLimit limit(0);
        // A limit of 0 would make any write fail, so a plain false with no exception shows that no
        // write was tried.
        QVERIFY(!WriteFileIfChanged(path, "Mar 05 2024"));
    }
    QCOMPARE(inode(path), first);
    QVERIFY(WriteFileIfChanged(path, "Mar 06 2024"));
    QCOMPARE(readFile(path), QByteArray("Mar 06 2024"));
    // Different content replaces the file, so it gets a new identity.
    QVERIFY(inode(path) != first);
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomic_file.moc"
