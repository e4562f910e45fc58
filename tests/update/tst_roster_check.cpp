// The check for a newer roster: one conditional request whose head alone is
// read, against real HTTPS servers on 127.0.0.1 (one that honours conditions,
// one that ignores them, failing ones), and the window's option, notice and
// tooltip around it.
#include "HttpsServer.h"
#include "MasterFileBuilder.h"
#include "Roster.h"
#include "TestSupport.h"
#include "ZipBuilder.h"

#include "app/Unit1.h"
#include "platform/IniFile.h"
#include "platform/ThemeManager.h"
#include "storage/DataFolder.h"
#include "storage/DataUpdateFile.h"
#include "storage/MemberDatabase.h"
#include "storage/Statements.h"
#include "update/DownloadWorker.h"
#include "update/RosterCheck.h"
#include "update/RosterCheckNotice.h"

#include <httplib.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

// Registers the outcome enum with Qt's meta-type system, so that QTest::addColumn and QFETCH in
// check_data and check can carry it as a data column.
Q_DECLARE_METATYPE(RosterCheck::Outcome)

namespace {

// The archive a server offers with its validators, and the conditions each
// request carried.
struct Offer
{
    // Guards every other field: the route handlers run on the HTTPS server's own threads, while
    // publish and conditions run on the test thread.
    std::mutex mutex;
    // The whole archive sent in a 200 answer; publish replaces it together with the validators.
    std::string bytes;
    // Put on every answer of the two roster routes, 304 or 200; the honouring route also compares
    // the request's conditions against these two values.
    std::string etag;
    std::string lastModified;
    // One entry is appended per request in arrival order, and publish clears the list, so a test
    // sees only the requests made since the last publish.
    QStringList conditions; // "If-None-Match|If-Modified-Since" of each request
};

// Writes a zip with a single master-file entry stamped at noon of the given date and returns its
// bytes; each call overwrites a.zip in the folder.
QByteArray archiveBytes(const QString &folder, const QStringList &lines, const QDate &date)
{
    const QString path = folder + QStringLiteral("/a.zip");
    writeZip(path, {{QStringLiteral("zelmarmaster.csv"), masterFileBytes(lines), QDateTime(date, QTime(12, 0))}});
    return readFile(path);
}

// The tags carry their quotes as they go on the wire, so the honouring route's plain string
// compare matches a client that echoes the stored tag unchanged.
const char *const kEtag1 = "\"v1\"";
const char *const kDate1 = "Tue, 05 Mar 2024 12:00:00 GMT";
const char *const kEtag2 = "\"v2\"";
const char *const kDate2 = "Wed, 06 Mar 2024 12:00:00 GMT";
// 64 MiB, large enough that what the socket buffers take after the client leaves stays far below a
// quarter of it (16 MiB).
constexpr qint64 kBigBody = 64 * 1024 * 1024;

// Runs the count statement on the window's own query and reads column "n" as text before
// converting it; the query is left open.
int memberCount(TForm1 &form)
{
    form.FDQuery1.Open(QString::fromLatin1(Statements::kCountMembers));
    return form.FDQuery1.FieldByName(QStringLiteral("n")).AsString().toInt();
}

} // namespace

// The servers and the CA bundle are set up once in initTestCase; init restores the master URL and
// the two-member offer before each test function.
class TestRosterCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void check_data();
    void check();
    void readsOnlyTheHead();
    void optionSavedAndRead();
    void newerRosterNoticeRunsUpdate();
    void unchangedRosterShowsNothing();
    void failedCheckOnlyInTooltip();
    void withoutValidatorsNothingIsSent();

