// The update from the main window, against a real HTTPS server on 127.0.0.1:
// the first start, File > Update Data, and its failures.
#include "CliRunner.h"
#include "HttpsServer.h"
#include "MasterFileBuilder.h"
#include "Roster.h"
#include "TestSupport.h"
#include "ZipBuilder.h"

#include "app/Unit1.h"
#include "lookup/SuggestionPopup.h"
#include "platform/Error.h"
#include "storage/DataUpdateFile.h"
#include "storage/MemberDatabase.h"
#include "storage/Statements.h"
#include "update/MasterImport.h"

#include <httplib.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <chrono>
#include <optional>
#include <thread>

namespace {

QByteArray zipBytes(const QString &folder, const QByteArray &master)
{
    const QString path = folder + QStringLiteral("/archive.zip");
    writeZip(path, {{QStringLiteral("zelmarmaster.csv"), master, QDateTime(QDate(2024, 3, 5), QTime(23, 30))}});
    return readFile(path);
}

int memberCount(TForm1 &form)
{
    form.FDQuery1.Open(QString::fromLatin1(Statements::kCountMembers));
    return form.FDQuery1.FieldByName(QStringLiteral("n")).AsString().toInt();
}

// Counts the paints a widget gets.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    int widestValue = 0;
    QProgressBar *bar = nullptr;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            widestValue = qMax(widestValue, bar->value());
        }
        return false;
    }
};

// Whether a reader has the roster file at this moment: another program's
// update could not lock it now.
bool rosterBeingRead()
{
    DbConnection probe;
    DbQuery query(probe);
    MemberDatabase::open(probe, query);
    try {
        const MemberDatabase::WriteLock lock(query);
        return false;
    } catch (const ZelmarError &e) {
        return e.message().startsWith(QStringLiteral("The member database is in use by another program"));
    }
}

// The callsigns in the suggestion list for text typed into the empty search
// box, once the list has followed it.
QStringList suggestedFor(TForm1 &form, const QString &text)
{
    form.edSearch->clear();
    QTest::keyClicks(form.edSearch, text);
    QApplication::processEvents();
    const auto *list = form.findChild<QListView *>(QStringLiteral("lstSuggest"));
    QStringList calls;
    if (!list || !list->isVisible())
        return calls;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        calls << list->model()->index(row, 0).data().toString().section(QLatin1Char(' '), 0, 0);
    return calls;
}

} // namespace

class TestUpdateWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void firstStart();
    void updateFromMenu();
    void noConnection();
    void failedDownloadShowsOneMessage();
    void databaseInUseStopsBeforeDownload();
    void progressBarMovesDuringImport();
    void cancelKeepsEverything();
    void updateWhileIndexIsRead_data();
    void updateWhileIndexIsRead();

private:
    void startOnRoster(TForm1 &form);
    bool copyMillionRoster(const TempDataFolder &folder);

    QTemporaryDir m_dir;
    HttpsServer m_server;
};

void TestUpdateWindow::initTestCase()
{
    QApplication::setApplicationDisplayName(QStringLiteral("Zelmar Member Lookup"));
    QVERIFY(m_dir.isValid());
    const QStringList lines = {
        masterLine(QStringLiteral("101"), QStringLiteral("K1AA"), QStringLiteral("ANNA O'NEIL"),
                   QStringLiteral("2025-01-01"), QStringLiteral("1")),
        kSkipMarker + QStringLiteral("|not a member"),
        masterLine(QStringLiteral("102"), QStringLiteral("K1BB"), QStringLiteral("BOB"), QStringLiteral("2026-01-01"),
                   QStringLiteral("2")),
        masterLine(QStringLiteral("103"), QStringLiteral("K1CC"), QStringLiteral("CARL"), QStringLiteral("2027-01-01"),
                   QStringLiteral("1")),
    };
    const std::string archive = zipBytes(m_dir.path(), masterFileBytes(lines)).toStdString();
    const std::string big = zipBytes(m_dir.path(), syntheticRoster(6000)).toStdString();
    httplib::Server &s = m_server.routes();
    s.Get("/download/zelmarmaster.csv.zip", [archive](const httplib::Request &, httplib::Response &res) {
        res.set_content(archive, "application/zip");
    });
    s.Get("/big.zip", [big](const httplib::Request &, httplib::Response &res) {
        res.set_content(big, "application/zip");
    });
    // 10 KB/s for at most 30 s: a download someone gives up on.
    s.Get("/slow.zip", [](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/zip", [](size_t offset, httplib::DataSink &sink) {
            if (offset >= 300 * 1024)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return sink.write(std::string(1024, 'P').data(), 1024);
        });
    });
    s.Get("/missing", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("no such file", "text/plain");
    });
    m_server.start();
    qputenv("ZELMAR_CA_FILE", QFile::encodeName(m_server.caFile()));
    qputenv("ZELMAR_PING_HOST", "localhost");
}

