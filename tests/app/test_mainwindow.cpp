// The main window offscreen: layout, start-up on an existing data folder,
// later activations, shortcuts and close.
#include "Roster.h"
#include "TestSupport.h"

#include "app/Unit1.h"
#include "storage/DataUpdateFile.h"
#include "storage/Statements.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QtTest>

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void layout();
    void menu();
    void startOnExistingFolder();
    void laterActivationsChangeNothing();
    void missingDataFileGetsToday();
    void activationFailureIsRetried();
    void shortcutsWinOverTheSearchBox_data();
    void shortcutsWinOverTheSearchBox();
    void exitCloses();
};

namespace {

QString expectedCaption()
{
    return QStringLiteral("Zelmar Member Lookup  Version: 2.1.5.35");
}

} // namespace

void TestMainWindow::initTestCase()
{
    QApplication::setApplicationDisplayName(QStringLiteral("Zelmar Member Lookup"));
}

void TestMainWindow::layout()
{
    TempDataFolder folder;
    createNumberedRoster(1);
    DialogRecorder dialogs;
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.centralWidget()->width(), TForm1::kClientWidth);
    QCOMPARE(form.centralWidget()->height() + form.statusBar()->height(), TForm1::kClientHeight);
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(form.minimumSize(), form.maximumSize());

    struct Expect
    {
        QWidget *widget;
        QRect geometry;
    };
    const Expect controls[] = {
        {form.edSearch, QRect(16, 41, 129, 27)}, {form.Button1, QRect(151, 41, 75, 25)},
        {form.cboSearch, QRect(232, 41, 273, 27)}, {form.pb1, QRect(0, 192, 347, 17)},
    };
    for (const Expect &e : controls)
        QCOMPARE(e.widget->geometry(), e.geometry);
    // Labels keep their place and grow to their text when the font is wider.
    const Expect labels[] = {
        {form.Label1, QRect(16, 16, 331, 19)},  {form.Label2, QRect(16, 88, 77, 19)},
        {form.Label3, QRect(37, 128, 53, 19)},  {form.Label4, QRect(18, 168, 75, 19)},
        {form.Label5, QRect(360, 168, 142, 19)}, {form.lblSK, QRect(288, 88, 82, 19)},
    };
    for (const Expect &e : labels) {
        QCOMPARE(e.widget->pos(), e.geometry.topLeft());
        QCOMPARE(e.widget->height(), e.geometry.height());
        QVERIFY(e.widget->width() >= e.geometry.width());
        QVERIFY(e.widget->width() >= e.widget->sizeHint().width());
        QVERIFY(e.widget->geometry().right() < TForm1::kClientWidth);
    }
    QCOMPARE(form.lblCallsign->pos(), QPoint(104, 88));
    QCOMPARE(form.lblName->pos(), QPoint(104, 128));
    QCOMPARE(form.lblZelmar->pos(), QPoint(104, 168));
    QCOMPARE(form.lblUpdate->pos(), QPoint(360, 193));

    QCOMPARE(form.Label1->text(), QStringLiteral("Enter a Callsign, Zelmar number or !Name"));
    QCOMPARE(form.Label2->text(), QStringLiteral("Call Sign:"));
    QCOMPARE(form.Label3->text(), QStringLiteral("Name:"));
    QCOMPARE(form.Label4->text(), QStringLiteral("Zelmar:"));
    QCOMPARE(form.Label5->text(), QStringLiteral("Last Data Update"));
    QCOMPARE(form.Button1->text(), QStringLiteral("Search"));
    QCOMPARE(form.lblSK->text(), QStringLiteral("Silent Key"));
    QVERIFY(form.Label1->font().bold());
    QVERIFY(form.lblSK->font().bold());
    QCOMPARE(form.lblSK->palette().color(QPalette::WindowText), QColor(Qt::red));
    QVERIFY(form.lblSK->isHidden());
    QVERIFY(form.cboSearch->isHidden());
    QVERIFY(form.pb1->isHidden());
    QVERIFY(form.cboSearch->isEditable());

    QCOMPARE(form.StatusPanels[0]->width(), 100);
    QCOMPARE(form.StatusPanels[1]->width(), 100);
    QCOMPARE(form.StatusPanels[2]->width(), 250);
    QCOMPARE(form.StatusBar1->height(), 19);

    // Tab order: search box, button, pick list.
    QCOMPARE(form.edSearch->nextInFocusChain(), form.Button1);
}

