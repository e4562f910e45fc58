// The update once the archive is in the data folder: extraction, import,
// the date (only after the commit) and the deletion of both files.
#include "MasterFileBuilder.h"
#include "TestSupport.h"
#include "ZipBuilder.h"

#include "platform/Error.h"
#include "platform/ZipExtract.h"
#include "storage/DataFolder.h"
#include "storage/DataUpdateFile.h"
#include "storage/Database.h"
#include "storage/MemberDatabase.h"
#include "update/MasterImport.h"
#include "update/UpdateSequence.h"

#include <QtTest>

#include <ctime>

namespace {

// Sets TZ and calls tzset so the C library rereads the zone before the next local-time conversion,
// not only at start-up.
void setTimeZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    tzset();
}

// Modification time stored in every test archive entry; after a successful import it is expected
// back as "March 05 2024" whatever zone wrote or read the archive.
const QDateTime kArchived(QDate(2024, 3, 5), QTime(23, 30));

} // namespace

// Each test starts with a fresh temporary data folder and a database already holding one imported
// line, so count() == 1 after a failure shows the old roster was left in place.
class TestUpdateSequence : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dateInAnyTimeZone_data();
    void dateInAnyTimeZone();
    void keepsTheUsersArchive();
    void failureChangesNothing_data();
    void failureChangesNothing();
    void ignoresAStaleMasterFile();
    void failedDeletionRaises();
    void lastUpdateTextOfMissingFile();
    void transientFilesGoOnEveryPath();
    void pendingDateSettles_data();
    void pendingDateSettles();
    void dataTWrittenWhole();

private:
    QString archive() const { return m_folder->file(QString::fromLatin1(DataFolder::kArchive)); }
    QString master() const { return m_folder->file(QString::fromLatin1(DataFolder::kMasterFile)); }
    int count();

    TempDataFolder *m_folder = nullptr;
    DbConnection *m_connection = nullptr;
    DbQuery *m_query = nullptr;
    // Filled by the setDate step that init installs; tests expect it empty after a failure and
    // holding exactly one date after a success.
    QStringList m_dates; // every setDate call
    UpdateSteps m_steps;
    ImportProgress m_progress;
    // A null value means TZ was unset before the test, which cleanup tells apart from an empty
    // value.
    QByteArray m_savedTz;
};

// Runs before each test: it opens the database, imports one line, and wires importFile and setDate
// to this object's connection, progress and date list.
void TestUpdateSequence::init()
{
    m_savedTz = qgetenv("TZ");
    m_folder = new TempDataFolder;
    m_connection = new DbConnection;
    m_query = new DbQuery(*m_connection);
    QVERIFY(MemberDatabase::open(*m_connection, *m_query));
    ImportMasterLines(*m_connection, *m_query, {masterLine("900", "OLD", "Old", "E", "1")});
    m_dates.clear();
    // Reset here so a test that replaces setDate or clears deleteArchive does not carry that into
    // the next test.
    m_steps = UpdateSteps{};
    m_progress = ImportProgress{};
    m_steps.importFile = [this](const QString &masterFile, const BeforeCommit &beforeCommit) {
        ImportMasterFile(*m_connection, *m_query, masterFile, m_progress, beforeCommit);
    };
    m_steps.setDate = [this](const QString &date) { m_dates << date; };
}