void TestUpdateWindow::init()
{
    qputenv("ZELMAR_MASTER_URL", m_server.url(QStringLiteral("/download/zelmarmaster.csv.zip")).toUtf8());
    qputenv("ZELMAR_PING_HOST", "localhost");
    m_server.clearRequests();
}

void TestUpdateWindow::startOnRoster(TForm1 &form)
{
    form.show();
    QTRY_VERIFY(form.activationCompleted());
}

void TestUpdateWindow::firstStart()
{
    TempDataFolder folder;
    DialogRecorder dialogs;
    TForm1 form;
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(form.activationCompleted(), 60000);

    QCOMPARE(dialogs.shown.size(), 0); // no completion message on a first start
    QCOMPARE(m_server.requests(), QStringList{QStringLiteral("/download/zelmarmaster.csv.zip")});
    QCOMPARE(memberCount(form), 3);
    form.FDQuery1.Open(QString::fromLatin1(Statements::kSearchByNumber), {101});
    QCOMPARE(form.FDQuery1.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("ANNA O\\'NEIL"));
    QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("zelmarmaster.csv"))));
    QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("zelmarmaster.csv.zip"))));
    const QString date = FormatLongDate(QDate(2024, 3, 5));
    QCOMPARE(DataUpdateFile::read(), date);
    QCOMPARE(form.lblUpdate->text(), date);
    QVERIFY(form.windowTitle().startsWith(QStringLiteral("Zelmar Member Lookup  Version: ")));
    QVERIFY(form.pb1->isHidden());
    QVERIFY(!QApplication::overrideCursor());
}

void TestUpdateWindow::updateFromMenu()
{
    TempDataFolder folder;
    createNumberedRoster(5);
    TForm1 form;
    startOnRoster(form);
    QCOMPARE(memberCount(form), 5);

    DialogRecorder dialogs;
    bool hourglass = false;
    dialogs.onShown = [&](const ShownDialog &) { hourglass = QApplication::overrideCursor() != nullptr; };
    form.UpdateData1->trigger();

    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Data import is complete")});
    QCOMPARE(dialogs.shown.first().kind, ShownDialog::Centered);
    QCOMPARE(dialogs.shown.first().type, int(mtInformation));
    QCOMPARE(dialogs.shown.first().owner, &form);
    QVERIFY(!hourglass); // the cursor is back before the message
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(memberCount(form), 3);
    QCOMPARE(form.GetDataUpdate(), FormatLongDate(QDate(2024, 3, 5)));
    QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("zelmarmaster.csv"))));
    QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("zelmarmaster.csv.zip"))));
    QVERIFY(form.pb1->isHidden());
}

void TestUpdateWindow::noConnection()
{
    TempDataFolder folder;
    createNumberedRoster(5);
    TForm1 form;
    startOnRoster(form);
    const QString date = form.GetDataUpdate();

    qputenv("ZELMAR_PING_HOST", "zelmar-international.invalid");
    DialogRecorder dialogs;
    form.UpdateData1->trigger();

    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown.first().kind, ShownDialog::Plain);
    QCOMPARE(dialogs.shown.first().text,
             QStringLiteral("An internet connection to the Zelmar International server is not available at this "
                            "time.  Please try again later"));
    QVERIFY(m_server.requests().isEmpty());
    QCOMPARE(memberCount(form), 5);
    QCOMPARE(form.GetDataUpdate(), date);
    QVERIFY(!QApplication::overrideCursor());
}

