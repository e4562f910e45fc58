// zelmar update --from: the built tool run on a zip archive and on a plain
// master file, then status; failing runs; the hostile archives; and a
// database held by another program.
#include "CliRunner.h"
#include "FullDisk.h"
#include "MasterFileBuilder.h"
#include "ZipBuilder.h"

#include "TestSupport.h"

#include "storage/DataFolder.h"
#include "storage/Database.h"
#include "storage/MemberDatabase.h"
#include "update/MasterImport.h"
#include "update/UpdateSequence.h"

#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

class TestCliUpdateFrom : public QObject
{
    Q_OBJECT

private slots:
    // Creates a new temporary root for every test function and every data row, so no run sees
    // another run's data folder; the test fails at once if the folder cannot be made.
    void init();
    // Deleting the QTemporaryDir removes the folder and everything the tool wrote below it.
    void cleanup();

    void fromZipArchive();
    void fromPlainMasterFile();
    void failingRuns_data();
    void failingRuns();
    void hostileArchives_data();
    void hostileArchives();
    void lockedDatabaseStopsFirst();
    void usersOwnFileStays_data();
    void usersOwnFileStays();
    void sparseFileRefusedAtOnce();
    void unwritableDateRefusedFirst();
    void diskFillsAtEveryPoint();

private:
    // Runs the tool with --data-dir placed before the given arguments, so every subcommand works
    // on this test's own data folder.
    CliRun zelmar(const QStringList &args);
    // Lists every entry below the root, recursively, hidden and system entries included (such as
    // .filler), as sorted relative paths, so two snapshots compare equal only if no file or folder
    // appeared or vanished anywhere.
    QStringList everything() const;
    // The data folder is a subfolder of the root, beside the user's input files; the tests write
    // into it only after a first import has run.
    QString dataDir() const { return m_root->path() + QStringLiteral("/data"); }

    // Owned by the test; init replaces it and cleanup deletes it.
    QTemporaryDir *m_root = nullptr;
};

void TestCliUpdateFrom::init()
{
    m_root = new QTemporaryDir;
    QVERIFY(m_root->isValid());
}

void TestCliUpdateFrom::cleanup()
{
    delete m_root;
}