private:
    void publish(const QStringList &lines, const QDate &date, const char *etag, const char *lastModified);
    void startWithCheck(TForm1 &form, RosterCheckNotice *&notice);
    QStringList conditions();

    QTemporaryDir m_dir;
    // Serves the honouring, ignoring, redirect, 404, Last-Modified-only and large-body routes.
    HttpsServer m_server;
    HttpsServer m_stranger; // its authority is not trusted
    // Sends hand-written bytes over TLS for the silent and the non-HTTP cases.
    RawTlsServer m_raw;
    Offer m_offer;
    // Written by the server thread as blocks go out and read by readsOnlyTheHead on the test
    // thread, hence atomic.
    std::atomic<qint64> m_bigSent{0};
};

void TestRosterCheck::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Makes the two roster handlers: with honour true a matching request gets 304, with false it
    // always gets the full body, so the client must compare the answer's own headers to see that
    // nothing changed.
    const auto serve = [this](bool honour) {
        return [this, honour](const httplib::Request &req, httplib::Response &res) {
            // The handler reads and writes the offer throughout, so the lock is held for the whole
            // request.
            std::lock_guard lock(m_offer.mutex);
            const std::string match = req.get_header_value("If-None-Match");
            const std::string since = req.get_header_value("If-Modified-Since");
            // An absent header gives an empty side: a request carrying only If-None-Match "v1" is
            // logged as "v1" in quotes followed by a bare "|".
            m_offer.conditions << QString::fromStdString(match + "|" + since);
            // Set before the 304 decision, so even the ignoring route's 200 carries the current
            // validators for the client to compare.
            res.set_header("ETag", m_offer.etag);
            res.set_header("Last-Modified", m_offer.lastModified);
            // If-None-Match, when present, decides alone and the date is not looked at; otherwise
            // the date must be non-empty and equal. A request with tag "v2" while the offer holds
            // "v1" is therefore not the same, even with a matching date.
            const bool same = req.has_header("If-None-Match") ? match == m_offer.etag
                                                              : !since.empty() && since == m_offer.lastModified;
            if (honour && same) {
                res.status = 304;
                return;
            }
            res.set_content(m_offer.bytes, "application/zip");
        };
    };
    httplib::Server &s = m_server.routes();
    s.Get("/download/zelmarmaster.csv.zip", serve(true));
    s.Get("/ignoring.zip", serve(false));
    // The redirect target is the honouring route, and only that route logs, so the list holds just
    // the request that arrived after the 302.
    s.Get("/moved.zip", [](const httplib::Request &, httplib::Response &res) {
        res.set_redirect("/download/zelmarmaster.csv.zip", 302);
    });
    s.Get("/missing.zip", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content("no such file", "text/plain");
    });
    // No ETag, no logging: only the second date goes out, so a client holding the first date must
    // see a newer file while the log stays empty.
    s.Get("/lastmodified-only.zip", [](const httplib::Request &, httplib::Response &res) {
        res.set_header("Last-Modified", kDate2);
        res.set_content("PK", "application/zip");
    });
    // A large archive from a server that ignores conditions: what is sent of it.
    s.Get("/big.zip", [this](const httplib::Request &, httplib::Response &res) {
        res.set_header("ETag", kEtag2);
        // The length is declared up front; blocks of at most 64 KiB follow, and once a write
        // fails, because the client has gone, the provider returns false and the stream ends.
        res.set_content_provider(size_t(kBigBody), "application/zip",
                                 [this](size_t offset, size_t length, httplib::DataSink &sink) {
                                     const std::string block(std::min<size_t>(length, 64 * 1024), 'Z');
                                     if (!sink.write(block.data(), block.size()))
                                         return false;
                                     // The offset plus this block is the total accepted so far:
                                     // after the second 64 KiB block it is 131072.
                                     m_bigSent = qint64(offset + block.size());
                                     return true;
                                 });
    });
    m_server.start();
    // The CA bundle written below leaves out this server's authority, so the client must fail in
    // the handshake before it ever sees the 304.
    m_stranger.routes().Get("/download/zelmarmaster.csv.zip", [](const httplib::Request &, httplib::Response &res) {
        res.status = 304;
    });
    m_stranger.start();
    // Writes nothing and holds the connection for 1500 ms, past the 1000 ms time-out set at the
    // end of this method.
    m_raw.on("/silent.zip", [](const RawTlsServer::Write &write) {
        // Says nothing past the client's time-out.
        (void)write;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    });
    // A line that is not an HTTP status line, followed by the empty line that ends a head.
    m_raw.on("/garbage.zip", [](const RawTlsServer::Write &write) { write("SPEAK FRIEND\r\n\r\n"); });
    m_raw.start();

    // Both authorities of the servers that should be trusted.
    const QString ca = m_dir.path() + QStringLiteral("/ca.pem");
    // One PEM bundle with the main and the raw server's authorities; the stranger's authority is
    // not in it.
    writeFile(ca, readFile(m_server.caFile()) + readFile(m_raw.caFile()));
    // The client's CA file and ping host are taken from these environment variables, pointing at
    // the bundle and at this machine.
    qputenv("ZELMAR_CA_FILE", QFile::encodeName(ca));
    qputenv("ZELMAR_PING_HOST", "localhost");
    // Starts from the current defaults and shortens only the time-out, to the 1000 ms that the
    // silent-server row's message quotes.
    DownloadWorker::Limits limits = DownloadWorker::defaultLimits();
    limits.timeoutMs = 1000;
    DownloadWorker::setDefaultLimits(limits);
}

