// Members on the Air in the main window offscreen: the menu items, the window
// filled by a fake decoding program on 127.0.0.1, a double click that shows
// the member, closing, and the settings dialog with its checks.
#include "Roster.h"
#include "TestSupport.h"

#include "app/Unit1.h"
#include "roster/MemberRoster.h"
#include "onair/OnAirModel.h"
#include "onair/OnAirSettings.h"
#include "onair/OnAirSettingsDialog.h"
#include "onair/OnAirWatcher.h"
#include "onair/OnAirWindow.h"
#include "onair/UdpListener.h"
#include "platform/IniFile.h"
#include "platform/ThemeManager.h"
#include "shared/Accessibility.h"
#include "storage/DataFolder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QUdpSocket>
#include <QtTest>

class TestOnAirWindow : public QObject
{
    Q_OBJECT

private slots:
    void menuItems();
    void membersFromADecodingProgram();
    void rowsAreCapped();
    void columnsFitWithoutScrolling();
    void sortByHeaderClick_data();
    void sortByHeaderClick();
    void rowsWaitWhileHeld();
    void silentKeyFollowsTheTheme_data();
    void silentKeyFollowsTheTheme();
    void announcesNewMembers_data();
    void announcesNewMembers();
    void keyboard_data();
    void keyboard();
    void settingsDialog_data();
    void settingsDialog();
    void settingsDialogIsReadable();
    void settingsDialogLooksUpTheHostApart();
};

namespace {

void makeRoster()
{
    createRoster({{3, QStringLiteral("K1ABC"), QStringLiteral("O\\'BRIEN"), QStringLiteral("2030"), 1},
                  {7, QStringLiteral("W1XYZ"), QStringLiteral("SMITH"), QStringLiteral("2020"), 2}});
}

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

QString cell(const QAbstractItemModel *model, int row, int column, int role = Qt::DisplayRole)
{
    return model->index(row, column).data(role).toString();
}

OnAirHit makeHit(const char *call, qint64 zelmar, const char *band, const char *mode, qint64 utcMs, bool repeat = false)
{
    OnAirHit h;
    h.call = QString::fromLatin1(call);
    h.zelmar = zelmar;
    h.name = h.call.toLower();
    h.band = QString::fromLatin1(band);
    h.mode = QString::fromLatin1(mode);
    h.utcMs = utcMs;
    h.source = QStringLiteral("WSJT-X");
    h.repeat = repeat;
    return h;
}

// The callsigns as the table shows them, top to bottom.
QStringList shownCalls(const QTableView *table)
{
    QStringList calls;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        calls << cell(table->model(), row, OnAirModel::Callsign);
    return calls;
}

// Hits as the watcher hands them to the window.
void arrive(OnAirWindow &window, const QList<OnAirHit> &hits)
{
    emit window.watcher()->hitsArrived(hits);
}

void clickHeader(QTableView *table, int column)
{
    QHeaderView *header = table->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
}

} // namespace