CliRun TestCliUpdateFrom::zelmar(const QStringList &args)
{
    // A fixed time zone and the C.UTF-8 locale make the printed dates and messages the same on
    // every machine.
    return runCli(QStringLiteral(ZELMAR_CLI), QStringList{"--data-dir", dataDir()} + args,
                  {{QStringLiteral("TZ"), QStringLiteral("Pacific/Auckland")},
                   {QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")}});
}

// Three member lines with a skip-marker line between them must give exactly 3 members, so the
// marker line is not counted; the entry's time, 5 March 2024 23:30, becomes the "Last update" date
// that status prints.
void TestCliUpdateFrom::fromZipArchive()
{
    // The name holds a space, so the path must reach the tool unsplit.
    const QString archive = m_root->path() + QStringLiteral("/club copy.zip");
    writeZip(archive, {{"zelmarmaster.csv",
                        masterFileBytes({masterLine("1", "A1", "Ann", "E", "1"), kSkipMarker,
                                         masterLine("2", "B2", "O'Hara", "E", "2"),
                                         masterLine("3", "C3", "Cy", "E", "1")}),
                        QDateTime(QDate(2024, 3, 5), QTime(23, 30))}});
    const CliRun run = zelmar({"update", "--from", archive});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // The output must begin with the completion line and the member count; anything may follow it.
    QVERIFY2(run.out.startsWith("Data import is complete\nMembers: 3\n"), qPrintable(run.out));
    QCOMPARE(run.err, QString());
    QVERIFY(QFile::exists(archive));                              // the user's copy stays
    QVERIFY(!QFile::exists(dataDir() + "/zelmarmaster.csv"));     // the extracted file goes

    const CliRun status = zelmar({"status"});
    QCOMPARE(status.exitCode, 0);
    QVERIFY2(status.out.contains("Members: 3\n"), qPrintable(status.out));
    // The date comes from the archive entry's time, not from the day the test runs.
    QVERIFY2(status.out.contains("Last update: March 05 2024"), qPrintable(status.out));
}

// A file that is not a zip, encoded as UTF-16LE with a byte-order mark and holding a non-ASCII
// name, is read directly; a second update from a zip then replaces the roster instead of adding to
// it, so Members falls from 2 to 1 and the date follows the new entry.
void TestCliUpdateFrom::fromPlainMasterFile()
{
    const QString plain = m_root->path() + QStringLiteral("/roster.txt");
    {
        QFile file(plain);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(masterFileBytes({masterLine("7", "Z7", "Zoë", "E", "1"), masterLine("8", "Z8", "Ed", "E", "1")},
                                   MasterEncoding::Utf16LeBom));
        QVERIFY(file.setFileTime(QDateTime(QDate(2022, 7, 1), QTime(12, 0)), QFileDevice::FileModificationTime));
    }
    const CliRun run = zelmar({"update", "--from", plain});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.startsWith("Data import is complete\nMembers: 2\n"), qPrintable(run.out));
    QVERIFY(QFile::exists(plain)); // never deleted

    // a second run replaces the roster
    writeZip(plain + ".zip", {{"zelmarmaster.csv", masterFileBytes({masterLine("9", "N9", "Nu", "E", "1")}),
                               QDateTime(QDate(2025, 1, 2), QTime(1, 0))}});
    // The second archive is named roster.txt.zip, beside the plain file.
    QCOMPARE(zelmar({"update", "--from", plain + ".zip"}).exitCode, 0);
    const CliRun status = zelmar({"status"});
    QVERIFY2(status.out.contains("Members: 1\n"), qPrintable(status.out));
    QVERIFY2(status.out.contains("Last update: January 02 2025"), qPrintable(status.out));
}

// Each row gives the bytes written to the bad file, whether they are wrapped in a zip under
// another entry name, and text that standard error must contain.
void TestCliUpdateFrom::failingRuns_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("zip");
    QTest::addColumn<QString>("error");
    // A single field "hello" gives a line far short of a member line.
    QTest::newRow("bad master file") << QByteArray("hello\n") << false
                                     << "Line 1 of the master file: it has 1 fields";
    // The bytes are written raw yet start like a zip, so the tool must take them as an archive and
    // refuse it as damaged.
    QTest::newRow("damaged archive") << QByteArray("PK\x03\x04 not really") << false
                                     << "is not a valid zip archive";
    // The zip holds only other.txt, whose content is these bytes.
    QTest::newRow("archive without master file") << QByteArray("other") << true << "holds no zelmarmaster.csv";
    // Empty bytes with no zip write nothing, so the path does not exist at all.
    QTest::newRow("missing file") << QByteArray() << false << "is not a file";
    // Two empty CRLF lines: readable, but without a single member.
    QTest::newRow("a master file without members") << QByteArray("\r\n\r\n") << false
                                                   << "The master file holds no members";
}

// Imports a one-member roster, then runs update from the bad file; it must fail with a message
// prefixed by "zelmar: ", print no completion line, and leave status at 1 member.
void TestCliUpdateFrom::failingRuns()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, zip);
    QFETCH(QString, error);
    // an earlier roster that must stay
    const QString good = m_root->path() + QStringLiteral("/good.csv");
    QFile file(good);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(masterFileBytes({masterLine("1", "A1", "Ann", "E", "1")}));
    file.close();
    QCOMPARE(zelmar({"update", "--from", good}).exitCode, 0);

    const QString bad = m_root->path() + QStringLiteral("/bad.file");
    // Three cases: a zip around the bytes, the raw bytes, or no file when the bytes are empty.
    if (zip)
        writeZip(bad, {{"other.txt", bytes, {}}});
    else if (!bytes.isEmpty()) {
        QFile out(bad);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    const CliRun run = zelmar({"update", "--from", bad});
    QVERIFY(run.exitCode != 0);
    QVERIFY2(run.err.startsWith("zelmar: ") && run.err.contains(error), qPrintable(run.err));
    QVERIFY2(!run.out.contains("complete"), qPrintable(run.out));
    // The text shown if the check fails.
    QVERIFY2(zelmar({"status"}).out.contains("Members: 1\n"), "the old roster is gone");
}