void TestRosterCheck::init()
{
    // Reset before every test function, since failedCheckOnlyInTooltip points the URL at a closed
    // port.
    qputenv("ZELMAR_MASTER_URL", m_server.url(QStringLiteral("/download/zelmarmaster.csv.zip")).toUtf8());
    // Republishing also clears the request log, so each test function starts with the two-member
    // roster, the first validators and no recorded requests.
    publish({masterLine("1", "A1", "ANN", "2030-01-01", "1"), masterLine("2", "B2", "BO", "2030-01-01", "1")},
            QDate(2024, 3, 5), kEtag1, kDate1);
}

void TestRosterCheck::publish(const QStringList &lines, const QDate &date, const char *etag,
                              const char *lastModified)
{
    // The zip is built before the lock is taken; bytes, validators and the cleared log are then
    // swapped under one lock, so a concurrent request sees either the old or the new offer whole.
    const QByteArray bytes = archiveBytes(m_dir.path(), lines, date);
    std::lock_guard lock(m_offer.mutex);
    m_offer.bytes = bytes.toStdString();
    m_offer.etag = etag;
    m_offer.lastModified = lastModified;
    m_offer.conditions.clear();
}

QStringList TestRosterCheck::conditions()
{
    // Returns a copy made under the lock, so callers can compare it while server threads keep
    // appending.
    std::lock_guard lock(m_offer.mutex);
    return m_offer.conditions;
}