void TestOnAirWindow::menuItems()
{
    TempDataFolder folder;
    TForm1 form;
    const QList<QAction *> file = form.ImageList11->actions();
    auto *onAir = form.findChild<QAction *>(QStringLiteral("OnAir1"));
    auto *onAirSettings = form.findChild<QAction *>(QStringLiteral("OnAirSettings1"));
    QVERIFY(onAir && onAirSettings);
    const qsizetype checkLog = file.indexOf(form.findChild<QAction *>(QStringLiteral("CheckLog1")));
    QVERIFY(checkLog >= 0 && checkLog + 1 < file.size());
    QCOMPARE(file[checkLog + 1], onAir);
    QCOMPARE(onAir->text(), QStringLiteral("Members on the Air..."));
    QCOMPARE(onAir->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
    const QList<QAction *> options = form.Options1->actions();
    QVERIFY(options.indexOf(onAirSettings) > options.indexOf(form.ShowTimeUTC1));
    QCOMPARE(onAirSettings->text(), QStringLiteral("On the Air Settings..."));
}

void TestOnAirWindow::membersFromADecodingProgram()
{
    TempDataFolder folder;
    makeRoster();
    OnAirSettings settings;
    settings.udpPort = freeUdpPort();
    settings.save();
    TForm1 form;
    form.FDConnection1.Open(DataFolder::file(QStringLiteral("quib1.db")));
    DialogRecorder dialogs;
    form.show();
    QAction *onAir = form.findChild<QAction *>(QStringLiteral("OnAir1"));
    onAir->trigger();
    QVERIFY(dialogs.shown.isEmpty());
    auto *window = form.findChild<OnAirWindow *>(QStringLiteral("OnAirWindow"));
    QVERIFY(window && window->isVisible());
    QVERIFY(window->watching());
    QCOMPARE(window->windowTitle(), QStringLiteral("Members on the Air"));

    QUdpSocket program;
    QVERIFY(program.bind(QHostAddress::LocalHost, 0));
    const auto send = [&](const QByteArray &d) { program.writeDatagram(d, QHostAddress::LocalHost, settings.udpPort); };
    const QString id = QStringLiteral("JTDX");
    const qint32 now = qint32(QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay());
    send(WsjtxStatusDatagram(3, id, 10136000, QStringLiteral("FT8"), QStringLiteral("W1AW")));
    send(WsjtxDecodeDatagram(3, id, true, now, -5, 700, QStringLiteral("~"), QStringLiteral("CQ K1ABC FN42")));
    send(WsjtxDecodeDatagram(3, id, true, now, -8, 900, QStringLiteral("~"), QStringLiteral("K1ABC W1XYZ -08")));
    send(WsjtxDecodeDatagram(3, id, true, now, -3, 700, QStringLiteral("~"), QStringLiteral("W1XYZ K1ABC R-08")));
    const QAbstractItemModel *model = window->tblHeard->model();
    QVERIFY(QTest::qWaitFor([&] { return model->rowCount() == 2 && cell(model, 0, OnAirModel::Count) == "2"; }, 5000));
    // Newest first; the repeat counted on its row, which it brings to the top.
    QCOMPARE(cell(model, 0, OnAirModel::Callsign), QStringLiteral("K1ABC"));
    QCOMPARE(cell(model, 1, OnAirModel::Callsign), QStringLiteral("W1XYZ"));
    QCOMPARE(cell(model, 0, OnAirModel::Name), QStringLiteral("O'BRIEN"));
    QCOMPARE(cell(model, 0, OnAirModel::Band), QStringLiteral("30m"));
    QCOMPARE(cell(model, 0, OnAirModel::Frequency), QStringLiteral("10136.7"));
    QCOMPARE(cell(model, 0, OnAirModel::Snr), QStringLiteral("-5"));
    QCOMPARE(cell(model, 0, OnAirModel::Source), id);
    // The silent key, marked as the main window marks one.
    QCOMPARE(model->index(1, OnAirModel::Callsign).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    QVERIFY(model->index(1, OnAirModel::Callsign).data(Qt::FontRole).value<QFont>().bold());
    QCOMPARE(cell(model, 1, OnAirModel::Callsign, Qt::ToolTipRole), QStringLiteral("Silent Key"));
    QVERIFY(!model->index(0, OnAirModel::Callsign).data(Qt::ForegroundRole).isValid());
    QVERIFY(QTest::qWaitFor([&] { return window->lblUdp->text().contains(QStringLiteral("3 decodes")); }, 5000));
    QCOMPARE(window->lblUdp->text(), QStringLiteral("Decodes: listening on 127.0.0.1:%1, 3 decodes in the last 15 minutes")
                                         .arg(settings.udpPort));
    QCOMPARE(window->lblCluster->text(), QStringLiteral("Cluster: none set"));
    // The member was highlighted in the program (the silent key not).
    QVERIFY(QTest::qWaitFor([&] { return program.hasPendingDatagrams(); }, 5000));

    // A double click shows the member in the main window.
    QTableView *table = window->tblHeard;
    const QRect rect = table->visualRect(model->index(0, OnAirModel::Name));
    // A press first, as a real double click starts with one.
    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(form.lblCallsign->text().trimmed(), QStringLiteral("K1ABC"));
    QVERIFY(form.lblSK->isHidden());

    // Closed without "keep watching": the sources stop, the highlight is taken back.
    window->close();
    QVERIFY(!window->watching());
    QStringList highlights;
    QVERIFY(QTest::qWaitFor([&] {
        while (program.hasPendingDatagrams()) {
            QByteArray d(int(program.pendingDatagramSize()), '\0');
            program.readDatagram(d.data(), d.size());
            const auto m = ReadWsjtxDatagram(d);
            highlights << (m ? m->callsign + (m->background.valid ? " on" : " off") : QStringLiteral("?"));
        }
        return highlights.size() >= 2;
    }, 5000));
    QCOMPARE(highlights, (QStringList{"K1ABC on", "K1ABC off"}));

    // Ticked, the window closes and the sources go on; the tick is kept.
    onAir->trigger();
    QVERIFY(window->watching());
    window->chkKeepWatching->click();
    QVERIFY(OnAirSettings::read().keepWatching);
    window->close();
    QVERIFY(window->watching());
    QVERIFY(dialogs.shown.isEmpty());
}

// At its first size every column shows its usual text whole, the source of
// a cluster spot included, and nothing hides to the right.
void TestOnAirWindow::columnsFitWithoutScrolling()
{
    OnAirWindow window;
    OnAirHit hit;
    hit.utcMs = 1700000000000;
    hit.call = QStringLiteral("VE3ABC/QRP");
    hit.zelmar = 1000000;
    hit.name = QStringLiteral("Moira D'Angelo-Smith");
    hit.band = QStringLiteral("70cm");
    hit.mode = QStringLiteral("MFSK");
    hit.khz = 144174.0;
    hit.hasSnr = true;
    hit.snr = -24;
    hit.source = QStringLiteral("VE6WZ-# via dxc.example.org:7300");
    window.model->addHits({hit});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.tblHeard->horizontalScrollBar()->maximum(), 0);
    const QFontMetrics metrics = window.tblHeard->fontMetrics();
    for (int column = 0; column < OnAirModel::ColumnCount; ++column) {
        const QString text = cell(window.model, 0, column);
        QVERIFY2(window.tblHeard->columnWidth(column) > metrics.horizontalAdvance(text), qPrintable(text));
        QVERIFY(window.tblHeard->horizontalHeader()->sectionSize(column)
                >= window.tblHeard->horizontalHeader()->sectionSizeHint(column));
    }
}

void TestOnAirWindow::sortByHeaderClick_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("firstClick");

    // N2AAA was heard at 23:59:30 the day before, K1ABC and W1XYZ after midnight.
    QTest::newRow("time, newest first") << int(OnAirModel::Time) << QStringList{"W1XYZ", "K1ABC", "N2AAA"};
    QTest::newRow("callsign") << int(OnAirModel::Callsign) << QStringList{"K1ABC", "N2AAA", "W1XYZ"};
    QTest::newRow("number") << int(OnAirModel::Member) << QStringList{"N2AAA", "W1XYZ", "K1ABC"};
    QTest::newRow("band by frequency") << int(OnAirModel::Band) << QStringList{"N2AAA", "W1XYZ", "K1ABC"};
    QTest::newRow("mode") << int(OnAirModel::Mode) << QStringList{"W1XYZ", "N2AAA", "K1ABC"};
    QTest::newRow("SNR, strongest first") << int(OnAirModel::Snr) << QStringList{"N2AAA", "K1ABC", "W1XYZ"};
    QTest::newRow("count, most first") << int(OnAirModel::Count) << QStringList{"K1ABC", "W1XYZ", "N2AAA"};
}