void TestUpdateSequence::cleanup()
{
    // The query is deleted before the connection it was built on, and the folder last.
    delete m_query;
    delete m_connection;
    delete m_folder;
    // Restores TZ exactly as it was, unset or set, and tzset applies it again.
    if (m_savedTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", m_savedTz);
    tzset();
}

int TestUpdateSequence::count()
{
    // Reads through the test's own query, so it sees the rows the import committed on the same
    // connection.
    m_query->Open(QStringLiteral("select count(*) as n from members"));
    const int n = m_query->FieldByName(QStringLiteral("n")).AsString().toInt();
    m_query->Close();
    return n;
}

void TestUpdateSequence::dateInAnyTimeZone_data()
{
    QTest::addColumn<QByteArray>("writtenIn");
    QTest::addColumn<QByteArray>("readIn");
    // Each row pairs the zone the archive is written in with the zone it is read in; the pairs lie
    // hours apart, so a date taken from local time in the wrong zone would land on another day.
    QTest::newRow("UTC") << QByteArray("UTC") << QByteArray("UTC");
    QTest::newRow("Tokyo to Auckland") << QByteArray("Asia/Tokyo") << QByteArray("Pacific/Auckland");
    QTest::newRow("UTC to Los Angeles") << QByteArray("UTC") << QByteArray("America/Los_Angeles");
    QTest::newRow("Auckland to Honolulu") << QByteArray("Pacific/Auckland") << QByteArray("Pacific/Honolulu");
}

void TestUpdateSequence::dateInAnyTimeZone()
{
    QFETCH(QByteArray, writtenIn);
    QFETCH(QByteArray, readIn);
    setTimeZone(writtenIn);
    writeZip(archive(), {{"zelmarmaster.csv",
                          masterFileBytes({masterLine("1", "A1", "Ann", "E", "1"), kSkipMarker,
                                           masterLine("2", "B2", "Bob", "E", "2")}),
                          kArchived}});
    setTimeZone(readIn);
    // begun stays -1 unless progress.begin is called; it must be 3 because the skip marker counts
    // as a line while only the two members are imported.
    int begun = -1, ended = 0;
    m_progress.begin = [&](int lines) { begun = lines; };
    m_progress.end = [&] { ++ended; };
    ImportFromArchive(archive(), m_steps);
    QCOMPARE(m_dates, QStringList{"March 05 2024"});
    // The date reaches data.t directly, with nothing left pending.
    QCOMPARE(DataUpdateFile::read(), QStringLiteral("March 05 2024"));
    QVERIFY(!DataUpdateFile::hasPending());
    QCOMPARE(begun, 3);
    QCOMPARE(ended, 1);
    QCOMPARE(count(), 2);
    // After success both the extracted master file and the archive are gone.
    QVERIFY(!QFile::exists(master()));
    QVERIFY(!QFile::exists(archive()));
}

void TestUpdateSequence::keepsTheUsersArchive()
{
    const QString own = m_folder->root() + QStringLiteral("/copy.zip");
    writeZip(own, {{"zelmarmaster.csv", masterFileBytes({masterLine("1", "A1", "Ann", "E", "1")}),
                    kArchived}});
    // With deleteArchive false the given archive survives, but the extracted master file is still
    // removed.
    m_steps.deleteArchive = false;
    ImportFromArchive(own, m_steps);
    QCOMPARE(count(), 1);
    QVERIFY(QFile::exists(own));
    QVERIFY(!QFile::exists(master()));
}

void TestUpdateSequence::failureChangesNothing_data()
{
    // Written raw only when entries is empty, so a row can supply bytes that are not a zip at all.
    QTest::addColumn<QByteArray>("archiveBytes"); // used when entries is empty
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<QString>("error");
    // Whether the extracted master file is expected to remain; only the repeated-number row gets
    // past extraction and fails during import.
    QTest::addColumn<bool>("masterLeft");

    QTest::newRow("no master file in the archive")
        << QByteArray() << QList<ZipEntry>{{"other.csv", "1|A", kArchived}}
        << "holds no zelmarmaster.csv" << false;
    QTest::newRow("master file in a sub-folder")
        << QByteArray() << QList<ZipEntry>{{"x/zelmarmaster.csv", "1|A", kArchived}}
        << "holds no zelmarmaster.csv" << false;
    QTest::newRow("repeated number")
        << QByteArray()
        << QList<ZipEntry>{{"zelmarmaster.csv",
                            masterFileBytes({masterLine("1", "A", "N", "E", "1"),
                                             masterLine("1", "B", "N", "E", "1")}),
                            kArchived}}
        << "Line 2 of the master file" << true;
    QTest::newRow("unsafe entry")
        << QByteArray() << QList<ZipEntry>{{"zelmarmaster.csv", "1|A", kArchived}, {"../x", "y", kArchived}}
        << "climbs out" << false;
    QTest::newRow("an error page instead of an archive")
        << QByteArray("<html>Not Found</html>") << QList<ZipEntry>{} << "is not a valid zip archive"
        << false;
}

void TestUpdateSequence::failureChangesNothing()
{
    QFETCH(QByteArray, archiveBytes);
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QString, error);
    QFETCH(bool, masterLeft);
    if (entries.isEmpty())
        writeFile(archive(), archiveBytes);
    else
        writeZip(archive(), entries);
    // The message must contain the row's fragment; reaching QFAIL means ImportFromArchive returned
    // normally.
    try {
        ImportFromArchive(archive(), m_steps);
        QFAIL("the update succeeded");
    } catch (const ZelmarError &e) {
        QVERIFY2(e.message().contains(error), qPrintable(e.message()));
    }
    // After any failure: no date set, no data.t, nothing pending, the old single row, and the
    // archive kept.
    QCOMPARE(m_dates, QStringList{});
    QVERIFY(!DataUpdateFile::exists());
    QVERIFY(!DataUpdateFile::hasPending());
    QCOMPARE(count(), 1);
    QVERIFY(QFile::exists(archive()));
    QCOMPARE(QFile::exists(master()), masterLeft);
}