void TestRosterCheck::check_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<RosterCheck::Outcome>("outcome");
    QTest::addColumn<QString>("failure"); // the start of the message
    QTest::addColumn<QStringList>("sent"); // conditions the offer's routes saw

    using O = RosterCheck::Outcome;
    const QString honour = m_server.url(QStringLiteral("/download/zelmarmaster.csv.zip"));
    const QString ignore = m_server.url(QStringLiteral("/ignoring.zip"));
    // The log entry for a request that sent both of the first validators.
    const QString both1 = QStringLiteral("\"v1\"|") + QLatin1String(kDate1);
    // The stored tag matches, so the honouring route answers 304 and the check reports the roster
    // unchanged.
    QTest::newRow("honoured, same tag: 304") << honour << QByteArray(kEtag1) << QByteArray(kDate1) << O::Unchanged
                                             << QString() << QStringList{both1};
    QTest::newRow("honoured, other tag: 200")
        << honour << QByteArray(kEtag2) << QByteArray(kDate2) << O::Newer << QString()
        << QStringList{QStringLiteral("\"v2\"|") + QLatin1String(kDate2)};
    // With no stored tag only If-Modified-Since goes out; the honouring route matches the date and
    // answers 304.
    QTest::newRow("honoured, date only") << honour << QByteArray() << QByteArray(kDate1) << O::Unchanged << QString()
                                         << QStringList{QStringLiteral("|") + QLatin1String(kDate1)};
    // The ignoring route sends 200 with the first validators; the check must still report
    // Unchanged by comparing the answer's ETag with the one it sent.
    QTest::newRow("ignored, same tag") << ignore << QByteArray(kEtag1) << QByteArray(kDate1) << O::Unchanged
                                       << QString() << QStringList{both1};
    // The stored weak form W/"v1" against an answer carrying "v1": the expected Unchanged means
    // the comparison drops the weak prefix.
    QTest::newRow("ignored, weak form of the same tag")
        << ignore << QByteArray("W/\"v1\"") << QByteArray() << O::Unchanged << QString()
        << QStringList{QStringLiteral("W/\"v1\"|")};
    // The stored tag "v2" differs from the offer's "v1", so the outcome is Newer even though the
    // dates are equal.
    QTest::newRow("ignored, other tag") << ignore << QByteArray(kEtag2) << QByteArray(kDate1) << O::Newer
                                        << QString() << QStringList{QStringLiteral("\"v2\"|") + QLatin1String(kDate1)};
    // With no tag on the client's side, the equal Last-Modified alone decides Unchanged.
    QTest::newRow("ignored, same date, no tag stored")
        << ignore << QByteArray() << QByteArray(kDate1) << O::Unchanged << QString()
        << QStringList{QStringLiteral("|") + QLatin1String(kDate1)};
    // The stored date is the first and the answer carries only the second, so Newer; this route
    // logs nothing.
    QTest::newRow("no tag sent, other date") << m_server.url(QStringLiteral("/lastmodified-only.zip"))
                                             << QByteArray(kEtag1) << QByteArray(kDate1) << O::Newer << QString()
                                             << QStringList();
    // A 302 is followed to the honouring route; the only logged request carries the tag and an
    // empty date side.
    QTest::newRow("redirect followed") << m_server.url(QStringLiteral("/moved.zip")) << QByteArray(kEtag1)
                                       << QByteArray() << O::Unchanged << QString()
                                       << QStringList{QStringLiteral("\"v1\"|")};
    // In the failure rows the failure column is a prefix of the check's message, and none of them
    // reaches a logging route, so the log stays empty.
    QTest::newRow("404") << m_server.url(QStringLiteral("/missing.zip")) << QByteArray(kEtag1) << QByteArray()
                         << O::Failed << QStringLiteral("Not Found (404)") << QStringList();
    // The connection is refused at once, which is why check polls isFinished instead of waiting on
    // a spy.
    QTest::newRow("refused") << QStringLiteral("https://127.0.0.1:%1/x.zip").arg(closedPort()) << QByteArray(kEtag1)
                             << QByteArray() << O::Failed << QStringLiteral("Connection refused") << QStringList();
    QTest::newRow("untrusted certificate") << m_stranger.url(QStringLiteral("/download/zelmarmaster.csv.zip"))
                                           << QByteArray(kEtag1) << QByteArray() << O::Failed
                                           << QStringLiteral("SSL handshake failed") << QStringList();
    // The silent server holds the connection 1500 ms, so the 1000 ms time-out ends the check first
    // and the message quotes that figure.
    QTest::newRow("silent server") << m_raw.url(QStringLiteral("/silent.zip")) << QByteArray(kEtag1) << QByteArray()
                                   << O::Failed << QStringLiteral("The server did not answer in 1000 ms")
                                   << QStringList();
    QTest::newRow("not HTTP") << m_raw.url(QStringLiteral("/garbage.zip")) << QByteArray(kEtag1) << QByteArray()
                              << O::Failed << QStringLiteral("The server's answer is not valid") << QStringList();
    // An http address is turned down by scheme, not by a connection error.
    QTest::newRow("plain http refused") << QStringLiteral("http://127.0.0.1:1/x.zip") << QByteArray(kEtag1)
                                        << QByteArray() << O::Failed
                                        << QStringLiteral("Only https addresses can be checked") << QStringList();
}