// A click on a header sorts by the values themselves (not their texts), a
// second click turns the order round.
void TestOnAirWindow::sortByHeaderClick()
{
    QFETCH(int, column);
    QFETCH(QStringList, firstClick);
    OnAirWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *table = window.findChild<QTableView *>(QStringLiteral("tblHeard"));
    const qint64 midnight = QDateTime(QDate(2026, 12, 13), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    OnAirHit k1abc = makeHit("K1ABC", 100, "10m", "FT8", midnight + 60000);
    k1abc.hasSnr = true;
    k1abc.snr = -12;
    OnAirHit w1xyz = makeHit("W1XYZ", 20, "40m", "CW", midnight + 90000);
    OnAirHit n2aaa = makeHit("N2AAA", 3, "160m", "FT4", midnight - 30000);
    n2aaa.hasSnr = true;
    n2aaa.snr = 2;
    arrive(window, {n2aaa, k1abc, w1xyz});
    OnAirHit again = k1abc;
    again.repeat = true;
    arrive(window, {again});
    QCOMPARE(shownCalls(table), (QStringList{"W1XYZ", "K1ABC", "N2AAA"}));

    if (column != OnAirModel::Time)
        clickHeader(table, column);
    QCOMPARE(shownCalls(table), firstClick);
    clickHeader(table, column);
    std::reverse(firstClick.begin(), firstClick.end());
    QCOMPARE(shownCalls(table), firstClick);
}

// Newest heard first, a repeat on top; rows never move under the pointer or
// a selection: new hits wait with a line that says so, and come at F5, when
// the pointer leaves or when nothing is selected. The selected member stays
// selected as they come, and when the order changes.
void TestOnAirWindow::rowsWaitWhileHeld()
{
    OnAirWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *table = window.findChild<QTableView *>(QStringLiteral("tblHeard"));
    auto *waiting = window.findChild<QLabel *>(QStringLiteral("lblWaiting"));
    auto *away = window.findChild<QCheckBox *>(QStringLiteral("chkKeepWatching"));
    QVERIFY(table && waiting && away);
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const qint64 t = 1'800'000'000'000;
    arrive(window, {makeHit("K1AAA", 1, "20m", "FT8", t), makeHit("K1BBB", 2, "20m", "FT8", t + 1000)});
    arrive(window, {makeHit("K1CCC", 3, "20m", "FT8", t + 2000)});
    QCOMPARE(shownCalls(table), (QStringList{"K1CCC", "K1BBB", "K1AAA"}));
    // A repeat moves its row to the top, also when heard in the same second.
    arrive(window, {makeHit("K1AAA", 1, "20m", "FT8", t + 2000, true)});
    QCOMPARE(shownCalls(table), (QStringList{"K1AAA", "K1CCC", "K1BBB"}));
    QCOMPARE(cell(table->model(), 0, OnAirModel::Count), QStringLiteral("2"));
    QCOMPARE(waiting->text(), QString());

    // The pointer over the table: new rows and repeats wait.
    QTest::mouseMove(table->viewport(), table->visualRect(table->model()->index(1, 1)).center());
    QTRY_VERIFY(table->underMouse());
    arrive(window, {makeHit("K1DDD", 4, "20m", "FT8", t + 3000), makeHit("K1BBB", 2, "20m", "FT8", t + 3000, true),
                    makeHit("K1EEE", 5, "40m", "CW", t + 3000)});
    arrive(window, {makeHit("K1DDD", 4, "20m", "FT8", t + 4000, true)});
    QCOMPARE(shownCalls(table), (QStringList{"K1AAA", "K1CCC", "K1BBB"}));
    QCOMPARE(waiting->text(), QStringLiteral("2 new \u2014 press F5 or move the pointer away"));
    QTest::mouseMove(away, QPoint(2, 2));
    QTRY_COMPARE(shownCalls(table), (QStringList{"K1DDD", "K1EEE", "K1BBB", "K1AAA", "K1CCC"}));
    QCOMPARE(waiting->text(), QString());
    QCOMPARE(cell(table->model(), 0, OnAirModel::Count), QStringLiteral("2"));

    // A row selected (by a click, the pointer then away): rows wait until F5,
    // and the member stays selected when they come and when sorted.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(3, 1)).center());
    QTest::mouseMove(away, QPoint(2, 2));
    QTRY_VERIFY(!table->underMouse());
    const auto selected = [&] {
        const QModelIndexList rows = table->selectionModel()->selectedRows(OnAirModel::Callsign);
        return rows.size() == 1 ? rows.first().data().toString() : QStringLiteral("%1 rows").arg(rows.size());
    };
    QCOMPARE(selected(), QStringLiteral("K1AAA"));
    arrive(window, {makeHit("K1FFF", 6, "20m", "FT8", t + 5000)});
    QCOMPARE(table->model()->rowCount(), 5);
    QCOMPARE(waiting->text(), QStringLiteral("1 new \u2014 press F5 or move the pointer away"));
    QTest::keyClick(table, Qt::Key_F5);
    QCOMPARE(shownCalls(table).first(), QStringLiteral("K1FFF"));
    QCOMPARE(waiting->text(), QString());
    QCOMPARE(selected(), QStringLiteral("K1AAA"));
    clickHeader(table, OnAirModel::Callsign);
    QCOMPARE(shownCalls(table), (QStringList{"K1AAA", "K1BBB", "K1CCC", "K1DDD", "K1EEE", "K1FFF"}));
    QCOMPARE(selected(), QStringLiteral("K1AAA"));
    // Nothing selected and the pointer away: rows come at once.
    QTest::mouseMove(away, QPoint(2, 2));
    table->clearSelection();
    arrive(window, {makeHit("K1GGG", 7, "20m", "FT8", t + 6000)});
    QCOMPARE(table->model()->rowCount(), 7);
}

void TestOnAirWindow::silentKeyFollowsTheTheme_data()
{
    QTest::addColumn<QString>("theme");
    for (const char *theme : {"Carbon", "Windows10 Dark", "Smokey Quartz Kamri", "Iceberg Classico"})
        QTest::newRow(theme) << QString::fromLatin1(theme);
}

// The silent-key cell sits on the theme's own button face in a red that
// reads on it, as in the main window and the log check: no light box in a
// dark theme.
void TestOnAirWindow::silentKeyFollowsTheTheme()
{
    QFETCH(QString, theme);
    OnAirWindow window;
    OnAirHit sk = makeHit("W1XYZ", 7, "40m", "CW", 1'800'000'000'000);
    sk.status = QStringLiteral("2");
    arrive(window, {sk, makeHit("K1ABC", 3, "40m", "CW", 1'800'000'001'000)});
    ThemeManager::SetStyle(theme);
    const QColor face = ThemeManager::StylePalette(theme).color(QPalette::Button);
    const QAbstractItemModel *model = window.findChild<QTableView *>(QStringLiteral("tblHeard"))->model();
    const QModelIndex mark = model->index(1, OnAirModel::Callsign);
    QCOMPARE(mark.data().toString(), QStringLiteral("W1XYZ"));
    QCOMPARE(mark.data(Qt::BackgroundRole).value<QBrush>().color(), face);
    QCOMPARE(mark.data(Qt::ForegroundRole).value<QBrush>().color(), ThemeManager::SilentKeyRed(face));
    QVERIFY(ThemeManager::ContrastRatio(ThemeManager::SilentKeyRed(face), face) >= 3.0);
    QVERIFY(!model->index(0, OnAirModel::Callsign).data(Qt::BackgroundRole).isValid());
    ThemeManager::SetStyle(QString::fromLatin1(ThemeManager::kPlatformStyle));
}

void TestOnAirWindow::announcesNewMembers_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<bool>("said");
    QTest::newRow("on") << 1 << true;
    QTest::newRow("off") << 0 << false;
    // Tests run without a screen reader.
    QTest::newRow("while a screen reader is active") << -1 << false;
}

