// Call history and callsign lists for contest loggers: the files read back by
// a small reader of the format, the command line, File > Export Call History...
// and write errors on a real full disk.
#include "CliRunner.h"
#include "FullDisk.h"
#include "Roster.h"
#include "TestSupport.h"

#include "app/Unit1.h"
#include "export/CallHistory.h"
#include "export/CallHistoryExport.h"
#include "platform/AtomicFile.h"
#include "storage/DataFolder.h"
#include "storage/DataUpdateFile.h"
#include "storage/Database.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include <cerrno>

// Qt Test runs these private slots in the order declared, initTestCase first; each test builds its
// own TempDataFolder or temporary directory, so no test reads files another left.
class TestCallHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void callHistoryReadsBack();
    void callsignListReadsBack();
    void emptyRoster();
    void longCallsignsInByteOrder();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void commandLine();
    void commandLineErrors_data();
    void commandLineErrors();
    void exportThroughTheMenu();
};

namespace {

// What a logger makes of a file, read without the program's code: comments,
// the column names of the order line, and the values of every other line.
struct Reading
{
    // Lines starting with '#', kept whole with the '#'.
    QStringList comments;
    // Names after "!!Order!!" on the order line, without the empty name the trailing comma leaves;
    // empty when no order line was read.
    QStringList columns;
    QStringList rows; // values joined by '|'
    // Each check assigns it, so when several problems occur the last one found stays; callers only
    // test whether it is empty.
    QString fault;    // the first thing a logger would trip over
};

// Splits on '\n' and requires each line to end in exactly one '\r', so a bare CR or LF inside a
// value shows up as a fault rather than as an extra line. For "# h\r\n" the split gives "# h\r"
// and ""; the loop reads only the first, chops the CR and files it as a comment.
Reading readLoggerFile(const QByteArray &bytes)
{
    Reading r;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        r.fault = QStringLiteral("byte-order mark");
    // An empty input also fails here, since it has no last line at all.
    if (!bytes.endsWith("\r\n"))
        r.fault = QStringLiteral("last line without CR LF");
    const QList<QByteArray> lines = bytes.split('\n');
    // Stops before the last piece of the split, which is empty when the bytes end in CR LF; a tail
    // without LF is never parsed, but the check above has already reported it.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        // A line with its CR missing, or with a second CR anywhere in it, is reported and not
        // parsed further.
        if (!line.endsWith('\r') || line.count('\r') != 1) {
            r.fault = QStringLiteral("line %1 does not end with CR LF alone").arg(i + 1);
            continue;
        }
        line.chop(1);
        const QString text = QString::fromUtf8(line);
        // QString::fromUtf8 replaces invalid sequences with U+FFFD, so re-encoding gives different
        // bytes exactly when the line was not valid UTF-8.
        if (text.toUtf8() != line)
            r.fault = QStringLiteral("line %1 is not UTF-8").arg(i + 1);
        if (text.startsWith(QLatin1Char('#'))) {
            r.comments << text;
        } else if (text.startsWith(QLatin1String("!!Order!!,"))) {
            // Example: "!!Order!!,Call,Name,Exch1,UserText," splits into six parts; mid(1) drops
            // the marker and the removal below drops the empty sixth, leaving four columns.
            r.columns = text.split(QLatin1Char(',')).mid(1);
            // split always returns at least one element, so there is a last element to test and
            // remove.
            if (r.columns.value(r.columns.size() - 1).isEmpty())
                r.columns.removeLast();
        } else {
            const QStringList values = text.split(QLatin1Char(','));
            // Values are counted against the columns only after an order line, so a callsign list,
            // which has none, accepts any number of values per line.
            if (!r.columns.isEmpty() && values.size() != r.columns.size())
                r.fault = QStringLiteral("line %1 has %2 values").arg(i + 1).arg(values.size());
            r.rows << values.join(QLatin1Char('|'));
        }
    }
    return r;
}