void TestRosterCheck::check()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(RosterCheck::Outcome, outcome);
    QFETCH(QString, failure);
    QFETCH(QStringList, sent);

    // The validators stand for what the client kept from its last update.
    RosterCheck check(url, RosterValidators{etag, lastModified});
    check.start();
    // A spy's wait() misses a finish that came before it: a refused address
    // ends at once.
    QTRY_VERIFY_WITH_TIMEOUT(check.isFinished(), 10000);
    // Passes only when the message begins with the expected prefix and both are empty or both are
    // not; a prefix test alone would let an empty expectation accept any message.
    QVERIFY2(check.failure().startsWith(failure) && failure.isEmpty() == check.failure().isEmpty(),
             qPrintable(check.failure()));
    QCOMPARE(int(check.outcome()), int(outcome));
    // The exact log is compared, so a missing, repeated or extra request fails the row.
    QCOMPARE(conditions(), sent);
}

void TestRosterCheck::readsOnlyTheHead()
{
    // Reset because the counter keeps the previous run's value.
    m_bigSent = 0;
    // The stored "v1" against the route's "v2" lets the head alone decide Newer, without the 64
    // MiB body.
    RosterCheck check(m_server.url(QStringLiteral("/big.zip")), RosterValidators{kEtag1, {}});
    check.start();
    // A spy's wait() misses a finish that came before it: a refused address
    // ends at once.
    QTRY_VERIFY_WITH_TIMEOUT(check.isFinished(), 10000);
    QCOMPARE(int(check.outcome()), int(RosterCheck::Outcome::Newer));
    // Once the client has gone the server's writes fail; what it got out is
    // what the socket buffers took, far from the whole body.
    QTest::qWait(300);
    // Below a quarter of the body, i.e. under 16 MiB handed to the socket.
    QVERIFY2(m_bigSent < kBigBody / 4, qPrintable(QString::number(m_bigSent)));
}

void TestRosterCheck::startWithCheck(TForm1 &form, RosterCheckNotice *&notice)
{
    // The check runs when the window starts, so it is shown before anything is waited for.
    form.show();
    notice = form.findChild<RosterCheckNotice *>();
    QVERIFY(notice);
    // The spy exists before any waiting, so a checked signal emitted during activation is still
    // counted.
    QSignalSpy checked(notice, &RosterCheckNotice::checked);
    QTRY_VERIFY_WITH_TIMEOUT(form.activationCompleted(), 60000);
    // Exactly one emission: the start check runs once per window.
    QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, 10000);
}