QStringList TestCliUpdateFrom::everything() const
{
    QStringList found;
    QDirIterator it(m_root->path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(m_root->path()).relativeFilePath(it.next());
    found.sort();
    return found;
}

// Each row gives the archive entries, a "special" word that hostileArchives acts on, and the
// expected error.
void TestCliUpdateFrom::hostileArchives_data()
{
    // An archive is built from entries, then "special" may change it:
    // bomb / lying bomb (a gigabyte of zeros), truncate, encrypt, twice (the
    // last entry takes the first one's name), raw (the archive is the
    // entry's bytes), empty archive, escapes (~ and ^ in names become ESC
    // and BEL), short stream, newline bomb, text bomb.
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<QString>("special");
    QTest::addColumn<QString>("error"); // empty: the update succeeds

    // Successful rows must show this entry time, June 07 2025, as the new date.
    const QDateTime when(QDate(2025, 6, 7), QTime(8, 9));
    const ZipEntry good{"zelmarmaster.csv",
                        masterFileBytes({masterLine("5", "N5", "New", "E", "1"), masterLine("6", "N6", "Neu", "E", "2")}),
                        when};
    // Pairs the valid master file with one extra entry, so a refusal in these rows comes from that
    // entry alone and covers the whole archive, not just the entry.
    const auto withGood = [&good](const ZipEntry &bad) { return QList<ZipEntry>{good, bad}; };
    // the outside folder lies beside the data folder; on Windows its path
    // begins with the temporary folder's drive letter
#ifdef Q_OS_WIN
    const QString absoluteReason = QStringLiteral("carries a drive letter");
#else
    // The expected text depends on the platform, as the absolute path in the next row takes
    // another form on Windows.
    const QString absoluteReason = QStringLiteral("its name is absolute");
#endif
    // The name points into the system temporary folder; hostileArchives checks afterwards that
    // nothing appeared there.
    QTest::newRow("absolute name") << withGood({QDir::cleanPath(QDir::tempPath() + "/zelmar-hostile-evil"), "x"})
                                   << QString() << absoluteReason;
    QTest::newRow("../") << withGood({"../evil.txt", "x"}) << QString() << "climbs out of the folder";
    QTest::newRow("..\\") << withGood({"..\\evil.txt", "x"}) << QString() << "climbs out of the folder";
    QTest::newRow("drive") << withGood({"C:\\evil.txt", "x"}) << QString() << "carries a drive letter";
    QTest::newRow("a:b") << withGood({"a:b", "x"}) << QString() << "its name holds a colon";
    // A UNC name must be refused as absolute on every platform.
    QTest::newRow("UNC") << withGood({"\\\\server\\share\\evil.txt", "x"}) << QString() << "its name is absolute";
    // The fourth field set marks the entry as a symbolic link whose target is its bytes, here
    // "..".
    QTest::newRow("symbolic link") << withGood({"link", "..", {}, true}) << QString() << "is a symbolic link";
    // The master file itself is a link aimed at the database beside the data folder.
    QTest::newRow("master file as a link") << QList<ZipEntry>{{"zelmarmaster.csv", "../quib1.db", {}, true}}
                                           << QString() << "is a symbolic link";
    // These entries carry the names of data-folder files; the rows expect success, and
    // hostileArchives then finds 2 members, the new date, quib.cfg unchanged and no new entries,
    // so the planted files were never written.
    QTest::newRow("planted quib1.db") << withGood({"quib1.db", "not a database"}) << QString() << QString();
    QTest::newRow("planted data.t") << withGood({"data.t", "January 01 1999"}) << QString() << QString();
    QTest::newRow("planted quib.cfg") << withGood({"quib.cfg", "[Settings]\r\nLeft=-30000\r\n"}) << QString()
                                      << QString();
    // Without a master file the planted entries count for nothing and the archive is refused.
    QTest::newRow("planted files, no master file")
        << QList<ZipEntry>{{"quib1.db", "x"}, {"data.t", "y"}, {"quib.cfg", "z"}} << QString()
        << "holds no zelmarmaster.csv";
    // Adds 900 entries to the master file: 300 folders, a file in each, and 300 top-level files;
    // the update must still succeed and leave none of them on disk.
    QList<ZipEntry> junk{good};
    for (int i = 0; i < 300; ++i) {
        junk << ZipEntry{QStringLiteral("junk%1/").arg(i), {}};
        junk << ZipEntry{QStringLiteral("junk%1/file%1.txt").arg(i), "junk"};
        junk << ZipEntry{QStringLiteral("file%1.bin").arg(i), "junk"};
    }
    QTest::newRow("junk files and folders") << junk << QString() << QString();
    // A folder entry carrying the master file's name, with no file of that name.
    QTest::newRow("folder entry") << QList<ZipEntry>{{"zelmarmaster.csv/", {}}} << QString()
                                  << "only a folder of that name";
    // The second name differs in its last character so the writer takes it; "twice" then patches
    // the bytes so both entries are named zelmarmaster.csv.
    QTest::newRow("duplicate entries") << QList<ZipEntry>{good, {"zelmarmaster.csX", "9|x"}} << "twice"
                                       << "holds zelmarmaster.csv more than once";
    QTest::newRow("bomb") << QList<ZipEntry>{} << "bomb" << "is larger than 1 GB";
    QTest::newRow("bomb that lies about its size") << QList<ZipEntry>{} << "lying bomb"
                                                   << "holds more data than the archive states";
    // The fifth field set damages the entry's CRC.
    QTest::newRow("CRC damage") << QList<ZipEntry>{{"zelmarmaster.csv", good.bytes, when, false, true}} << QString()
                                << "its data is damaged (CRC error)";
    QTest::newRow("truncation") << QList<ZipEntry>{good} << "truncate" << "is not a valid zip archive";
    QTest::newRow("encryption") << QList<ZipEntry>{good} << "encrypt" << "it is encrypted";
    QTest::newRow("empty archive") << QList<ZipEntry>{} << "empty archive" << "holds no zelmarmaster.csv";
    // "raw" writes these bytes as the whole archive: an HTML page instead of a zip.
    QTest::newRow("non-zip data") << QList<ZipEntry>{{"", "<html>Not Found</html>"}} << "raw"
                                  << "is not a valid zip archive";
    QTest::newRow("zero bytes") << QList<ZipEntry>{{"", ""}} << "raw" << "is not a valid zip archive";
    QTest::newRow("empty master file") << QList<ZipEntry>{{"zelmarmaster.csv", "", when}} << QString()
                                       << "The master file holds no members";
    // 100000 line feeds and nothing else.
    QTest::newRow("only line breaks")
        << QList<ZipEntry>{{"zelmarmaster.csv", QByteArray(100000, '\n'), when}} << QString()
        << "The master file holds no members";
    // A bare skip marker and a skip marker followed by "|x": neither counts as a member.
    QTest::newRow("only skip-marker lines")
        << QList<ZipEntry>{{"zelmarmaster.csv", masterFileBytes({kSkipMarker, kSkipMarker + "|x"}), when}}
        << QString() << "The master file holds no members";
    // Only the stated size shows that the stream ended early: its CRC is the
    // one of the short data.
    QTest::newRow("deflate stream ends early") << QList<ZipEntry>{} << "short stream"
                                               << "the archive is damaged: the entry ends after";
    // Refused as the content shows it, long before a gigabyte is unpacked.
    QTest::newRow("a gigabyte of line breaks") << QList<ZipEntry>{} << "newline bomb"
                                               << "The master file has more than 2000000 lines";
    QTest::newRow("a gigabyte of text without a break") << QList<ZipEntry>{} << "text bomb"
                                                        << "Line 1 of the master file: it is longer than 65536 bytes";
    QTest::newRow("zeros") << QList<ZipEntry>{{"zelmarmaster.csv", QByteArray(300000, '\0'), when}} << QString()
                           << "Line 1 of the master file: it holds a NUL character";
    QTest::newRow("first line no member line")
        << QList<ZipEntry>{{"zelmarmaster.csv", "\r\n" + QByteArray("name,call,expiry\r\n").repeated(50000), when}}
        << QString() << "Line 2 of the master file: it has 1 fields, a member line needs at least 19";
    // "escapes" swaps ~ and ^ in the written bytes for ESC and BEL.
    QTest::newRow("entry name with escape sequences")
        << QList<ZipEntry>{good, {QStringLiteral("../~]0;owned^evil"), "x"}} << "escapes"
        << "is not a valid zip archive"; // the zip library refuses such a name itself
}

// Imports a dated one-member roster and writes a settings file, builds the row's archive,
// snapshots the folder tree and the database bytes, then runs update and status. Success must give
// the new 2 members and date; failure must give exit code 1, the expected text, the old roster,
// date and database bytes. Either way, no file may appear or vanish and the settings must stay.
void TestCliUpdateFrom::hostileArchives()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QString, special);
    QFETCH(QString, error);

    // the old roster, its date and settings the archive must not touch
    const QString good = m_root->path() + QStringLiteral("/good.csv");
    {
        QFile file(good);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(masterFileBytes({masterLine("1", "O1", "Old", "E", "1")}));
        QVERIFY(file.flush()); // so that closing does not write after the time is set
        // This modification time becomes the old date, January 02 2020, that failing rows must
        // still show.
        QVERIFY(file.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4)), QFileDevice::FileModificationTime));
    }
    QCOMPARE(zelmar({"update", "--from", good}).exitCode, 0);
    // Placed after the import, so the check at the end shows the update leaves the settings file
    // byte for byte.
    const QByteArray settings("[Settings]\r\nTop=10\r\n");
    writeFile(dataDir() + "/quib.cfg", settings);

    const QString archive = m_root->path() + QStringLiteral("/archive.zip");
    if (special == QLatin1String("short stream")) {
        // 100 members stated, the stream ends after 50 of them
        QStringList lines;
        for (int i = 1; i <= 100; ++i)
            lines << masterLine(QString::number(i), QStringLiteral("S%1").arg(i), "Short", "E", "1");
        const QByteArray whole = masterFileBytes(lines);
        writeShortEntry(archive, "zelmarmaster.csv", whole.left(whole.indexOf("\r\n" + masterLine("51", "S51", "Short", "E", "1").toUtf8()) + 2),
                        whole.size());
    } else if (special == QLatin1String("newline bomb") || special == QLatin1String("text bomb")) {
        // A stream of qint64(1) << 30 bytes, one gigabyte, of '\n' for the newline bomb and of 'x'
        // for the text bomb.
        writeZeroBomb(archive, "zelmarmaster.csv", qint64(1) << 30, -1, special.startsWith(QLatin1String("newline")) ? '\n' : 'x');
    } else if (special == QLatin1String("bomb") || special == QLatin1String("lying bomb")) {
        // The plain bomb holds 2^30 + 1 bytes, one over the gigabyte limit; the lying bomb holds
        // exactly 2^30 bytes and passes 1000 in place of -1, the row expecting more data than the
        // archive states.
        writeZeroBomb(archive, "zelmarmaster.csv", (qint64(1) << 30) + (special == QLatin1String("bomb") ? 1 : 0),
                      special == QLatin1String("bomb") ? -1 : 1000);
    } else if (special == QLatin1String("raw")) {
        writeFile(archive, entries.first().bytes);
    } else if (special == QLatin1String("empty archive")) {
        // Four signature bytes and 18 zero bytes: the archive with no entries that the row names.
        writeFile(archive, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    } else {
        // Every other case writes a regular archive, and some then alter its bytes.
        writeZip(archive, entries);
        QByteArray bytes = readFile(archive);
        if (special == QLatin1String("truncate"))
            writeFile(archive, bytes.left(bytes.size() / 2));
        else if (special == QLatin1String("twice"))
            writeFile(archive, bytes.replace("zelmarmaster.csX", "zelmarmaster.csv"));
        else if (special == QLatin1String("encrypt"))
            markEncrypted(archive);
        else if (special == QLatin1String("escapes")) // libzip takes no control characters in names
            writeFile(archive, bytes.replace("../~]0;owned^evil", "../\x1b]0;owned\x07evil"));
    }
    // Taken after the archive is written, so only what the update adds or removes shows up.
    const QStringList before = everything();
    const QByteArray database = readFile(dataDir() + "/quib1.db");

    const CliRun run = zelmar({"update", "--from", archive});
    const CliRun status = zelmar({"status"});
    // Nothing from outside reaches the terminal raw.
    QVERIFY2(!run.err.contains(QChar(0x1b)) && !run.err.contains(QChar(0x07)), qPrintable(run.err));
    // An empty error marks a row that must succeed.
    if (error.isEmpty()) {
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(status.out.contains("Members: 2\n"), qPrintable(status.out));
        QVERIFY2(status.out.contains("Last update: June 07 2025"), qPrintable(status.out));
    } else {
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith("zelmar: ") && run.err.contains(error), qPrintable(run.err));
        // A message ending in a colon would have lost the detail that belongs after it.
        QVERIFY2(!run.err.trimmed().endsWith(QLatin1Char(':')), qPrintable(run.err));
        QVERIFY2(status.out.contains("Members: 1\n"), qPrintable(status.out));
        QVERIFY2(status.out.contains("Last update: January 02 2020"), qPrintable(status.out));
        // On failure the database file must be unchanged byte for byte, not merely hold the same
        // count.
        QCOMPARE(readFile(dataDir() + "/quib1.db"), database);
    }
    // nothing written outside the data folder or beside the roster
    QCOMPARE(everything(), before);
    // The target of the absolute-name row.
    QVERIFY(!QFileInfo::exists(QDir::tempPath() + "/zelmar-hostile-evil"));
    QCOMPARE(readFile(dataDir() + "/quib.cfg"), settings);
}