void TestUpdateWindow::failedDownloadShowsOneMessage()
{
    TempDataFolder folder;
    createNumberedRoster(5);
    TForm1 form;
    startOnRoster(form);
    const QString date = form.GetDataUpdate();

    qputenv("ZELMAR_MASTER_URL", m_server.url(QStringLiteral("/missing")).toUtf8());
    DialogRecorder dialogs;
    form.UpdateData1->trigger();

    // Only the download window's own message: no error about the archive, no
    // completion.
    // (the server's plain-text answer quoted after its status)
    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Not Found (404): \"no such file\"")});
    QCOMPARE(dialogs.shown.first().type, int(mtError));
    QVERIFY(dialogs.shown.first().owner != &form);
    QCOMPARE(memberCount(form), 5);
    QCOMPARE(form.GetDataUpdate(), date);
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(form.pb1->isHidden());
    // the failed download leaves no file behind
    QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("zelmarmaster.csv.zip"))));
}

void TestUpdateWindow::databaseInUseStopsBeforeDownload()
{
    TempDataFolder folder;
    createNumberedRoster(5);
    TForm1 form;
    startOnRoster(form);
    const QString date = form.GetDataUpdate();
    // a second copy of the program is in the middle of an update
    DbConnection other;
    DbQuery otherQuery(other);
    MemberDatabase::open(other, otherQuery);
    std::optional<MemberDatabase::WriteLock> othersUpdate;
    othersUpdate.emplace(otherQuery);

    DialogRecorder dialogs;
    form.UpdateData1->trigger();
    QCOMPARE(dialogs.shown.size(), 1);
    QVERIFY2(dialogs.shown.first().text.startsWith(
                 QStringLiteral("The member database is in use by another program")),
             qPrintable(dialogs.shown.first().text));
    QVERIFY(m_server.requests().isEmpty()); // nothing was fetched
    QVERIFY(!QFileInfo::exists(folder.file(QStringLiteral("zelmarmaster.csv.zip"))));
    QCOMPARE(form.GetDataUpdate(), date);
    QVERIFY(!QApplication::overrideCursor());

    // once its update has ended (the other copy still runs), the update runs
    othersUpdate.reset();
    dialogs.clear();
    form.UpdateData1->trigger();
    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Data import is complete")});
    QCOMPARE(memberCount(form), 3);

    // Between updates the window holds no lock: other programs read the
    // roster while it stays open, the other copy included.
    const QMap<QString, QString> env{{QStringLiteral("ZELMAR_DATA_DIR"), folder.folder()}};
    const CliRun status = runCli(QStringLiteral(ZELMAR_CLI), {QStringLiteral("status")}, env);
    QCOMPARE(status.exitCode, 0);
    QVERIFY2(status.out.contains(QStringLiteral("Members: 3\n")), qPrintable(status.out + status.err));
    const CliRun search = runCli(QStringLiteral(ZELMAR_CLI), {QStringLiteral("search"), QStringLiteral("K1BB")}, env);
    QCOMPARE(search.exitCode, 0);
    QVERIFY2(search.out.startsWith(QStringLiteral("102\tK1BB\t")), qPrintable(search.out + search.err));
    otherQuery.Open(QString::fromLatin1(Statements::kCountMembers));
    QCOMPARE(otherQuery.FieldByName(QStringLiteral("n")).AsString(), QStringLiteral("3"));
    // and the window reads on beside them
    QCOMPARE(memberCount(form), 3);
}

void TestUpdateWindow::progressBarMovesDuringImport()
{
    TempDataFolder folder;
    createNumberedRoster(1);
    TForm1 form;
    startOnRoster(form);
    qputenv("ZELMAR_MASTER_URL", m_server.url(QStringLiteral("/big.zip")).toUtf8());

    PaintCounter counter;
    counter.bar = form.pb1;
    form.pb1->installEventFilter(&counter);
    DialogRecorder dialogs;
    form.UpdateData1->trigger();

    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Data import is complete")});
    QCOMPARE(memberCount(form), 6000);
    QCOMPARE(form.pb1->maximum(), 6000);
    // Painted many times while the import held the thread, with the bar part way.
    QVERIFY2(counter.paints >= 5, qPrintable(QString::number(counter.paints)));
    QVERIFY(counter.widestValue > 0);
    QVERIFY(form.pb1->isHidden());
}