// Each rule of the files in one small roster: duplicates (decided after
// cleaning, lowest number first), commas and line breaks in values, members
// without a callsign, stored apostrophes, other scripts, silent keys.
std::vector<RosterRow> fixture()
{
    // One shared value for the fourth field of every row; the expected output never depends on it.
    const QString e = QStringLiteral("2030-12-31");
    // Traced against kFixtureRows: "w1aw" (5) and " W1AW " (3) both clean to W1AW and 3 wins;
    // "VE3\r\nAB" (12) and "ve3ab" (2) both give VE3AB and 2 wins; rows 8, 9 and 14 are dropped,
    // having no callsign or one starting with '#'; seven of the twelve rows remain.
    return {
        {5, QStringLiteral("w1aw"), QStringLiteral("John Smith"), e, 1},
        {3, QStringLiteral(" W1AW "), QStringLiteral("Ann Lee"), e, 1},
        {7, QStringLiteral("K2,XY"), QStringLiteral("Mary, Jane"), e, 2},
        {8, QVariant(), QStringLiteral("No Call"), e, 1},
        {9, QStringLiteral("   "), QStringLiteral("Blank Call"), e, 1},
        {10, QStringLiteral("DL1ABC"), QStringLiteral("O\\'Brien Pat"), e, 1},
        {11, QStringLiteral("öh2x"), QStringLiteral("jürgen müller"), e, 1},
        {12, QStringLiteral("VE3\r\nAB"), QStringLiteral("Line\r\nBreak"), e, 2},
        {2, QStringLiteral("ve3ab"), QStringLiteral("  Zed"), e, 1},
        {13, QStringLiteral("G4XYZ"), QString(), e, QVariant()},
        {14, QStringLiteral("#1AB"), QStringLiteral("Hash"), e, 1},
        {15, QStringLiteral("N0\u2028ZZ"), QStringLiteral("Sep\u2028arated,name"), e, 1},
    };
}

const QStringList kFixtureRows{
    QStringLiteral("DL1ABC|O'BRIEN|10|Zelmar 10"),
    QStringLiteral("G4XYZ||13|Zelmar 13"),
    QStringLiteral("K2XY|MARY|7|Zelmar 7 Silent Key"),
    QStringLiteral("N0ZZ|SEPARATEDNAME|15|Zelmar 15"),
    QStringLiteral("VE3AB|ZED|2|Zelmar 2"),
    QStringLiteral("W1AW|ANN|3|Zelmar 3"),
    QStringLiteral("ÖH2X|JÜRGEN|11|Zelmar 11"),
};

// Seven counts the members written, not the twelve roster rows; the date text passed to bytes()
// follows "of".
const QString kHeading = QStringLiteral("# Zelmar International roster of Dec 13 2026, 7 members");

// DataFolder resolves the file name; every caller here runs while its test's TempDataFolder is
// alive.
QString databasePath()
{
    return DataFolder::file(QString::fromLatin1(DataFolder::kDatabase));
}

// Stores the fixture and reads it back through a fresh connection, so CallHistory::load sees the
// escaped apostrophe, raw line breaks and NULLs as stored.
CallHistory loadFixture()
{
    createRoster(fixture());
    DbConnection connection;
    connection.Open(databasePath());
    return CallHistory::load(connection);
}

// The call is everything before the first '|', the only value a callsign list carries per line.
QStringList callsOf(const QStringList &rows)
{
    QStringList calls;
    for (const QString &row : rows)
        calls << row.section(QLatin1Char('|'), 0, 0);
    return calls;
}

// Hidden files are included and the list is sorted by name, so a temporary file left by a failed
// write changes the result; directories are not listed.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Passes the test's data folder explicitly, so the built program reads the temporary database and
// not a user's.
CliRun zelmar(const TempDataFolder &folder, const QStringList &args)
{
    return runCli(QStringLiteral(ZELMAR_CLI), QStringList{QStringLiteral("--data-dir"), folder.folder()} + args);
}

} // namespace

