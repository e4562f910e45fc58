// The update from the main window, against a real HTTPS server on 127.0.0.1:
// the first start, File > Update Data, and its failures.
#include "CliRunner.h"
#include "HttpsServer.h"
#include "MasterFileBuilder.h"
#include "Roster.h"
#include "TestSupport.h"
#include "ZipBuilder.h"

#include "app/Unit1.h"
#include "logcheck/LogCheckModel.h"
#include "logcheck/LogCheckWindow.h"
#include "lookup/SuggestionPopup.h"
#include "onair/OnAirModel.h"
#include "onair/OnAirSettings.h"
#include "onair/OnAirWatcher.h"
#include "onair/OnAirWindow.h"
#include "onair/UdpListener.h"
#include "onair/WsjtxMessages.h"
#include "roster/MemberRoster.h"
#include "roster/RosterStore.h"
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
#include <QCheckBox>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QProcess>
#include <QUdpSocket>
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

// Whether a reader has the roster file at this moment: a writer in place
// could not take the whole file now.
bool rosterBeingRead()
{
    DbConnection probe;
    DbQuery query(probe);
    MemberDatabase::open(probe, query);
    try {
        query.ExecSQL(QStringLiteral("BEGIN EXCLUSIVE"));
        query.ExecSQL(QStringLiteral("ROLLBACK"));
        return false;
    } catch (const DatabaseError &e) {
        return e.isBusy();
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
    void onAirFollowsUpdate();
    void updateWhileLogCheckReadsRoster();
    void otherProgramsUpdateIsFollowed();
    void batchSearchOnAPipeDoesNotStopUpdate();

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
    RosterStore otherStore(other, otherQuery);
    otherStore.open();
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
    // The other copy reads on in the roster it has open, never "in use",
    // and follows the new one once it looks.
    otherQuery.Open(QString::fromLatin1(Statements::kCountMembers));
    QCOMPARE(otherQuery.FieldByName(QStringLiteral("n")).AsString(), QStringLiteral("5"));
    QVERIFY(otherStore.checkReplaced());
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

namespace {

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

} // namespace

// Update Data while Members on the Air watches (Keep watching on): the new
// roster is used at once. The server's roster adds K1AA, makes K1BB a silent
// key and drops W1OLD.
void TestUpdateWindow::onAirFollowsUpdate()
{
    TempDataFolder folder;
    createRoster({{102, QStringLiteral("K1BB"), QStringLiteral("BOB"), QString(), 1},
                  {5, QStringLiteral("W1OLD"), QStringLiteral("OLD"), QString(), 1}});
    OnAirSettings settings;
    settings.udpPort = freeUdpPort();
    settings.keepWatching = true;
    settings.save();
    TForm1 form;
    startOnRoster(form);
    DialogRecorder dialogs;
    form.findChild<QAction *>(QStringLiteral("OnAir1"))->trigger();
    auto *window = form.findChild<OnAirWindow *>(QStringLiteral("OnAirWindow"));
    QVERIFY(window && window->watching());
    QVERIFY(window->chkKeepWatching->isChecked());

    QUdpSocket program;
    QVERIFY(program.bind(QHostAddress::LocalHost, 0));
    const QString id = QStringLiteral("WSJT-X");
    const auto decode = [&](const QString &text) {
        const qint32 now = qint32(QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay());
        program.writeDatagram(WsjtxDecodeDatagram(3, id, true, now, -5, 700, QStringLiteral("~"), text),
                              QHostAddress::LocalHost, settings.udpPort);
    };
    QList<QByteArray> received;
    connect(&program, &QUdpSocket::readyRead, &program, [&] {
        while (program.hasPendingDatagrams()) {
            QByteArray d(int(program.pendingDatagramSize()), Qt::Uninitialized);
            program.readDatagram(d.data(), d.size());
            received << d;
        }
    });
    program.writeDatagram(WsjtxStatusDatagram(3, id, 14074000, QStringLiteral("FT8"), QStringLiteral("W1AW")),
                          QHostAddress::LocalHost, settings.udpPort);
    decode(QStringLiteral("CQ K1BB FN42"));
    UdpListener *udp = window->watcher()->udp();
    QTRY_COMPARE(udp->highlighted(id), QStringList{QStringLiteral("K1BB")});
    const QAbstractItemModel *model = window->tblHeard->model();
    QTRY_COMPARE(model->rowCount(), 1);

    form.UpdateData1->trigger();
    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Data import is complete")});
    // The silent key's highlight is taken back at once, with invalid colours.
    QCOMPARE(udp->highlighted(id), QStringList());
    const QByteArray cancel = WsjtxHighlightDatagram(3, id, QStringLiteral("K1BB"), {}, {});
    QTRY_VERIFY(received.contains(cancel));

    // The member the update added is found; the one it removed is no member.
    decode(QStringLiteral("CQ W1OLD FN42"));
    decode(QStringLiteral("CQ K1AA FN42"));
    QTRY_COMPARE(model->rowCount(), 2);
    QTest::qWait(200);
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->index(0, OnAirModel::Callsign).data().toString(), QStringLiteral("K1AA"));
    QCOMPARE(model->index(0, OnAirModel::Name).data().toString(), QStringLiteral("ANNA O'NEIL"));
    // K1BB heard again (a repeat within the repeat time, so no new row) is
    // no longer highlighted: only the new member is.
    QTRY_COMPARE(udp->highlighted(id), QStringList{QStringLiteral("K1AA")});
    const qsizetype sent = received.size();
    decode(QStringLiteral("CQ K1BB FN42"));
    QTest::qWait(300);
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(udp->highlighted(id), QStringList{QStringLiteral("K1AA")});
    QCOMPARE(received.size(), sent);
}

// Update Data while the log check reads its roster of a million members on
// its own thread: neither waits for the other, the update completes and the
// check ends on the roster it opened.
void TestUpdateWindow::updateWhileLogCheckReadsRoster()
{
    TempDataFolder folder;
    QVERIFY(copyMillionRoster(folder));
    const QString log = m_dir.filePath(QStringLiteral("log.adi"));
    writeFile(log, QByteArrayLiteral("<EOH>\n<CALL:6>W12345<QSO_DATE:8>20240101<TIME_ON:4>1200<BAND:3>20m<MODE:3>FT8<EOR>\n"
                                     "<CALL:4>K1AA<QSO_DATE:8>20240101<TIME_ON:4>1201<BAND:3>20m<MODE:3>FT8<EOR>\n"));
    TForm1 form;
    startOnRoster(form);
    QTRY_VERIFY_WITH_TIMEOUT(!form.findChild<SuggestionPopup *>()->loading(), 60000);
    LogCheckWindow check;
    const QString database = form.Roster()->path();
    std::atomic<bool> loadStarted = false;
    check.openLog(log, [database, &loadStarted] {
        loadStarted = true;
        DbConnection connection;
        connection.Open(database);
        return MemberRoster::load(connection);
    });
    QTRY_VERIFY(loadStarted.load());
    QVERIFY(check.reading());
    DialogRecorder dialogs;
    form.UpdateData1->trigger();
    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Data import is complete")});
    QCOMPARE(memberCount(form), 3);
    QTRY_VERIFY_WITH_TIMEOUT(!check.reading(), 60000);
    // One roster or the other: W12345 is a member of the old, K1AA of the
    // new; a mixture would find both or neither.
    QVERIFY2(!check.lblSummary->text().contains(QStringLiteral("in use")), qPrintable(check.lblSummary->text()));
    QCOMPARE(check.model->rowCount(), 1);
}

// zelmar update in a second process while the window is open: the next
// search and the next activation see the new roster, its date, suggestions
// and members on the air.
void TestUpdateWindow::otherProgramsUpdateIsFollowed()
{
    TempDataFolder folder;
    createNumberedRoster(5);
    OnAirSettings settings;
    settings.udpPort = freeUdpPort();
    settings.save();
    TForm1 form;
    startOnRoster(form);
    DialogRecorder dialogs;
    form.findChild<QAction *>(QStringLiteral("OnAir1"))->trigger();
    auto *window = form.findChild<OnAirWindow *>(QStringLiteral("OnAirWindow"));
    QVERIFY(window && window->watching());
    const QString oldDate = form.GetDataUpdate();
    auto *suggestions = form.findChild<SuggestionPopup *>();
    QTRY_VERIFY(!suggestions->loading());
    QCOMPARE(suggestedFor(form, QStringLiteral("W1")).value(0), QStringLiteral("W1"));

    const QString archive = m_dir.filePath(QStringLiteral("other.zip"));
    writeZip(archive, {{QStringLiteral("zelmarmaster.csv"),
                        masterFileBytes({masterLine(QStringLiteral("201"), QStringLiteral("K7NEW"), QStringLiteral("NEW"),
                                                    QStringLiteral("2030"), QStringLiteral("1"))}),
                        QDateTime(QDate(2025, 6, 7), QTime(8, 9))}});
    const CliRun run = runCli(QStringLiteral(ZELMAR_CLI), {QStringLiteral("--data-dir"), folder.folder(),
                                                             QStringLiteral("update"), QStringLiteral("--from"), archive});
    QCOMPARE(run.exitCode, 0);

    // One search: the member of the new roster is found, the date follows.
    form.edSearch->setText(QStringLiteral("K7NEW"));
    form.DoSearch(form.edSearch->text());
    QCOMPARE(dialogs.shown.size(), 0);
    QCOMPARE(form.lblCallsign->text(), QStringLiteral("K7NEW"));
    QVERIFY(form.GetDataUpdate() != oldDate);
    QVERIFY2(form.GetDataUpdate().contains(QStringLiteral("2025")), qPrintable(form.GetDataUpdate()));
    QTRY_VERIFY(!suggestions->loading());
    QCOMPARE(suggestedFor(form, QStringLiteral("K7")), QStringList{QStringLiteral("K7NEW")});
    QCOMPARE(suggestedFor(form, QStringLiteral("W1")), QStringList());
    // Members on the Air finds the new member.
    QUdpSocket program;
    QVERIFY(program.bind(QHostAddress::LocalHost, 0));
    const qint32 now = qint32(QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay());
    program.writeDatagram(WsjtxDecodeDatagram(3, QStringLiteral("WSJT-X"), true, now, -5, 700, QStringLiteral("~"),
                                              QStringLiteral("CQ K7NEW DN31")),
                          QHostAddress::LocalHost, settings.udpPort);
    QTRY_COMPARE(window->tblHeard->model()->rowCount(), 1);

    // An activation alone is enough, too.
    writeZip(archive, {{QStringLiteral("zelmarmaster.csv"),
                        masterFileBytes({masterLine(QStringLiteral("301"), QStringLiteral("K8LAST"), QStringLiteral("LAST"),
                                                    QStringLiteral("2030"), QStringLiteral("1"))}),
                        QDateTime(QDate(2026, 2, 3), QTime(8, 9))}});
    QCOMPARE(runCli(QStringLiteral(ZELMAR_CLI), {QStringLiteral("--data-dir"), folder.folder(), QStringLiteral("update"),
                                                 QStringLiteral("--from"), archive})
                 .exitCode,
             0);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&form, &activate);
    QVERIFY2(form.GetDataUpdate().contains(QStringLiteral("2026")), qPrintable(form.GetDataUpdate()));
    QTRY_VERIFY(!suggestions->loading());
    QCOMPARE(suggestedFor(form, QStringLiteral("K8")), QStringList{QStringLiteral("K8LAST")});
}

