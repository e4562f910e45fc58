// The main window offscreen: layout, start-up on an existing data folder,
// later activations, shortcuts and close.
#include "FullDisk.h"
#include "Roster.h"
#include "TestSupport.h"

#include "app/Unit1.h"
#include "storage/DataUpdateFile.h"
#include "storage/Statements.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QPainter>
#include <QStyle>
#include <QScopeGuard>
#include <QtTest>

#include <memory>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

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
    void startOnUnwritableFolder_data();
    void startOnUnwritableFolder();
    void shortcutsWinOverTheSearchBox_data();
    void shortcutsWinOverTheSearchBox();
    void exitCloses();
    void boldCaptionsAreBold();
    void enterClicksTheFocusedSearchButton();
    void ctrlTOpensTheThemes();
    void altOpensTheMenus_data();
    void altOpensTheMenus();
    void accessKeysShowOnlyWithAlt();
};

namespace {

// Two spaces separate the program name from "Version:" in the expected title.
QString expectedCaption()
{
    return QStringLiteral("Zelmar Member Lookup  Version: 2.1.5.35");
}

} // namespace

void TestMainWindow::initTestCase()
{
    // Set once for every case; the bare title before activation and the error box caption both
    // match this name.
    QApplication::setApplicationDisplayName(QStringLiteral("Zelmar Member Lookup"));
}