void TestCallHistory::initTestCase()
{
    QApplication::setApplicationDisplayName(QStringLiteral("Zelmar Member Lookup"));
    // Qt's own dialog has the "fileNameEdit" line edit the menu test fills in; a native dialog
    // offers no child widgets to find.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

void TestCallHistory::callHistoryReadsBack()
{
    TempDataFolder folder;
    CallHistory history = loadFixture();
    // Twelve rows load as seven members once duplicates and rows without a usable callsign are
    // gone.
    QCOMPARE(history.count(), 7);
    const Reading r = readLoggerFile(history.bytes(CallHistory::Kind::CallHistory, QStringLiteral("Dec 13 2026")));
    QVERIFY2(r.fault.isEmpty(), qPrintable(r.fault));
    QCOMPARE(r.comments, QStringList{kHeading});
    QCOMPARE(r.columns, (QStringList{QStringLiteral("Call"), QStringLiteral("Name"), QStringLiteral("Exch1"),
                                     QStringLiteral("UserText")}));
    QCOMPARE(r.rows, kFixtureRows);
}

void TestCallHistory::callsignListReadsBack()
{
    TempDataFolder folder;
    CallHistory history = loadFixture();
    const QByteArray bytes = history.bytes(CallHistory::Kind::Calls, QStringLiteral("Dec 13 2026"));
    const Reading r = readLoggerFile(bytes);
    QVERIFY2(r.fault.isEmpty(), qPrintable(r.fault));
    QCOMPARE(r.comments, QStringList{kHeading});
    QVERIFY(r.columns.isEmpty());
    // The same calls in the same order as the call history, one per line, with no order line.
    QCOMPARE(r.rows, callsOf(kFixtureRows));
    // The bytes' order, as a sorted list is searched.
    QStringList sorted = r.rows;
    // Compares UTF-8 bytes, not QString's ordering or the locale, since the file is ordered by
    // bytes.
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    QCOMPARE(r.rows, sorted);
}

void TestCallHistory::emptyRoster()
{
    // No members with a callsign, and a date text with a line break in it.
    TempDataFolder folder;
    // A single member whose callsign is a null QString.
    createRoster({{1, QString(), QStringLiteral("A"), QStringLiteral("E"), 1}});
    DbConnection connection;
    connection.Open(databasePath());
    CallHistory history = CallHistory::load(connection);
    // The line break in the date text is removed, joining its two halves, so the heading stays one
    // line; the order line is still written, followed by no rows.
    QCOMPARE(history.bytes(CallHistory::Kind::CallHistory, QStringLiteral("Jan 02\n2025")),
             QByteArray("# Zelmar International roster of Jan 022025, 0 members\r\n!!Order!!,Call,Name,Exch1,UserText,\r\n"));
    // With an empty date text the heading omits the " of ..." part, and a callsign list has no
    // order line at all.
    QCOMPARE(history.bytes(CallHistory::Kind::Calls, QString()), QByteArray("# Zelmar International roster, 0 members\r\n"));
}

void TestCallHistory::longCallsignsInByteOrder()
{
    // Calls that share their first eight bytes, or are a prefix of another,
    // in any order of arrival; the lowest number of a repeated call wins.
    CallHistory history;
    history.add(5, "VE3ABCDEF/P", "Eve", "1");
    history.add(4, "VE3ABCDE", "Dan", "1");
    history.add(3, "ve3abcdef/m", "Cy", "2");
    history.add(1, "VE3ABCDEF/P", "Al", "1");
    history.add(2, "VE3ABCDEF", "Bo", "1");
    history.add(6, "VE3ABCD", "Flo", "1");
    history.add(7, "VE3ABCDEF/P", "Gus", "1");
    // Trace: VE3ABCDEF/P arrives as 5, 1 and 7 and keeps 1 (Al); "ve3abcdef/m" is upper-cased and
    // its status "2" adds Silent Key; a call sorts before every longer call it is a prefix of,
    // giving VE3ABCD, VE3ABCDE, VE3ABCDEF, then the two with '/'. Seven adds make five members.
    QCOMPARE(history.bytes(CallHistory::Kind::CallHistory, QString()),
             QByteArray("# Zelmar International roster, 5 members\r\n!!Order!!,Call,Name,Exch1,UserText,\r\n"
                        "VE3ABCD,FLO,6,Zelmar 6\r\nVE3ABCDE,DAN,4,Zelmar 4\r\nVE3ABCDEF,BO,2,Zelmar 2\r\n"
                        "VE3ABCDEF/M,CY,3,Zelmar 3 Silent Key\r\nVE3ABCDEF/P,AL,1,Zelmar 1\r\n"));
}

void TestCallHistory::failedWriteKeepsOldFile_data()
{
    // Whether the write fails on a small mounted file system or under a file size limit on this
    // process.
    QTest::addColumn<bool>("tmpfs");
    QTest::addColumn<int>("error");
    // A full disk must report ENOSPC, a file size limit EFBIG.
    QTest::newRow("full disk") << true << ENOSPC;
    QTest::newRow("file size limit") << false << EFBIG;
}

void TestCallHistory::failedWriteKeepsOldFile()
{
    QFETCH(bool, tmpfs);
    QFETCH(int, error);
    TempDataFolder folder;
    CallHistory history = loadFixture();
    // Enough members that the file does not fit in what is left.
    for (int i = 0; i < 20000; ++i)
        history.add(100 + i, "K" + std::to_string(i), "Name", "1");

    QTemporaryDir dir;
    const QString disk = dir.filePath(QStringLiteral("disk"));
    QDir().mkpath(disk);
    std::unique_ptr<SmallFileSystem> small;
    if (tmpfs) {
        // Mounts a small file system on the disk folder; where that cannot be done here the test
        // is skipped with the reason.
        small = std::make_unique<SmallFileSystem>(disk, 256);
        if (!small->mounted())
            QSKIP(qPrintable(small->whyNot()));
    }
    const QString path = disk + QStringLiteral("/calls.txt");
    // The old file is written before any limit is set, so only the export's write is subject to
    // it.
    writeFile(path, "old list\r\n");
    // Listed once the old file exists; afterwards no entry may be added or removed.
    const QStringList before = entries(disk);
    std::unique_ptr<FileSizeLimit> limit;
    if (!tmpfs) {
        if (!FileSizeLimit::whyNot().isEmpty())
            QSKIP(qPrintable(FileSizeLimit::whyNot()));
        // Taken only after the old file and the listing exist; reset() lifts it.
        limit = std::make_unique<FileSizeLimit>(4096);
    }
    try {
        // The write has to throw FileWriteError; returning normally fails the test.
        history.write(CallHistory::Kind::CallHistory, path, QString());
        QFAIL("the write reported success");
    } catch (const FileWriteError &e) {
        // Lifted first, so nothing that follows is limited.
        limit.reset();
        QCOMPARE(e.path(), path);
        // The reason must be the system's text for the expected errno, as errnoText gives it.
        QCOMPARE(e.reason(), errnoText(error));
    }
    limit.reset();
    // The old content survives byte for byte, and the folder holds the same entries as before, so
    // no temporary file is left behind.
    QCOMPARE(readFile(path), QByteArray("old list\r\n"));
    QCOMPARE(entries(disk), before);
}

void TestCallHistory::commandLine()
{
    TempDataFolder folder;
    createRoster(fixture());
    // Records the date text the built program puts into its heading, so its output can equal the
    // bytes() made here with the same text.
    QVERIFY(DataUpdateFile::write(QStringLiteral("Dec 13 2026")));
    DbConnection connection;
    connection.Open(databasePath());
    CallHistory history = CallHistory::load(connection);

    const QString historyFile = folder.root() + QStringLiteral("/zelmar history.txt");
    // An existing file at the target must be replaced.
    writeFile(historyFile, "an older file");
    CliRun run = zelmar(folder, {QStringLiteral("export"), QStringLiteral("--call-history"), historyFile});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    // The path is printed with the system's separators.
    QCOMPARE(run.out, QStringLiteral("7 members written to %1\n").arg(QDir::toNativeSeparators(historyFile)));
    // The built program and the in-process CallHistory must produce identical bytes.
    QCOMPARE(readFile(historyFile), history.bytes(CallHistory::Kind::CallHistory, QStringLiteral("Dec 13 2026")));

    const QString callsFile = folder.root() + QStringLiteral("/ZELMAR.SCP");
    run = zelmar(folder, {QStringLiteral("export"), QStringLiteral("--calls"), callsFile});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringLiteral("7 members written to %1\n").arg(QDir::toNativeSeparators(callsFile)));
    QCOMPARE(readFile(callsFile), history.bytes(CallHistory::Kind::Calls, QStringLiteral("Dec 13 2026")));
}