// An earlier zelmarmaster.csv in the folder must not be imported when the archive lacks one: the
// call throws and the count stays 1.
void TestUpdateSequence::ignoresAStaleMasterFile()
{
    // left behind by an earlier update that failed
    writeFile(master(), masterFileBytes({masterLine("5", "S", "Stale", "E", "1")}));
    writeZip(archive(), {{"readme.txt", "no roster here", kArchived}});
    QVERIFY_THROWS_EXCEPTION(ZelmarError, ImportFromArchive(archive(), m_steps));
    QCOMPARE(count(), 1);
    QCOMPARE(m_dates, QStringList{});
}

void TestUpdateSequence::failedDeletionRaises()
{
    const QByteArray roster = masterFileBytes({masterLine("1", "A1", "Ann", "E", "1")});
    // The master file vanishes before its deletion: the archive stays.
    writeZip(archive(), {{"zelmarmaster.csv", roster, kArchived}});
    // setDate runs after the commit, so removing the master file here makes the later deletion
    // fail while the import stands.
    m_steps.setDate = [this](const QString &date) {
        m_dates << date;
        QFile::remove(master());
    };
    try {
        ImportFromArchive(archive(), m_steps);
        QFAIL("no error");
    } catch (const ZelmarError &e) {
        // The message names the path with native separators and must carry more text after the
        // prefix, the system's reason.
        QVERIFY2(e.message().startsWith("Cannot delete file \"" + QDir::toNativeSeparators(master()) + "\". "),
                 qPrintable(e.message()));
        QVERIFY2(e.message().size() > ("Cannot delete file \"" + master() + "\". ").size(),
                 "the system's reason is missing");
    }
    QVERIFY(QFile::exists(archive()));
    QCOMPARE(count(), 1); // the import itself is complete
    QCOMPARE(m_dates.size(), 1);

    // The archive vanishes before its deletion.
    m_steps.setDate = [this](const QString &) { QFile::remove(archive()); };
    // The master file is now deleted normally and only the archive's deletion fails, so the master
    // file's deletion comes first.
    try {
        ImportFromArchive(archive(), m_steps);
        QFAIL("no error");
    } catch (const ZelmarError &e) {
        QVERIFY2(e.message().startsWith("Cannot delete file \"" + QDir::toNativeSeparators(archive()) + "\". "),
                 qPrintable(e.message()));
    }
    QVERIFY(!QFile::exists(master()));
}