// zelmar search - kept open on a pipe, waiting for its next line, holds
// nothing that an update waits for; its next line reads the new roster.
void TestUpdateWindow::batchSearchOnAPipeDoesNotStopUpdate()
{
    TempDataFolder folder;
    createNumberedRoster(5);
    QProcess search;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("ZELMAR_DATA_DIR"));
    search.setProcessEnvironment(env);
    search.start(QStringLiteral(ZELMAR_CLI), {QStringLiteral("--data-dir"), folder.folder(), QStringLiteral("search"),
                                              QStringLiteral("-")});
    QVERIFY(search.waitForStarted());
    search.write("W2\n");
    QTRY_VERIFY(search.canReadLine());
    QVERIFY(search.readLine().startsWith("W2\t2\tW2\t"));
    // No more input for a while: the search waits, the update runs.
    QTest::qWait(10000);
    const QString archive = m_dir.filePath(QStringLiteral("pipe.zip"));
    writeZip(archive, {{QStringLiteral("zelmarmaster.csv"),
                        masterFileBytes({masterLine(QStringLiteral("9"), QStringLiteral("W9PIPE"), QStringLiteral("PIPE"),
                                                    QStringLiteral("2030"), QStringLiteral("1"))})}});
    const CliRun run = runCli(QStringLiteral(ZELMAR_CLI), {QStringLiteral("--data-dir"), folder.folder(),
                                                             QStringLiteral("update"), QStringLiteral("--from"), archive});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    search.write("W9PIPE\nW2\n");
    search.closeWriteChannel();
    QVERIFY(search.waitForFinished(30000));
    const QByteArray rest = search.readAll();
    QVERIFY2(rest.startsWith("W9PIPE\t9\tW9PIPE\t"), rest.constData());
    QVERIFY2(rest.contains("\nW2\n"), rest.constData()); // gone with the old roster
}

QTEST_MAIN(TestUpdateWindow)
#include "tst_update_window.moc"