// A member newly heard is said once through the announcer; what comes within
// the next few seconds is summed up; repeats are not said.
void TestOnAirWindow::announcesNewMembers()
{
    QFETCH(int, setting);
    QFETCH(bool, said);
    OnAirWindow window;
    OnAirSettings settings;
    settings.udpPort = freeUdpPort();
    settings.announce = setting;
    window.startWatching(nullptr, settings);
    auto *announcer = window.findChild<Announcer *>(QStringLiteral("announcer"));
    QVERIFY(announcer);
    QSignalSpy spoken(announcer, &Announcer::announced);
    const qint64 t = 1'800'000'000'000;
    OnAirHit first = makeHit("K1ABC", 1, "20m", "FT8", t);
    first.name = QStringLiteral("John Smith");
    arrive(window, {first});
    if (!said) {
        arrive(window, {makeHit("K1BBB", 2, "20m", "FT8", t)});
        QTest::qWait(OnAirWindow::kSayGapMs + 300);
        QCOMPARE(spoken.size(), 0);
        return;
    }
    QCOMPARE(spoken.size(), 1);
    QCOMPARE(spoken.at(0).at(0).toString(), QStringLiteral("Member on the air: K1ABC, John Smith, 20m FT8"));
    QElapsedTimer gap;
    gap.start();
    arrive(window, {makeHit("K1BBB", 2, "20m", "FT8", t + 1000), makeHit("K1BBB", 2, "40m", "CW", t + 1000),
                    makeHit("K1ABC", 1, "20m", "FT8", t + 1000, true)});
    arrive(window, {makeHit("K1CCC", 3, "20m", "FT8", t + 2000)});
    QCOMPARE(spoken.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(spoken.size(), 2, OnAirWindow::kSayGapMs + 2000);
    QVERIFY(gap.elapsed() >= OnAirWindow::kSayGapMs - 200);
    QCOMPARE(spoken.at(1).at(0).toString(), QStringLiteral("2 members on the air"));
    // One member alone is named, a silent key said as one.
    QTest::qWait(OnAirWindow::kSayGapMs + 200);
    OnAirHit sk = makeHit("W1XYZ", 7, "", "CW", t + 3000);
    sk.status = QStringLiteral("2");
    arrive(window, {sk});
    QCOMPARE(spoken.size(), 3);
    QCOMPARE(spoken.at(2).at(0).toString(), QStringLiteral("Member on the air: W1XYZ, w1xyz, CW, silent key"));
    window.stopWatching();
}

void TestOnAirWindow::keyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
}