void TestUpdateSequence::lastUpdateTextOfMissingFile()
{
    // A missing file raises; an existing one gives its modification time as month name, two-digit
    // day and year.
    QVERIFY_THROWS_EXCEPTION(ZelmarError, LastUpdateText(master()));
    writeFile(master(), "x");
    QFile file(master());
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime(QDate(2021, 11, 9), QTime(0, 0, 1)), QFileDevice::FileModificationTime));
    file.close();
    QCOMPARE(LastUpdateText(master()), QStringLiteral("November 09 2021"));
}

void TestUpdateSequence::transientFilesGoOnEveryPath()
{
    // The third transient path, beside the archive and the master file.
    const QString partial = PartialFileName(master());
    const auto leftovers = [&] {
        QStringList found;
        for (const QString &path : {archive(), master(), partial})
            if (QFileInfo::exists(path))
                found << QFileInfo(path).fileName();
        return found;
    };
    // what a killed run left goes before the update starts
    for (const QString &path : {archive(), master(), partial})
        writeFile(path, "left");
    {
        // Constructing TransientFiles removes leftovers at once; its destruction removes whatever
        // was written in its scope.
        const TransientFiles transient;
        QCOMPARE(leftovers(), QStringList{});
        writeFile(archive(), "downloaded");
    }
    QCOMPARE(leftovers(), QStringList{}); // and what it wrote goes at its end
    // also when it fails
    try {
        // The destructor runs during unwinding, so a failing update still leaves no transient
        // files.
        const TransientFiles transient;
        writeFile(archive(), "downloaded");
        writeFile(master(), "extracted");
        throw ZelmarError(QStringLiteral("failed"));
    } catch (const ZelmarError &) {
    }
    QCOMPARE(leftovers(), QStringList{});
    // a user's own archive given to update --from stays, wherever it lies
    writeFile(archive(), "the user's");
    {
        // The archive passed to the constructor is exempt, so zelmarmaster.csv.zip remains.
        const TransientFiles transient(archive());
    }
    QCOMPARE(leftovers(), QStringList{"zelmarmaster.csv.zip"});
    // a folder in the master file's place is not ours to remove
    QVERIFY(QDir().mkpath(master() + "/inside"));
    {
        // A directory at the master file's path is left alone, along with its contents.
        const TransientFiles transient;
    }
    QVERIFY(QFileInfo(master() + "/inside").isDir());
}

void TestUpdateSequence::pendingDateSettles_data()
{
    // 0 makes the pending stamp equal the database's roster stamp, so the commit counts as done
    // and the new date wins; 1 makes them differ and the old date stays.
    QTest::addColumn<int>("stampOffset"); // the pending stamp against the database's
    QTest::addColumn<QString>("date");
    QTest::newRow("the commit happened") << 0 << "the new date";
    QTest::newRow("the commit did not happen") << 1 << "the old date";
}

void TestUpdateSequence::pendingDateSettles()
{
    QFETCH(int, stampOffset);
    QFETCH(QString, date);
    DataUpdateFile::write(QStringLiteral("the old date"));
    DataUpdateFile::writePending(QStringLiteral("the new date"), MemberDatabase::rosterStamp(*m_query) + stampOffset);
    // what a kill between the commit and data.t leaves: the next open settles it
    m_connection->Close();
    MemberDatabase::open(*m_connection, *m_query);
    QCOMPARE(DataUpdateFile::read(), date);
    QVERIFY(!DataUpdateFile::hasPending());
}

void TestUpdateSequence::dataTWrittenWhole()
{
    // The first date is 12 characters and the second 11, so a write that failed to truncate would
    // leave a trailing byte, which the byte comparison catches.
    DataUpdateFile::write(QStringLiteral("März 05 2024"));
    DataUpdateFile::write(QStringLiteral("May 06 2025"));
    QCOMPARE(DataUpdateFile::read(), QStringLiteral("May 06 2025"));
    QCOMPARE(readFile(m_folder->file(QStringLiteral("data.t"))), QByteArray("May 06 2025"));
    // no temporary file beside it
    QCOMPARE(QDir(m_folder->folder()).entryList({"data.t*"}, QDir::Files | QDir::Hidden), QStringList{"data.t"});
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestUpdateSequence)
#include "tst_update_sequence.moc"