// While this process holds the update lock, the tool must refuse at once with an in-use message
// and extract nothing; once the lock is released, even with this connection open after a query, an
// update must go through.
void TestCliUpdateFrom::lockedDatabaseStopsFirst()
{
    const QString good = m_root->path() + QStringLiteral("/good.csv");
    writeFile(good, masterFileBytes({masterLine("1", "O1", "Old", "E", "1")}));
    QCOMPARE(zelmar({"update", "--from", good}).exitCode, 0);
    const QString archive = m_root->path() + QStringLiteral("/new.zip");
    writeZip(archive, {{"zelmarmaster.csv", masterFileBytes({masterLine("2", "N", "New", "E", "1")})}});
    {
        // another program is updating: it has the write lock
        DataFolder::setOverride(dataDir());
        DbConnection holder;
        DbQuery query(holder);
        MemberDatabase::open(holder, query);
        // The lock stays held until the end of the block, across the tool's run.
        const auto lock = LockForUpdate(query);
        const CliRun run = zelmar({"update", "--from", archive});
        // Reset before any check, since a failing QCOMPARE returns at once and would leave the
        // override in place.
        DataFolder::setOverride({});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("member database is in use by another program"), qPrintable(run.err));
        // it stopped before extracting anything
        QVERIFY(!QFileInfo::exists(dataDir() + "/zelmarmaster.csv"));
        QVERIFY(!QFileInfo::exists(dataDir() + "/zelmarmaster.csv.part"));
    }
    // The refused update left the old roster.
    QVERIFY(zelmar({"status"}).out.contains("Members: 1\n"));
    // The other program, open and idle between its updates (after a search
    // and after an update of its own), holds nothing.
    DataFolder::setOverride(dataDir());
    DbConnection holder;
    DbQuery query(holder);
    MemberDatabase::open(holder, query);
    { const auto lock = LockForUpdate(query); }
    query.Open(QStringLiteral("select * from members"));
    // The holder stays open past this point; the following update must still succeed.
    DataFolder::setOverride({});
    QCOMPARE(zelmar({"update", "--from", archive}).exitCode, 0);
    // Member 2 with call N from the new archive is found, so the update really replaced the
    // roster.
    QVERIFY(zelmar({"search", "N"}).out.startsWith("2\tN\t"));
}