void TestMainWindow::layout()
{
    TempDataFolder folder;
    createNumberedRoster(1);
    // Kept alive for the whole case so any dialog the start shows is caught rather than shown.
    DialogRecorder dialogs;
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.centralWidget()->width(), TForm1::kClientWidth);
    // The status bar sits under the central widget, so the two heights together make the client
    // height.
    QCOMPARE(form.centralWidget()->height() + form.statusBar()->height(), TForm1::kClientHeight);
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    // Minimum equal to maximum means the window cannot be resized; with no maximize button it
    // keeps its designed size.
    QCOMPARE(form.minimumSize(), form.maximumSize());

    struct Expect
    {
        QWidget *widget;
        QRect geometry;
    };
    // Exact x, y, width and height for each control, as QRect(x, y, w, h).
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
    // For labels only position and height are exact; the width may grow past the design and must
    // keep the right edge inside the client width.
    for (const Expect &e : labels) {
        QCOMPARE(e.widget->pos(), e.geometry.topLeft());
        QCOMPARE(e.widget->height(), e.geometry.height());
        QVERIFY(e.widget->width() >= e.geometry.width());
        QVERIFY(e.widget->width() >= e.widget->sizeHint().width());
        QVERIFY(e.widget->geometry().right() < TForm1::kClientWidth);
    }
    // The value labels change with each search, so only their positions are fixed.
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
    // The Silent Key label, the pick list and the progress bar all start hidden.
    QVERIFY(form.lblSK->isHidden());
    QVERIFY(form.cboSearch->isHidden());
    QVERIFY(form.pb1->isHidden());
    QVERIFY(form.cboSearch->isEditable());

    // The clock panels are 100 wide where their text fits (a 24-hour time);
    // a 12-hour time with AM/PM (en-US, also run so) widens its panel, never cut off.
    form.Timer1Timer();
    // Qt's format uses "ap" or "AP" for the AM/PM marker, hence the case-insensitive search for a
    // 12-hour clock.
    const bool twelveHour = QLocale::system().timeFormat(QLocale::LongFormat).contains(QLatin1String("ap"),
                                                                                      Qt::CaseInsensitive);
    // Only the first two panels hold clock text; panel 1 is the one allowed to grow for AM/PM,
    // panel 0 must be exactly 100 in all cases.
    for (int i = 0; i < 2; ++i) {
        QLabel *panel = form.StatusPanels[i];
        QVERIFY2(panel->width() >= panel->sizeHint().width(), qPrintable(panel->text()));
        if (i == 1 && twelveHour) {
            QVERIFY2(panel->text().contains(QLatin1String("AM")) || panel->text().contains(QLatin1String("PM")),
                     qPrintable(panel->text()));
            QVERIFY(panel->width() >= 100);
        } else {
            QCOMPARE(panel->width(), 100);
        }
    }
    // The third panel is 250 wide and must end inside the status bar, not past it.
    QCOMPARE(form.StatusPanels[2]->width(), 250);
    QVERIFY(form.StatusPanels[2]->geometry().right() < form.StatusBar1->width());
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
    // The captions with their access keys Alt+F, Alt+O, Alt+H.
    QCOMPARE(menus[0]->text(), QStringLiteral("&File"));
    QCOMPARE(menus[1]->text(), QStringLiteral("&Options"));
    QCOMPARE(menus[2]->text(), QStringLiteral("&Help"));

    struct Item
    {
        QAction *action;
        const char *caption;
        QKeySequence shortcut;
        bool image;
    };
    // Each row: the action, its caption, its shortcut and whether it must carry an icon.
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
        // icon().isNull() is true when there is no image, so the negation must equal the expected
        // flag.
        QCOMPARE(!item.action->icon().isNull(), item.image);
    }
    QVERIFY(form.ShowTimeUTC1->isCheckable());
    // The designed items in their order, the additions between them and the
    // separator over Exit, which stays last.
    QStringList file;
    // ImageList11 is the File menu; unnamed separators are written as "-", while N2, a separator
    // with a name, keeps its name.
    for (const QAction *action : form.ImageList11->actions())
        file << (action->objectName().isEmpty() && action->isSeparator() ? QStringLiteral("-") : action->objectName());
    const QStringList designed{"UpdateData1", "Export1", "-", "CheckLog1", "OnAir1", "ExportCallHistory1", "N2",
                               "UpdateData2"};
    QCOMPARE(file, designed);
    QVERIFY(form.N2->isSeparator());

    // The same order for the keyboard: Alt+F, then Down through the items.
    createRoster({});
    DialogRecorder dialogs;
    // The checks above ran on a form never shown; the keyboard part needs it shown and active.
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(form.ImageList11->isVisible());
    QStringList walked;
    // Six steps cover the File menu's eight entries, since Down passes over both separators.
    for (int i = 0; i < 6; ++i) {
        if (i > 0) // the menu opens on its first item
            QTest::keyClick(form.ImageList11, Qt::Key_Down);
        QVERIFY(form.ImageList11->activeAction());
        walked << form.ImageList11->activeAction()->objectName();
    }
    QCOMPARE(walked, (QStringList{"UpdateData1", "Export1", "CheckLog1", "OnAir1", "ExportCallHistory1", "UpdateData2"}));
    // Escape closes the menu, so the form is not destroyed with it open.
    QTest::keyClick(form.ImageList11, Qt::Key_Escape);
    QTRY_VERIFY(!form.ImageList11->isVisible());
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
    // QTRY_VERIFY polls with the event loop running, so activation gets to happen after show().
    QTRY_VERIFY(form.activationCompleted());
    QCOMPARE(dialogs.shown.size(), 0);
    QCOMPARE(form.windowTitle(), expectedCaption());
    QCOMPARE(form.lblUpdate->text(), QStringLiteral("March 05 2024"));
    QCOMPARE(form.GetDataUpdate(), QStringLiteral("March 05 2024"));
    // The window is placed where the stored settings say.
    QCOMPARE(form.pos(), QPoint(form.GetFormleft(), form.GetFormTop()));

    form.FDQuery1.Open(QString::fromLatin1(Statements::kSelectAll));
    QCOMPARE(form.FDQuery1.RowsAffected(), 1);
    QCOMPARE(form.FDQuery1.FieldByName(QStringLiteral("callsign")).AsString(), QStringLiteral("K7ABC"));
    // sqlite_master lists every schema object in the database; exactly two are expected after the
    // start.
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

    // data.t changes only after the start has completed, so any later read would show "changed".
    writeFile(folder.file(QStringLiteral("data.t")), QByteArray("changed"));
    const QString shown = form.lblUpdate->text();
    const QPoint where = form.pos();
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    form.activateWindow();
    QTRY_VERIFY(form.isActiveWindow());
    // Switching to another window and back must not re-read data.t or move the form.
    QCOMPARE(form.lblUpdate->text(), shown);
    QCOMPARE(form.pos(), where);
    // The file still holds the new text, so the later activation did not write the shown date back
    // either.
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
    // Today in the system locale in the MMM dd yyyy pattern, e.g. "Mar 05 2024"; the same text
    // must be shown and written to data.t as UTF-8.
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
    // Waits until the start has put up its one error box.
    QTRY_COMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown.first().kind, ShownDialog::ErrorBox);
    QCOMPARE(dialogs.shown.first().caption, QStringLiteral("Zelmar Member Lookup"));
    QCOMPARE(dialogs.shown.first().text, QStringLiteral("file is not a database."));
    QVERIFY(!form.activationCompleted());
    // The title stays the bare display name while activation has not completed.
    QCOMPARE(form.windowTitle(), QStringLiteral("Zelmar Member Lookup"));

    // Repaired, the next activation runs the start again and completes.
    QFile::remove(folder.file(QStringLiteral("quib1.db")));
    createNumberedRoster(1);
    QTest::qWait(600);
    // FormActivate is called directly instead of activating the window; activationCompleted is
    // checked right after, with no waiting.
    form.FormActivate();
    QVERIFY(form.activationCompleted());
    QCOMPARE(form.windowTitle(), expectedCaption());
}