// Cancel in the download window during Update Data: one message that says
// so, the roster, the date and the data folder as they were.
void TestUpdateWindow::cancelKeepsEverything()
{
    TempDataFolder folder;
    createNumberedRoster(5);
    TForm1 form;
    startOnRoster(form);
    const QString date = form.GetDataUpdate();
    const QStringList before = QDir(folder.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    qputenv("ZELMAR_MASTER_URL", m_server.url(QStringLiteral("/slow.zip")).toUtf8());

    WindowWatcher watcher; // answers the message box, leaves the download window be
    watcher.onShown = [](QWidget *window) {
        auto *cancel = window->findChild<QPushButton *>(QStringLiteral("btnCancel"));
        if (cancel && window->objectName() == QLatin1String("frmFileDownload"))
            QTimer::singleShot(1500, cancel, [cancel] { QTest::mouseClick(cancel, Qt::LeftButton); });
    };
    DialogRecorder dialogs;
    form.UpdateData1->trigger();

    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("The download was cancelled")});
    QCOMPARE(dialogs.shown.first().type, int(mtInformation));
    QCOMPARE(memberCount(form), 5);
    QCOMPARE(form.GetDataUpdate(), date);
    QCOMPARE(DataUpdateFile::read(), date);
    QCOMPARE(QDir(folder.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    QVERIFY(!QApplication::overrideCursor());
}

// The million-member roster (callsigns W1 to W1000000), built once a run and
// copied into the test's data folder.
bool TestUpdateWindow::copyMillionRoster(const TempDataFolder &folder)
{
    const QString stock = m_dir.filePath(QStringLiteral("million.db"));
    const QString database = folder.file(QStringLiteral("quib1.db"));
    if (QFileInfo::exists(stock)) {
        folder.create();
        return QFile::copy(stock, database);
    }
    createNumberedRoster(1000000);
    return QFile::copy(database, stock);
}

void TestUpdateWindow::updateWhileIndexIsRead_data()
{
    QTest::addColumn<bool>("readRunning"); // or asked for and not begun yet
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("members");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("suggested"); // the first entries of the list
    QTest::addColumn<QString>("gone");

    const QStringList complete{"Data import is complete"};
    const QStringList notFound{"Not Found (404): \"no such file\""};
    QTest::newRow("read running, import commits")
        << true << "/download/zelmarmaster.csv.zip" << complete << 3 << "K1" << QStringList{"K1AA", "K1BB", "K1CC"}
        << "W1";
    QTest::newRow("read running, download fails")
        << true << "/missing" << notFound << 1000000 << "W99999" << QStringList{"W99999", "W999990"} << "K1";
    QTest::newRow("read waiting, download fails")
        << false << "/missing" << notFound << 1000000 << "W99999" << QStringList{"W99999", "W999990"} << "K1";
}

// Update Data at once after a start on a million members, while the window
// still reads its callsign index on a thread of its own or is about to: that
// reader is no other program. The update runs, and the suggestions then
// follow the roster as the update left it.
void TestUpdateWindow::updateWhileIndexIsRead()
{
    QFETCH(bool, readRunning);
    QFETCH(QString, url);
    QFETCH(QStringList, messages);
    QFETCH(int, members);
    QFETCH(QString, typed);
    QFETCH(QStringList, suggested);
    QFETCH(QString, gone);

    TempDataFolder folder;
    QVERIFY(copyMillionRoster(folder));
    qputenv("ZELMAR_MASTER_URL", m_server.url(url).toUtf8());
    TForm1 form;
    auto *suggestions = form.findChild<SuggestionPopup *>(QStringLiteral("SuggestionPopup"));
    QVERIFY(suggestions);
    DialogRecorder dialogs;
    bool started = false;
    bool indexLoading = false;
    bool readWasRunning = false;
    const auto update = [&] {
        started = form.activationCompleted();
        indexLoading = suggestions->loading();
        readWasRunning = rosterBeingRead();
        form.UpdateData1->trigger();
    };
    if (readRunning) {
        startOnRoster(form);
        QTRY_VERIFY(rosterBeingRead());
        update();
    } else {
        // Queued behind the start, ahead of the index read that it asks for.
        form.show();
        QTimer::singleShot(0, &form, update);
        QTRY_VERIFY(!dialogs.shown.isEmpty());
    }
    QVERIFY(started);
    QVERIFY(indexLoading);
    QCOMPARE(readWasRunning, readRunning);

    QCOMPARE(dialogs.texts(), messages);
    QCOMPARE(memberCount(form), members);
    // The index is read again from the roster the update left.
    QTRY_VERIFY_WITH_TIMEOUT(!suggestions->loading(), 20000);
    QCOMPARE(suggestedFor(form, typed).mid(0, suggested.size()), suggested);
    QCOMPARE(suggestedFor(form, gone), QStringList());
}

QTEST_MAIN(TestUpdateWindow)
#include "tst_update_window.moc"