// Enter or Space shows the member of the row, as a double click does; Tab
// and Shift+Tab leave the table; Esc closes the window.
void TestOnAirWindow::keyboard()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    OnAirWindow window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *table = window.findChild<QTableView *>(QStringLiteral("tblHeard"));
    auto *keep = window.findChild<QCheckBox *>(QStringLiteral("chkKeepWatching"));
    QVERIFY(table->accessibleDescription().contains(QStringLiteral("Enter shows the member")));
    const qint64 t = 1'800'000'000'000;
    arrive(window, {makeHit("K1AAA", 11, "20m", "FT8", t), makeHit("K1BBB", 22, "20m", "FT8", t + 1000),
                    makeHit("K1CCC", 33, "20m", "FT8", t + 2000)});
    QSignalSpy chosen(&window, &OnAirWindow::memberChosen);
    table->setFocus();
    QTRY_VERIFY(table->hasFocus());
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Down);
    QCOMPARE(cell(table->model(), table->currentIndex().row(), OnAirModel::Callsign), QStringLiteral("K1BBB"));
    QTest::keyClick(table, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().first().toLongLong(), qint64(22));

    // Tab goes on to the checkbox below, not to the next cell; Shift+Tab comes back.
    QTest::keyClick(table, Qt::Key_Tab);
    QTRY_VERIFY(keep->hasFocus());
    QTest::keyClick(keep, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_VERIFY(table->hasFocus());
    QTest::keyClick(table, Qt::Key_Escape);
    QTRY_VERIFY(!window.isVisible());
}