// The file given to --from is the user's, whatever its name and however the
// data folder is reached: it is read, never written to or deleted.
void TestCliUpdateFrom::usersOwnFileStays_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("zip");
    QTest::addColumn<bool>("throughLink"); // the path reaches the data folder through a symlinked folder
    // The archive lies in the data folder under the name of the file the update extracts and
    // removes.
    QTest::newRow("zip saved as zelmarmaster.csv") << "zelmarmaster.csv" << true << false;
    // The archive carries the ".part" name, which the lock test shows the update must not leave
    // behind.
    QTest::newRow("zip saved as zelmarmaster.csv.part") << "zelmarmaster.csv.part" << true << false;
    QTest::newRow("zip as zelmarmaster.csv, through a link") << "zelmarmaster.csv" << true << true;
    // The archive's own name, reached through the linked folder.
    QTest::newRow("the archive's own name, through a link") << "zelmarmaster.csv.zip" << true << true;
    QTest::newRow("plain master file, through a link") << "zelmarmaster.csv" << false << true;
}

// Puts the user's file in the data folder under the row's name, runs update on it directly or
// through a symbolic link to that folder, and checks that its members arrive, its bytes stay, and
// nothing else matching the update's file patterns is left.
void TestCliUpdateFrom::usersOwnFileStays()
{
    QFETCH(QString, name);
    QFETCH(bool, zip);
    QFETCH(bool, throughLink);
    const QString old = m_root->path() + QStringLiteral("/old.csv");
    writeFile(old, masterFileBytes({masterLine("1", "O1", "Old", "E", "1")}));
    // This first import runs before the user's file is written into the data folder.
    QCOMPARE(zelmar({"update", "--from", old}).exitCode, 0);

    const QByteArray master = masterFileBytes({masterLine("7", "U7", "Users", "E", "1"), masterLine("8", "U8", "Own", "E", "1")});
    const QString file = dataDir() + "/" + name;
    if (zip)
        writeZip(file, {{"zelmarmaster.csv", master, QDateTime(QDate(2025, 2, 3), QTime(4, 5))}});
    else
        writeFile(file, master);
    const QByteArray bytes = readFile(file);
    QString given = file;
    if (throughLink) {
#ifdef Q_OS_WIN
        QSKIP("a folder reached through a symbolic link: links need a privilege on Windows");
#endif
        const QString link = m_root->path() + QStringLiteral("/link");
        // The link lies beside the data folder, so the given path does not start with dataDir()
        // yet names the same file.
        QVERIFY(QFile::link(dataDir(), link));
        given = link + "/" + name;
    }
    const CliRun run = zelmar({"update", "--from", given});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(zelmar({"status"}).out.contains("Members: 2\n"), "the user's roster was not imported");
    QCOMPARE(readFile(file), bytes);
    // and nothing else of the update stays
    QStringList left = QDir(dataDir()).entryList({"zelmarmaster*", "data.t.*"}, QDir::Files);
    QCOMPARE(left, QStringList{name});
}