void TestMainWindow::menu()
{
    TempDataFolder folder;
    TForm1 form;
    const QList<QAction *> menus = form.menuBar()->actions();
    QCOMPARE(menus.size(), 3);
    QCOMPARE(menus[0]->text(), QStringLiteral("File"));
    QCOMPARE(menus[1]->text(), QStringLiteral("Options"));
    QCOMPARE(menus[2]->text(), QStringLiteral("Help"));

    struct Item
    {
        QAction *action;
        const char *caption;
        QKeySequence shortcut;
        bool image;
    };
    const Item items[] = {
        {form.UpdateData1, "Update Data", QKeySequence(Qt::CTRL | Qt::Key_U), true},
        {form.Export1, "Export zelmar.txt", QKeySequence(Qt::CTRL | Qt::Key_F1), true},
        {form.UpdateData2, "Exit", QKeySequence(Qt::CTRL | Qt::Key_E), true},
        {form.BackgroundColor1, "Background Color", QKeySequence(Qt::CTRL | Qt::Key_B), true},
        {form.mnuThemes->menuAction(), "Themes", QKeySequence(Qt::CTRL | Qt::Key_T), false},
        {form.ShowTimeUTC1, "ShowTime (UTC)", QKeySequence(Qt::CTRL | Qt::Key_S), false},
        {form.Readme1, "Readme", QKeySequence(Qt::CTRL | Qt::Key_R), true},
        {form.About1, "About", QKeySequence(Qt::CTRL | Qt::Key_A), true},
    };
    for (const Item &item : items) {
        QCOMPARE(item.action->text(), QString::fromLatin1(item.caption));
        QCOMPARE(item.action->shortcut(), item.shortcut);
        QCOMPARE(!item.action->icon().isNull(), item.image);
    }
    QVERIFY(form.ShowTimeUTC1->isCheckable());
    const QList<QAction *> file = form.ImageList11->actions();
    // The designed items first; additions come after them.
    QVERIFY(file.size() >= 4);
    QCOMPARE(file[0], form.UpdateData1);
    QCOMPARE(file[1], form.Export1);
    QVERIFY(file[2]->isSeparator());
    QCOMPARE(file[3], form.UpdateData2);
}

void TestMainWindow::startOnExistingFolder()
{
    TempDataFolder folder;
    createRoster({{7, QStringLiteral("K7ABC"), QStringLiteral("SEVEN"), QStringLiteral("X"), 1}});
    // Something the schema would trip over if it ran again.
    writeFile(folder.file(QStringLiteral("data.t")), QByteArray("March 05 2024"));
    DialogRecorder dialogs;

    TForm1 form;
    form.show();
    QTRY_VERIFY(form.activationCompleted());
    QCOMPARE(dialogs.shown.size(), 0);
    QCOMPARE(form.windowTitle(), expectedCaption());
    QCOMPARE(form.lblUpdate->text(), QStringLiteral("March 05 2024"));
    QCOMPARE(form.GetDataUpdate(), QStringLiteral("March 05 2024"));
    QCOMPARE(form.pos(), QPoint(form.GetFormleft(), form.GetFormTop()));

    form.FDQuery1.Open(QString::fromLatin1(Statements::kSelectAll));
    QCOMPARE(form.FDQuery1.RowsAffected(), 1);
    QCOMPARE(form.FDQuery1.FieldByName(QStringLiteral("callsign")).AsString(), QStringLiteral("K7ABC"));
    form.FDQuery1.Open(QStringLiteral("select count(*) as n from sqlite_master"));
    QCOMPARE(form.FDQuery1.FieldByName(QStringLiteral("n")).AsString(), QStringLiteral("2"));
}