void TestOnAirWindow::rowsAreCapped()
{
    OnAirModel model;
    QList<OnAirHit> batch;
    for (int i = 0; i < OnAirModel::kMaxRows + 50; ++i) {
        OnAirHit h;
        h.zelmar = i;
        h.call = QStringLiteral("K%1").arg(i);
        h.band = QStringLiteral("20m");
        batch << h;
        if (batch.size() == 4000 || i == OnAirModel::kMaxRows + 49)
            model.addHits(std::exchange(batch, {}));
    }
    QCOMPARE(model.rowCount(), OnAirModel::kMaxRows);
    QCOMPARE(model.hit(0).zelmar, qint64(OnAirModel::kMaxRows + 49));
    QCOMPARE(model.hit(OnAirModel::kMaxRows - 1).zelmar, qint64(50));
    // A repeat of a row still kept counts on it; of one dropped, makes a new row.
    OnAirHit again = model.hit(500);
    again.repeat = true;
    OnAirHit gone;
    gone.zelmar = 3;
    gone.band = QStringLiteral("20m");
    gone.repeat = true;
    const QList<OnAirHit> added = model.addHits({again, gone});
    QCOMPARE(added.size(), 1);
    QCOMPARE(model.rowCount(), OnAirModel::kMaxRows);
    QCOMPARE(model.count(501), 2);
    QCOMPARE(model.hit(0).zelmar, qint64(3));
}