// A full disk or a read-only data folder still gives a working look-up
// program: the start completes, the stored date and settings keep what they
// held, and a read-only folder is named once.
void TestMainWindow::startOnUnwritableFolder_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("full disk") << false;
    QTest::newRow("read-only folder") << true;
}

void TestMainWindow::startOnUnwritableFolder()
{
    QFETCH(bool, readOnly);
    TempDataFolder folder;
    auto disk = std::make_unique<SmallFileSystem>(folder.folder(), 1024);
    // When the small file system cannot be mounted, the full-disk case is skipped, and so is the
    // read-only case for root, which file permissions do not stop.
    if (!disk->mounted()) {
#ifdef Q_OS_WIN
        // Windows keeps no write permission on folders that Qt can take away.
        QSKIP(qPrintable(disk->whyNot()));
#else
        if (!readOnly || geteuid() == 0)
            QSKIP(qPrintable(disk->whyNot()));
#endif
        // Without the mount, the read-only case falls back to taking the folder's write permission
        // away.
        disk.reset(); // a folder without write permission does for other users
    }
    createRoster({{7, QStringLiteral("K7ABC"), QStringLiteral("SEVEN"), QStringLiteral("X"), 1}});
    const QByteArray settings = "[Settings]\nTop=40\nLeft=50\nTheme=Carbon\n";
    writeFile(folder.file(QStringLiteral("data.t")), QByteArray("March 05 2024"));
    writeFile(folder.file(QStringLiteral("quib.cfg")), settings);
    // Gives the owner read, write and search rights back on every way out of the case, including a
    // failed QVERIFY.
    const auto writable = qScopeGuard([&] { QFile::setPermissions(folder.folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
    // The full disk comes from filling the mounted file system; a read-only folder from the mount
    // or from permissions.
    if (!readOnly)
        disk->fill();
    else if (disk)
        QVERIFY(disk->makeReadOnly());
    else
        QVERIFY(QFile::setPermissions(folder.folder(), QFile::ReadOwner | QFile::ExeOwner));

    DialogRecorder dialogs;
    {
        TForm1 form;
        form.show();
        QTRY_VERIFY(form.activationCompleted());
        QCOMPARE(form.windowTitle(), expectedCaption());
        QCOMPARE(form.lblUpdate->text(), QStringLiteral("March 05 2024"));
        QCOMPARE(form.GetTheme(), QStringLiteral("Carbon"));
        QCOMPARE(form.GetFormTop(), 40);
        // Only the read-only case is flagged as a read-only folder, and only there is Update Data
        // disabled.
        QCOMPARE(form.readOnlyFolder(), readOnly);
        QCOMPARE(form.UpdateData1->isEnabled(), !readOnly);
        if (readOnly) {
            QCOMPARE(dialogs.shown.size(), 1);
            QCOMPARE(dialogs.shown.first().type, int(mtWarning));
            QVERIFY2(dialogs.shown.first().text.startsWith(
                         QStringLiteral("The data folder %1 cannot be written to").arg(folder.folder())),
                     qPrintable(dialogs.shown.first().text));
        } else {
            QCOMPARE(dialogs.shown.size(), 0);
        }
        // Searching still works with nothing writable.
        form.DoSearch(QStringLiteral("K7ABC"));
        QCOMPARE(form.lblName->text(), QStringLiteral("SEVEN"));

        // Later activations say nothing more.
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        form.activateWindow();
        QTRY_VERIFY(form.isActiveWindow());
        QCOMPARE(dialogs.shown.size(), readOnly ? 1 : 0);

        // Dialogs so far are dropped, so only those from the toggle and the close are counted.
        dialogs.clear();
        // Both the ShowTime toggle and the close lead to a save; on a full disk the message is
        // expected twice.
        form.ShowTimeUTC1->trigger();
        form.close();
        // A read-only folder was announced; a full disk is news at each save.
        if (readOnly)
            QCOMPARE(dialogs.shown.size(), 0);
        else
            QCOMPARE(dialogs.texts(), QStringList(2, QStringLiteral("Unable to write to ") + folder.file(QStringLiteral("quib.cfg")) + '.'));
    }
    // Both files are checked byte for byte against what was written before the folder became
    // unwritable.
    QCOMPARE(readFile(folder.file(QStringLiteral("data.t"))), QByteArray("March 05 2024"));
    QCOMPARE(readFile(folder.file(QStringLiteral("quib.cfg"))), settings);
}

void TestMainWindow::shortcutsWinOverTheSearchBox_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("key");
    // The item caption and the key only; Ctrl is added when the key is sent.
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
    // The action is found by its caption among the form's actions; if several share it, the last
    // one wins.
    for (QAction *a : form.actions())
        if (a->text() == item)
            action = a;
    QVERIFY(action);
    // Only whether the shortcut reaches the item matters here, not what it does.
    action->disconnect();
    QSignalSpy triggered(action, &QAction::triggered);
    form.edSearch->setFocus();
    QTRY_VERIFY(form.edSearch->hasFocus());
    // Typed in lower case; the box is expected to show it in upper case.
    QTest::keyClicks(form.edSearch, QStringLiteral("k1abc"));
    // The Ctrl key goes to the focused search box, so the action must still take it.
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
    // UpdateData2 is the Exit item.
    form.UpdateData2->trigger();
    QTRY_VERIFY(!form.isVisible());
}

namespace {

// The dark pixels a text leaves when drawn in a font.
int ink(const QFont &font, const QString &text)
{
    // The image is the text's width plus 8 pixels and 40 high, filled white before drawing.
    QImage image(QFontMetrics(font).horizontalAdvance(text) + 8, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter is scoped so it ends before the pixels are counted.
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(QPoint(0, 0), image.size()), Qt::AlignCenter, text);
    }
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    return dark;
}

} // namespace

void TestMainWindow::boldCaptionsAreBold()
{
    TempDataFolder folder;
    TForm1 form;
    const QList<QLabel *> captions{form.Label1, form.Label2, form.Label3, form.Label4, form.Label5, form.lblSK};
    for (QLabel *label : captions) {
        // Visibly darker than the window's regular text: strokes that are
        // bold, not a regular face only marked or spaced as bold.
        const int bold = ink(label->font(), label->text());
        const int regular = ink(form.font(), label->text());
        // Bold must exceed regular by more than a fifth: with 500 regular pixels, 500 * 6 / 5 =
        // 600, so bold needs at least 601.
        QVERIFY2(bold > regular * 6 / 5, qPrintable(QStringLiteral("%1: %2 against %3").arg(label->text()).arg(bold).arg(regular)));
        // Whole, and clear of what stands beside it.
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
    }
    // Each caption ends before its value label starts, so they cannot overlap.
    QVERIFY(form.Label2->geometry().right() < form.lblCallsign->x());
    QVERIFY(form.Label3->geometry().right() < form.lblName->x());
    QVERIFY(form.Label4->geometry().right() < form.lblZelmar->x());
    QVERIFY(form.Label5->geometry().right() < TForm1::kClientWidth);
    QVERIFY(form.Label1->geometry().bottom() < form.edSearch->y());
    QVERIFY(form.lblSK->geometry().right() < TForm1::kClientWidth);
}

void TestMainWindow::enterClicksTheFocusedSearchButton()
{
    TempDataFolder folder;
    createRoster({{7, QStringLiteral("K7ABC"), QStringLiteral("SEVEN"), QStringLiteral("X"), 1}});
    DialogRecorder dialogs;
    TForm1 form;
    form.show();
    QTRY_VERIFY(form.activationCompleted());
    // Neither default nor auto-default, so Return is handled by the focused button itself, not
    // passed on as a dialog default.
    QVERIFY(!form.Button1->isDefault());
    QVERIFY(!form.Button1->autoDefault());
    form.edSearch->setText(QStringLiteral("K7ABC"));
    form.Button1->setFocus();
    QTRY_VERIFY(form.Button1->hasFocus());
    QTest::keyClick(form.Button1, Qt::Key_Return);
    QCOMPARE(form.lblName->text(), QStringLiteral("SEVEN"));
    form.edSearch->setText(QStringLiteral("NOBODY"));
    // Keypad Enter acts the same as Return: the no-match message proves the search ran.
    QTest::keyClick(form.Button1, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("No record found for \"NOBODY\"")});
}