// A 20 GB file of nothing (sparse: it costs no disk) is refused at its first
// byte; read to its end it would take far longer than the processor time the
// run is given here.
void TestCliUpdateFrom::sparseFileRefusedAtOnce()
{
    // Refused at its first byte, which is NUL.
    const QString sparse = m_root->path() + QStringLiteral("/sparse.csv");
    {
        QFile file(sparse);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // qint64(20) << 30 is 21474836480 bytes, all zeros; the test is skipped where the file
        // system cannot size a file that way.
        if (!file.resize(qint64(20) << 30))
            QSKIP("this file system cannot hold a sparse 20 GB file");
    }
    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
#ifdef Q_OS_WIN
    QSKIP("bounds the run's processor time with RLIMIT_CPU, which Windows has not");
#else
    // Runs in the child before the tool starts, setting soft and hard CPU limits to 3 seconds;
    // going past them ends the child by a signal, and the NormalExit check below then fails.
    process.setChildProcessModifier([] {
        const rlimit cpu{3, 3};
        ::setrlimit(RLIMIT_CPU, &cpu);
    });
#endif
    process.start(QStringLiteral(ZELMAR_CLI), {"--data-dir", dataDir(), "update", "--from", sparse});
    // Waits up to 120 seconds of wall-clock time; the CPU limit is what bounds the work.
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(err.contains("Line 1 of the master file: it holds a NUL character"), qPrintable(err));
}