void TestCallHistory::commandLineErrors_data()
{
    QTest::addColumn<bool>("roster");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    // Usage errors exit with 2, failures at run time with 1.
    const QString usage = QStringLiteral("zelmar: usage: zelmar export [--call-history | --calls] FILE\n");
    QTest::newRow("no file") << true << QStringList{QStringLiteral("--calls")} << 2 << usage;
    QTest::newRow("two files") << true << QStringList{QStringLiteral("--calls"), QStringLiteral("a"), QStringLiteral("b")}
                               << 2 << usage;
    // Without a roster there is no database. '@' stands for the test's temporary root, known only
    // when the test runs; the message is matched as a prefix since a path follows it.
    QTest::newRow("no database") << false << QStringList{QStringLiteral("--call-history"), QStringLiteral("@/h.txt")}
                                 << 1 << QStringLiteral("zelmar: no member database at ");
    // The file is named with the system's separators, the reason in its words.
    QTest::newRow("missing folder") << true << QStringList{QStringLiteral("--calls"), QStringLiteral("@/none/c.scp")} << 1
                                    << QStringLiteral("zelmar: Cannot create file \"%1\". ")
                                           .arg(QDir::toNativeSeparators(QStringLiteral("@/none/c.scp")));
}

void TestCallHistory::commandLineErrors()
{
    QFETCH(bool, roster);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    TempDataFolder folder;
    if (roster)
        createRoster(fixture());
    // Replaces '@' with the temporary root in the fetched copy of the arguments.
    for (QString &arg : args)
        arg.replace(QLatin1Char('@'), folder.root());
    const CliRun run = zelmar(folder, QStringList{QStringLiteral("export")} + args);
    QCOMPARE(run.exitCode, exitCode);
    // The expected text gets the root with native separators, matching how the program prints
    // paths; startsWith leaves out whatever follows, such as the reason.
    QVERIFY2(run.err.startsWith(error.replace(QLatin1Char('@'), QDir::toNativeSeparators(folder.root()))),
             qPrintable(run.err));
    // A failed run prints nothing on standard output.
    QCOMPARE(run.out, QString());
    // No file may appear in the root, neither a partial export nor a temporary one.
    QCOMPARE(entries(folder.root()), QStringList());
}