void TestOnAirWindow::settingsDialog_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("problem");

    QTest::newRow("UDP port 0") << "edUdpPort" << "0" << "The UDP port must be a number from 1 to 65535.";
    QTest::newRow("UDP port 65536") << "edUdpPort" << "65536" << "The UDP port must be a number from 1 to 65535.";
    QTest::newRow("UDP port text") << "edUdpPort" << "ab" << "The UDP port must be a number from 1 to 65535.";
    QTest::newRow("UDP address") << "edUdpAddress" << "my pc" << "The UDP address must be a numeric address such as 127.0.0.1.";
    QTest::newRow("group") << "edUdpGroup" << "10.0.0.1"
                           << "The multicast group must be a multicast address such as 239.255.0.1, or empty.";
    QTest::newRow("cluster port") << "edClusterPort" << "99999" << "The cluster port must be a number from 1 to 65535.";
    QTest::newRow("login") << "edClusterLogin" << "me" << "The cluster login must be your callsign, such as K1ABC.";
    QTest::newRow("all good") << "edUdpGroup" << "239.255.0.1" << "";
}

void TestOnAirWindow::settingsDialog()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, problem);
    TempDataFolder folder;
    folder.create();
    OnAirSettingsDialog dialog;
    OnAirSettings start;
    start.clusterHost = QStringLiteral("127.0.0.1");
    start.clusterLogin = QStringLiteral("W1AW");
    dialog.setSettings(start);
    dialog.show();
    dialog.findChild<QLineEdit *>(field)->setText(value);
    dialog.chkSound->setChecked(true);
    QSignalSpy spoken(dialog.findChild<Announcer *>(QStringLiteral("announcer")), &Announcer::announced);
    dialog.findChild<QCheckBox *>(QStringLiteral("chkAnnounce"))->setChecked(true);
    dialog.chkSound->setFocus();
    dialog.accept();
    const QString cfg = DataFolder::file(QStringLiteral("quib.cfg"));
    if (!problem.isEmpty()) {
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.lblProblem->isVisible());
        QCOMPARE(dialog.lblProblem->text(), problem);
        QVERIFY(!QFileInfo::exists(cfg));
        // Said to a screen reader, and the value at fault takes the focus.
        QCOMPARE(spoken.size(), 1);
        QCOMPARE(spoken.first().first().toString(), problem);
        QCOMPARE(dialog.focusWidget(), dialog.findChild<QLineEdit *>(field));
        // The line has the room its wrapped text needs, and the form's rows
        // keep theirs.
        QTRY_VERIFY(dialog.lblProblem->height() >= dialog.lblProblem->heightForWidth(dialog.lblProblem->width()));
        for (QLineEdit *edit : dialog.findChildren<QLineEdit *>())
            QVERIFY2(edit->height() >= edit->sizeHint().height(), qPrintable(edit->objectName()));
        return;
    }
    QCOMPARE(spoken.size(), 0);
    QCOMPARE(OnAirSettings::read().announce, 1);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const OnAirSettings saved = OnAirSettings::read();
    QCOMPARE(saved.udpGroup, QStringLiteral("239.255.0.1"));
    QCOMPARE(saved.clusterHost, QStringLiteral("127.0.0.1"));
    QCOMPARE(saved.clusterLogin, QStringLiteral("W1AW"));
    QVERIFY(saved.sound);
    QVERIFY(!saved.notify);
    QCOMPARE(ColorName(saved.highlightBackground), QStringLiteral("#FFFF00"));
    // In a section of its own, beside the designed one.
    QCOMPARE(IniFile(cfg).ReadString(QStringLiteral("OnAir"), QStringLiteral("UdpPort"), QString()), QStringLiteral("2237"));
}