// data.t that cannot take the new date refuses the update before anything
// changes: read-only for a user, a read-only mount for root (whom file modes
// do not stop).
void TestCliUpdateFrom::unwritableDateRefusedFirst()
{
    // Imports a one-member roster, then makes data.t unwritable and runs an update from a
    // two-member zip: it must fail naming data.t, keep the roster, the date bytes and leave no
    // temporary files, and after data.t is writable again the same update must succeed.
    const QString old = m_root->path() + QStringLiteral("/old.csv");
    writeFile(old, masterFileBytes({masterLine("1", "O1", "Old", "E", "1")}));
    QCOMPARE(zelmar({"update", "--from", old}).exitCode, 0);
    const QString dataT = dataDir() + QStringLiteral("/data.t");
    // The date file's bytes, compared after the refused run.
    const QByteArray date = readFile(dataT);
    const QString fresh = m_root->path() + QStringLiteral("/new.zip");
    writeZip(fresh, {{"zelmarmaster.csv", masterFileBytes({masterLine("2", "N2", "New", "E", "1"), masterLine("3", "N3", "New", "E", "1")}),
                      QDateTime(QDate(2025, 6, 7), QTime(8, 9))}});

    // The path in the file system's encoding, as mount and umount2 take it.
    const QByteArray target = QFile::encodeName(dataT);
    // Read only where the POSIX branch below is compiled.
    [[maybe_unused]] bool mounted = false;
#ifdef Q_OS_WIN
    // The read-only attribute stops every user on Windows.
    QVERIFY(QFile::setPermissions(dataT, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
#else
    // Root is not stopped by file modes, so data.t is bind-mounted onto itself and then remounted
    // read-only.
    if (::geteuid() == 0) {
        if (::mount(target.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
            QSKIP("cannot bind-mount data.t read-only here");
        mounted = true;
        // If the read-only remount fails, the first bind mount is detached before skipping, so it
        // does not stay on data.t.
        if (::mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            ::umount2(target.constData(), MNT_DETACH);
            QSKIP("cannot bind-mount data.t read-only here");
        }
    } else {
        // A normal user loses write permission through the file mode alone.
        QVERIFY(QFile::setPermissions(dataT, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    }
#endif
    const CliRun run = zelmar({"update", "--from", fresh});
#ifndef Q_OS_WIN
    // Undone before any check, so a failing check below cannot leave data.t read-only or mounted.
    if (mounted)
        ::umount2(target.constData(), MNT_DETACH);
    else
#endif
        QFile::setPermissions(dataT, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(run.exitCode, 1);
    // The error must name data.t with the platform's separators and say the roster was not
    // changed.
    QVERIFY2(run.err.contains(QDir::toNativeSeparators(dataT)) && run.err.contains("The roster was not changed"),
             qPrintable(run.err));
    QVERIFY2(!run.out.contains("complete"), qPrintable(run.out));
    QVERIFY2(zelmar({"status"}).out.contains("Members: 1\n"), "the roster changed");
    QCOMPARE(readFile(dataT), date);
    // Neither an extracted master file nor a data.t temporary file is left.
    QCOMPARE(QDir(dataDir()).entryList({"zelmarmaster*", "data.t.*"}, QDir::Files), QStringList());
    // Writable again, the next update works as usual.
    QCOMPARE(zelmar({"update", "--from", fresh}).exitCode, 0);
    QVERIFY(zelmar({"status"}).out.contains("Last update: June 07 2025"));
}

// The disk fills at every point of an update in turn (free space swept in
// 16 KB steps): each run ends either complete, or with a clear error and the
// old roster; the date always belongs to the roster the database holds.
void TestCliUpdateFrom::diskFillsAtEveryPoint()
{
    // Sweeps the free space, importing the small roster each round and then running the
    // 3000-member update; a success must show 3000 members and the new date, a failure must give
    // exit code 1, a no-space message, and the old roster and date. No temporary file may remain
    // either way.
    const QString data = dataDir();
    SmallFileSystem disk(data, 3072);
    // Skipped with the reason the SmallFileSystem gives when it is not mounted.
    if (!disk.mounted())
        QSKIP(qPrintable(disk.whyNot()));
    const QString old = m_root->path() + QStringLiteral("/old.zip");
    writeZip(old, {{"zelmarmaster.csv", masterFileBytes({masterLine("1", "O1", "Old", "E", "1")}),
                    QDateTime(QDate(2020, 1, 2), QTime(3, 4))}});
    const QString fresh = m_root->path() + QStringLiteral("/new.zip");
    writeZip(fresh, {{"zelmarmaster.csv", syntheticRoster(3000, 1), QDateTime(QDate(2025, 6, 7), QTime(8, 9))}});
    // The filler lies in the data folder; its size sets the free space for each round.
    const QString filler = data + QStringLiteral("/.filler");

    int failed = 0, succeeded = 0;
    // free runs from 0 to 2048 KB in 16 KB steps, at most 129 rounds, and stops after the third
    // success.
    for (qint64 free = 0; free <= 2048 * 1024 && succeeded < 3; free += 16 * 1024) {
        // Removing the filler first gives the old import room, restoring 1 member and the 2020
        // date every round.
        QFile::remove(filler);
        QVERIFY(zelmar({"update", "--from", old}).exitCode == 0);
        disk.fill();
        QFile fill(filler);
        // Shrinking the filler by free bytes leaves that much room; at free = 32768, about 32 KB
        // is free for the update, and qMax keeps the size from going negative.
        QVERIFY(fill.resize(qMax<qint64>(0, fill.size() - free)));

        const CliRun run = zelmar({"update", "--from", fresh});
        const CliRun status = zelmar({"status"});
        // Carries the free amount and the tool's error into each failure message.
        const QString at = QStringLiteral("with %1 KB free: %2").arg(free / 1024).arg(run.err);
        if (run.exitCode == 0) {
            ++succeeded;
            QVERIFY2(status.out.contains("Members: 3000\n") && status.out.contains("Last update: June 07 2025"),
                     qPrintable(at + status.out));
        } else {
            ++failed;
            QCOMPARE(run.exitCode, 1);
            // Either the system's no-space text or the database's full message is accepted;
            // "Unknown error" would mean the real cause was lost.
            QVERIFY2((run.err.contains(errnoText(ENOSPC)) || run.err.contains("database or disk is full"))
                         && !run.err.contains("Unknown error"),
                     qPrintable(at));
            QVERIFY2(!run.out.contains("complete"), qPrintable(at));
            QVERIFY2(status.out.contains("Members: 1\n") && status.out.contains("Last update: January 02 2020"),
                     qPrintable(at + status.out));
        }
        // Checked after every outcome, not just after failures.
        QCOMPARE(QDir(data).entryList({"zelmarmaster*", "data.t.*"}, QDir::Files), QStringList());
    }
    // At least one failure shows the sweep began below what the update needs; three successes show
    // it reached enough room.
    QVERIFY(failed > 0);
    QCOMPARE(succeeded, 3);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestCliUpdateFrom)
#include "tst_cli_update_from.moc"