void TestRosterCheck::optionSavedAndRead()
{
    TempDataFolder folder;
    // The roster is made without a download, and the option is off, so this window sends no
    // request.
    createNumberedRoster(3);
    {
        TForm1 form;
        form.show();
        QTRY_VERIFY(form.activationCompleted());
        const QList<QAction *> items = form.Options1->actions();
        auto *item = form.findChild<QAction *>(QStringLiteral("CheckNewerRoster1"));
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("Check for a Newer Roster at Start"));
        QVERIFY(item->isCheckable());
        QVERIFY(!item->isChecked()); // off until the user ticks it
        // The option sits after the UTC time item in the Options menu.
        QVERIFY(items.indexOf(item) > items.indexOf(form.ShowTimeUTC1));
        // Gives the window 200 ms in which a request, had one been sent, would reach the log.
        QTest::qWait(200);
        QCOMPARE(conditions(), QStringList()); // nothing was asked
        // Triggering a checkable action toggles it; the window saves the option as it changes.
        item->trigger();
        QVERIFY(item->isChecked());
    }
    // Read once the first window is destroyed: the option is stored as "1" under section
    // RosterCheck, key AtStart, and nothing goes under Settings.
    const IniFile ini(folder.file(QStringLiteral("quib.cfg")));
    QCOMPARE(ini.ReadString(QStringLiteral("RosterCheck"), QStringLiteral("AtStart"), QString()), QStringLiteral("1"));
    QCOMPARE(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("AtStart"), QStringLiteral("none")),
             QStringLiteral("none"));
    {
        // A new window reads the option back as ticked; triggering it again saves "0".
        TForm1 form;
        auto *item = form.findChild<QAction *>(QStringLiteral("CheckNewerRoster1"));
        QVERIFY(item->isChecked());
        item->trigger();
    }
    QCOMPARE(ini.ReadString(QStringLiteral("RosterCheck"), QStringLiteral("AtStart"), QString()), QStringLiteral("0"));
    // enabled() reads the same saved option, now off.
    QVERIFY(!RosterCheckNotice::enabled());
}

void TestRosterCheck::newerRosterNoticeRunsUpdate()
{
    TempDataFolder folder;
    {
        // The first start fills the roster from the server and keeps its
        // validators, as File > Update Data does.
        TForm1 form;
        // The first window fills the roster from the honouring route and keeps the first tag with
        // it.
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(form.activationCompleted(), 60000);
        QCOMPARE(memberCount(form), 2);
        QCOMPARE(RosterValidators::read(MemberDatabase::rosterStamp(form.FDQuery1)).etag, QByteArray(kEtag1));
    }
    // Switched on only after the first window is gone, so the first start sends no check of its
    // own.
    RosterCheckNotice::setEnabled(true);
    // A three-member roster under the second validators; publishing also clears the log, so only
    // the next window's check is recorded.
    publish({masterLine("1", "A1", "ANN", "2030-01-01", "1"), masterLine("2", "B2", "BO", "2030-01-01", "1"),
             masterLine("3", "C3", "CY", "2030-01-01", "1")},
            QDate(2024, 3, 6), kEtag2, kDate2);

    // Records the dialogs instead of showing them until the end of the test.
    DialogRecorder dialogs;
    TForm1 form;
    RosterCheckNotice *notice = nullptr;
    startWithCheck(form, notice);
    auto *button = form.StatusBar1->findChild<QPushButton *>(QStringLiteral("NewerRoster"));
    QVERIFY(button);
    QTRY_VERIFY(button->isVisible());
    QCOMPARE(button->text(), QStringLiteral("A newer roster is available"));
    // The notice button takes the status panel's place: the panel is hidden but keeps its text.
    QVERIFY(form.StatusPanels[2]->isHidden());
    QCOMPARE(form.StatusPanels[2]->text(), QStringLiteral("(C) Zelmar International"));
    // One conditional request, nothing fetched or changed.
    QCOMPARE(conditions(), QStringList{QStringLiteral("\"v1\"|") + QLatin1String(kDate1)});
    QCOMPARE(memberCount(form), 2);
    QCOMPARE(dialogs.shown.size(), 0);
    // An empty tooltip means no failure was reported.
    QVERIFY(form.StatusBar1->toolTip().isEmpty());

    // With the focus it shows a focus mark, in every theme: a flat button
    // draws none of its own in most of them.
    const QString theme = form.GetTheme();
    for (const QString &name : ThemeManager::StyleNames()) {
        form.SetTheme(name);
        // Moving the focus away first lets the plain image be taken without any mark.
        form.edSearch->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!button->hasFocus());
        const QImage plain = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        const QImage focused = button->grab().toImage();
        QCOMPARE(focused.size(), plain.size());
        // The mark runs round the button: its left and right columns change.
        int changed = 0;
        // Only the two outermost columns on each side are compared, four pixels per row.
        for (int y = 0; y < plain.height(); ++y)
            for (int x : {0, 1, plain.width() - 2, plain.width() - 1})
                changed += plain.pixel(x, y) != focused.pixel(x, y);
        // At least as many changed pixels as rows: a 24-pixel-high button must show at least 24
        // changes among its 96 checked pixels.
        QVERIFY2(changed >= plain.height(), qPrintable(name));
    }
    // Restores the starting theme for the update steps that follow.
    form.SetTheme(theme);

    // The click runs the full update; the completion message is the only dialog recorded.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Data import is complete")});
    QCOMPARE(memberCount(form), 3);
    // The data date becomes the new archive entry's date, in long form.
    QCOMPARE(form.GetDataUpdate(), FormatLongDate(QDate(2024, 3, 6)));
    QVERIFY(button->isHidden());
    QVERIFY(!form.StatusPanels[2]->isHidden());
    // The window's update keeps the new archive's validators.
    QCOMPARE(RosterValidators::read(MemberDatabase::rosterStamp(form.FDQuery1)).etag, QByteArray(kEtag2));
}