void TestMainWindow::ctrlTOpensTheThemes()
{
    TempDataFolder folder;
    createNumberedRoster(1);
    TForm1 form;
    form.show();
    QTRY_VERIFY(form.activationCompleted());
    form.edSearch->setFocus();
    QTRY_VERIFY(form.edSearch->hasFocus());
    QTest::keyClick(form.edSearch, Qt::Key_T, Qt::ControlModifier);
    QTRY_VERIFY(form.mnuThemes->isVisible());
    // The Themes submenu lists 36 entries.
    QCOMPARE(form.mnuThemes->actions().size(), 36);
    // The submenu is closed first, then the Options menu that holds it.
    form.mnuThemes->close();
    form.Options1->close();
}

void TestMainWindow::altOpensTheMenus_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("menu");
    QTest::newRow("Alt+F") << int(Qt::Key_F) << 0;
    QTest::newRow("Alt+O") << int(Qt::Key_O) << 1;
    QTest::newRow("Alt+H") << int(Qt::Key_H) << 2;
}

void TestMainWindow::altOpensTheMenus()
{
    QFETCH(int, key);
    QFETCH(int, menu);
    TempDataFolder folder;
    createNumberedRoster(1);
    TForm1 form;
    form.show();
    QTRY_VERIFY(form.activationCompleted());
    form.edSearch->setFocus();
    QTRY_VERIFY(form.edSearch->hasFocus());
    QTest::keyClick(form.edSearch, Qt::Key(key), Qt::AltModifier);
    // Indexed by the menu column of the rows: File, Options, Help.
    QMenu *menus[] = {form.ImageList11, form.Options1, form.Options2};
    QTRY_VERIFY(menus[menu]->isVisible());
    QVERIFY(form.edSearch->text().isEmpty()); // no letter reached the box
    menus[menu]->close();
}

void TestMainWindow::accessKeysShowOnlyWithAlt()
{
    TempDataFolder folder;
    createNumberedRoster(1);
    TForm1 form;
    form.show();
    QTRY_VERIFY(form.activationCompleted());
    QMenuBar *bar = form.menuBar();
    // The menu bar as drawn without Alt, used as the reference below.
    const QImage plain = bar->grab().toImage();
    QVERIFY(!bar->style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, bar));
    // Pressing Alt alone turns the underline hint on and changes the drawn bar.
    QTest::keyPress(form.edSearch, Qt::Key_Alt, Qt::AltModifier);
    QVERIFY(bar->style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, bar));
    QVERIFY(bar->grab().toImage() != plain); // the access keys are underlined now
    QTest::keyRelease(form.edSearch, Qt::Key_Alt);
    QVERIFY(!bar->style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, bar));
    // Releasing Alt must bring back exactly the first image.
    QCOMPARE(bar->grab().toImage(), plain);
    // A theme that switches the application's style keeps the rule.
    form.SetTheme(QStringLiteral("Carbon"));
    // The menu bar is read again, since the theme may have changed its style.
    QVERIFY(!form.menuBar()->style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, bar));
}

// A full QApplication, which the widgets in these cases require.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
