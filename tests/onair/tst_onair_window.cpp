// Members on the Air in the main window offscreen: the menu items, the window
// filled by a fake decoding program on 127.0.0.1, a double click that shows
// the member, closing, and the settings dialog with its checks.
#include "Roster.h"
#include "TestSupport.h"

#include "app/Unit1.h"
#include "logcheck/MemberRoster.h"
#include "onair/OnAirModel.h"
#include "onair/OnAirSettings.h"
#include "onair/OnAirSettingsDialog.h"
#include "onair/OnAirWatcher.h"
#include "onair/OnAirWindow.h"
#include "onair/UdpListener.h"
#include "platform/IniFile.h"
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
    void settingsDialog_data();
    void settingsDialog();
    void settingsDialogIsReadable();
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
    QVERIFY(QTest::qWaitFor([&] { return model->rowCount() == 2 && cell(model, 1, OnAirModel::Count) == "2"; }, 5000));
    // Newest first; the repeat counted on its row.
    QCOMPARE(cell(model, 0, OnAirModel::Callsign), QStringLiteral("W1XYZ"));
    QCOMPARE(cell(model, 1, OnAirModel::Callsign), QStringLiteral("K1ABC"));
    QCOMPARE(cell(model, 1, OnAirModel::Name), QStringLiteral("O'BRIEN"));
    QCOMPARE(cell(model, 1, OnAirModel::Band), QStringLiteral("30m"));
    QCOMPARE(cell(model, 1, OnAirModel::Frequency), QStringLiteral("10136.7"));
    QCOMPARE(cell(model, 1, OnAirModel::Snr), QStringLiteral("-5"));
    QCOMPARE(cell(model, 1, OnAirModel::Source), id);
    // The silent key, marked as the main window marks one.
    QCOMPARE(model->index(0, OnAirModel::Callsign).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    QVERIFY(model->index(0, OnAirModel::Callsign).data(Qt::FontRole).value<QFont>().bold());
    QCOMPARE(cell(model, 0, OnAirModel::Callsign, Qt::ToolTipRole), QStringLiteral("Silent Key"));
    QVERIFY(!model->index(1, OnAirModel::Callsign).data(Qt::ForegroundRole).isValid());
    QVERIFY(QTest::qWaitFor([&] { return window->lblUdp->text().contains(QStringLiteral("3 decodes")); }, 5000));
    QCOMPARE(window->lblUdp->text(), QStringLiteral("Decodes: listening on 127.0.0.1:%1, 3 decodes in the last 15 minutes")
                                         .arg(settings.udpPort));
    QCOMPARE(window->lblCluster->text(), QStringLiteral("Cluster: none set"));
    // The member was highlighted in the program (the silent key not).
    QVERIFY(QTest::qWaitFor([&] { return program.hasPendingDatagrams(); }, 5000));

    // A double click shows the member in the main window.
    QTableView *table = window->tblHeard;
    const QRect rect = table->visualRect(model->index(1, OnAirModel::Name));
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
    dialog.accept();
    const QString cfg = DataFolder::file(QStringLiteral("quib.cfg"));
    if (!problem.isEmpty()) {
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.lblProblem->isVisible());
        QCOMPARE(dialog.lblProblem->text(), problem);
        QVERIFY(!QFileInfo::exists(cfg));
        // The line has the room its wrapped text needs, and the form's rows
        // keep theirs.
        QTRY_VERIFY(dialog.lblProblem->height() >= dialog.lblProblem->heightForWidth(dialog.lblProblem->width()));
        for (QLineEdit *edit : dialog.findChildren<QLineEdit *>())
            QVERIFY2(edit->height() >= edit->sizeHint().height(), qPrintable(edit->objectName()));
        return;
    }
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

QTEST_MAIN(TestOnAirWindow)
#include "tst_onair_window.moc"