void TestRosterCheck::unchangedRosterShowsNothing()
{
    TempDataFolder folder;
    {
        TForm1 form;
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(form.activationCompleted(), 60000);
    }
    RosterCheckNotice::setEnabled(true);
    // Drops the first window's download from the log, so only the second window's request remains.
    m_offer.conditions.clear();
    // The database bytes before the check, compared at the end to show that nothing was written.
    const QByteArray before = readFile(folder.file(QStringLiteral("quib1.db")));

    TForm1 form;
    RosterCheckNotice *notice = nullptr;
    startWithCheck(form, notice);
    QCOMPARE(conditions(), QStringList{QStringLiteral("\"v1\"|") + QLatin1String(kDate1)});
    QVERIFY(!notice->noticeShown());
    QVERIFY(!form.StatusPanels[2]->isHidden());
    QVERIFY(form.StatusBar1->toolTip().isEmpty());
    QCOMPARE(readFile(folder.file(QStringLiteral("quib1.db"))), before);
}

void TestRosterCheck::failedCheckOnlyInTooltip()
{
    TempDataFolder folder;
    {
        TForm1 form;
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(form.activationCompleted(), 60000);
    }
    RosterCheckNotice::setEnabled(true);
    // Set after the first window has filled the roster, so only the check at the second start
    // meets the closed port.
    qputenv("ZELMAR_MASTER_URL", QStringLiteral("https://127.0.0.1:%1/z.zip").arg(closedPort()).toUtf8());

    DialogRecorder dialogs;
    TForm1 form;
    RosterCheckNotice *notice = nullptr;
    startWithCheck(form, notice);
    QVERIFY(!notice->noticeShown());
    QVERIFY(!form.StatusPanels[2]->isHidden());
    QCOMPARE(dialogs.shown.size(), 0);
    const QString tip = form.StatusBar1->toolTip();
    // The failure appears only as a one-line tooltip: no dialog, no notice, no line break.
    QVERIFY2(tip.startsWith(QStringLiteral("The check for a newer roster failed: ")) && !tip.contains(u'\n'),
             qPrintable(tip));
}

void TestRosterCheck::withoutValidatorsNothingIsSent()
{
    TempDataFolder folder;
    // A roster made without a download has no validators, so the check has nothing to send.
    createNumberedRoster(3);
    RosterCheckNotice::setEnabled(true);
    m_offer.conditions.clear();

    TForm1 form;
    RosterCheckNotice *notice = nullptr;
    startWithCheck(form, notice);
    // No request reached any route; the tooltip states that no check was made.
    QCOMPARE(conditions(), QStringList());
    QVERIFY(!notice->noticeShown());
    QVERIFY(form.StatusBar1->toolTip().startsWith(QStringLiteral("No check for a newer roster")));
}

QTEST_MAIN(TestRosterCheck)
#include "tst_roster_check.moc"