void TestMainWindow::laterActivationsChangeNothing()
{
    TempDataFolder folder;
    createNumberedRoster(3);
    DialogRecorder dialogs;
    TForm1 form;
    form.show();
    QTRY_VERIFY(form.activationCompleted());

    writeFile(folder.file(QStringLiteral("data.t")), QByteArray("changed"));
    const QString shown = form.lblUpdate->text();
    const QPoint where = form.pos();
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    form.activateWindow();
    QTRY_VERIFY(form.isActiveWindow());
    QCOMPARE(form.lblUpdate->text(), shown);
    QCOMPARE(form.pos(), where);
    QCOMPARE(DataUpdateFile::read(), QStringLiteral("changed"));
    QCOMPARE(dialogs.shown.size(), 0);
}

void TestMainWindow::missingDataFileGetsToday()
{
    TempDataFolder folder;
    createNumberedRoster(1);
    TForm1 form;
    form.show();
    QTRY_VERIFY(form.activationCompleted());
    const QString today = QLocale::system().toString(QDate::currentDate(), QStringLiteral("MMM dd yyyy"));
    QCOMPARE(form.lblUpdate->text(), today);
    QCOMPARE(readFile(folder.file(QStringLiteral("data.t"))), today.toUtf8());
}

void TestMainWindow::activationFailureIsRetried()
{
    TempDataFolder folder;
    folder.create();
    // A database file that is no database: the activation fails part-way.
    writeFile(folder.file(QStringLiteral("quib1.db")), QByteArray(4096, 'x'));
    DialogRecorder dialogs;
    TForm1 form;
    form.show();
    QTRY_COMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown.first().kind, ShownDialog::ErrorBox);
    QCOMPARE(dialogs.shown.first().caption, QStringLiteral("Zelmar Member Lookup"));
    QCOMPARE(dialogs.shown.first().text, QStringLiteral("file is not a database."));
    QVERIFY(!form.activationCompleted());
    QCOMPARE(form.windowTitle(), QStringLiteral("Zelmar Member Lookup"));

    // Repaired, the next activation runs the start again and completes.
    QFile::remove(folder.file(QStringLiteral("quib1.db")));
    createNumberedRoster(1);
    QTest::qWait(600);
    form.FormActivate();
    QVERIFY(form.activationCompleted());
    QCOMPARE(form.windowTitle(), expectedCaption());
}

void TestMainWindow::shortcutsWinOverTheSearchBox_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("key");
    QTest::newRow("Ctrl+U") << "Update Data" << int(Qt::Key_U);
    QTest::newRow("Ctrl+F1") << "Export zelmar.txt" << int(Qt::Key_F1);
    QTest::newRow("Ctrl+E") << "Exit" << int(Qt::Key_E);
    QTest::newRow("Ctrl+B") << "Background Color" << int(Qt::Key_B);
    QTest::newRow("Ctrl+S") << "ShowTime (UTC)" << int(Qt::Key_S);
    QTest::newRow("Ctrl+R") << "Readme" << int(Qt::Key_R);
    QTest::newRow("Ctrl+A") << "About" << int(Qt::Key_A);
}

void TestMainWindow::shortcutsWinOverTheSearchBox()
{
    QFETCH(QString, item);
    QFETCH(int, key);
    TempDataFolder folder;
    createNumberedRoster(1);
    TForm1 form;
    form.show();
    QTRY_VERIFY(form.activationCompleted());
    QAction *action = nullptr;
    for (QAction *a : form.actions())
        if (a->text() == item)
            action = a;
    QVERIFY(action);
    // Only whether the shortcut reaches the item matters here, not what it does.
    action->disconnect();
    QSignalSpy triggered(action, &QAction::triggered);
    form.edSearch->setFocus();
    QTRY_VERIFY(form.edSearch->hasFocus());
    QTest::keyClicks(form.edSearch, QStringLiteral("k1abc"));
    QTest::keyClick(form.edSearch, Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(triggered.size(), 1);
    QCOMPARE(form.edSearch->text(), QStringLiteral("K1ABC")); // the box did not act on the key
}

void TestMainWindow::exitCloses()
{
    TempDataFolder folder;
    createNumberedRoster(1);
    TForm1 form;
    form.show();
    QTRY_VERIFY(form.activationCompleted());
    form.UpdateData2->trigger();
    QTRY_VERIFY(!form.isVisible());
}

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