// The colour buttons keep a legible caption on a dark or light colour, and
// the group's example shows whole.
void TestOnAirWindow::settingsDialogIsReadable()
{
    OnAirSettingsDialog dialog;
    OnAirSettings s;
    s.highlightBackground = WsjtxColor::rgb(255, 255, 0);
    s.highlightForeground = WsjtxColor::rgb(0, 0, 0);
    dialog.setSettings(s);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (QPushButton *button : {dialog.btnBackground, dialog.btnForeground}) {
        const QImage face = button->grab().toImage();
        const QColor fill = face.pixelColor(face.width() / 2, 3);
        int caption = 0;
        for (int y = face.height() / 4; y < face.height() * 3 / 4; ++y)
            for (int x = face.width() / 4; x < face.width() * 3 / 4; ++x)
                caption += std::abs(face.pixelColor(x, y).lightness() - fill.lightness()) > 100;
        QVERIFY2(caption > 10, qPrintable(button->text()));
    }
    const QLineEdit *group = dialog.findChild<QLineEdit *>(QStringLiteral("edUdpGroup"));
    QVERIFY(group->width() > group->fontMetrics().horizontalAdvance(group->placeholderText()));
}

void TestOnAirWindow::settingsDialogLooksUpTheHostApart()
{
    // OK does not wait for the name service: the dialog answers while the
    // name is looked up, and the answer names the fault or closes it.
    TempDataFolder folder;
    folder.create();
    OnAirSettingsDialog dialog;
    OnAirSettings start;
    start.clusterHost = QStringLiteral("no-such-cluster.invalid");
    start.clusterLogin = QStringLiteral("W1AW");
    dialog.setSettings(start);
    dialog.show();
    dialog.accept();
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.lblProblem->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(dialog.lblProblem->isVisible(), OnAirSettingsDialog::kLookupTimeoutMs + 5000);
    QCOMPARE(dialog.lblProblem->text(), QStringLiteral("The cluster host no-such-cluster.invalid cannot be found."));
    QVERIFY(!QFileInfo::exists(DataFolder::file(QStringLiteral("quib.cfg"))));

    dialog.edClusterHost->setText(QStringLiteral("localhost"));
    dialog.accept();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), OnAirSettingsDialog::kLookupTimeoutMs + 5000);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(OnAirSettings::read().clusterHost, QStringLiteral("localhost"));
}

QTEST_MAIN(TestOnAirWindow)
#include "tst_onair_window.moc"