void TestCallHistory::exportThroughTheMenu()
{
    TempDataFolder folder;
    createRoster(fixture());
    TForm1 form;
    // Points the form's connection at the test database.
    form.FDConnection1.Open(databasePath());
    // The date text used in the heading of both exported files.
    form.setDataUpdate(QStringLiteral("Dec 13 2026"));
    // Collects the message dialogs the form shows, with their text, type and owner.
    DialogRecorder dialogs;

    // The actions of ImageList11 in their order.
    const QList<QAction *> items = form.ImageList11->actions();
    auto *menuItem = form.findChild<QAction *>(QStringLiteral("ExportCallHistory1"));
    QVERIFY(menuItem);
    QCOMPARE(menuItem->text(), QStringLiteral("Export Call History..."));
    QCOMPARE(items.last(), form.UpdateData2); // Exit stays last
    QVERIFY(items.indexOf(form.Export1) < items.indexOf(menuItem)); // after the designed items
    QVERIFY(!form.findChild<QFileDialog *>(QStringLiteral("CallHistoryDialog"))); // made on first use

    // Answers the dialog: the filter, then a name typed without an extension
    // (empty: Cancel). Records what the dialog offered.
    QStringList offered;
    // trigger() runs the file dialog modally and does not return until it closes, so the answer is
    // scheduled first: a timer parented to the form polls every 5 ms from inside the dialog's
    // event loop.
    const auto answer = [&form, &offered](const QString &filter, const QString &name) {
        auto *timer = new QTimer(&form);
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, timer, [&form, &offered, filter, name, timer] {
            auto *dialog = form.findChild<QFileDialog *>(QStringLiteral("CallHistoryDialog"));
            // Keeps polling until the dialog exists and is shown.
            if (!dialog || !dialog->isVisible())
                return;
            // One answer per timer; deleteLater frees it once control is back in the event loop.
            timer->stop();
            timer->deleteLater();
            // Recorded before answering, so a Cancel run also reports what was offered.
            offered = dialog->nameFilters();
            if (name.isEmpty()) {
                dialog->reject();
                return;
            }
            // Selects the filter and emits filterSelected as a user's choice would, so the
            // extension the form appends follows the chosen filter.
            dialog->selectNameFilter(filter);
            emit dialog->filterSelected(filter);
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(name);
            QMetaObject::invokeMethod(dialog, "accept");
            // If accept() did not close the dialog, reject it so the modal loop ends and the test
            // cannot hang.
            if (dialog->isVisible())
                dialog->reject();
        });
        timer->start();
    };

    // The expected bytes come from a separate connection to the same database.
    CallHistory history = [] {
        DbConnection connection;
        connection.Open(databasePath());
        return CallHistory::load(connection);
    }();
    const struct
    {
        QString filter;
        QString name;
        CallHistory::Kind kind;
    } runs[] = {
        {CallHistoryExport::kCallsFilter, QStringLiteral("/club"), CallHistory::Kind::Calls},
        {CallHistoryExport::kCallHistoryFilter, QStringLiteral("/club"), CallHistory::Kind::CallHistory},
    };
    const QString expected[] = {folder.root() + QStringLiteral("/club.scp"), folder.root() + QStringLiteral("/club.txt")};
    // An existing file is replaced without a question, as by the other export.
    writeFile(expected[0], "an older list\r\n");
    for (int i = 0; i < 2; ++i) {
        // Each round starts with no recorded dialogs.
        dialogs.clear();
        answer(runs[i].filter, folder.root() + runs[i].name);
        menuItem->trigger();
        // Both filters are offered every time, call history first, whichever is then picked.
        QCOMPARE(offered, (QStringList{CallHistoryExport::kCallHistoryFilter, CallHistoryExport::kCallsFilter}));
        QCOMPARE(readFile(expected[i]), history.bytes(runs[i].kind, QStringLiteral("Dec 13 2026")));
        // Exactly one message, naming the written file with native separators; replacing the older
        // club.scp asks nothing.
        QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("7 members written to %1").arg(QDir::toNativeSeparators(expected[i]))});
        QCOMPARE(dialogs.shown.first().type, int(mtInformation));
        QCOMPARE(dialogs.shown.first().owner, &form);
    }

    // Cancel writes nothing and says nothing.
    dialogs.clear();
    const QStringList before = entries(folder.root());
    // An empty name makes the timer reject the dialog.
    answer(QString(), QString());
    menuItem->trigger();
    QCOMPARE(offered.size(), 2);
    QVERIFY(dialogs.shown.isEmpty());
    // No file is added or removed.
    QCOMPARE(entries(folder.root()), before);
}

QTEST_MAIN(TestCallHistory)
#include "tst_call_history.moc"
