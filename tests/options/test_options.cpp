// The main window's settings, clock, colour, themes and Readme, driven
// offscreen over a real quib.cfg in a temporary data folder.
#include "Roster.h"
#include "TestSupport.h"

#include "app/Unit1.h"
#include "platform/ThemeManager.h"
#include "platform/Error.h"
#include "storage/DataFolder.h"
#include "storage/DataUpdateFile.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QtTest>

#include <ctime>
#include <functional>

namespace {

// The 36 theme names in the order the menu must list them; silentKeyReadableUnderEveryTheme also
// walks every one of them.
const QStringList kStyleNames = {
    QStringLiteral("Amakrits"),         QStringLiteral("Amethyst Kamri"),      QStringLiteral("Aqua Graphite"),
    QStringLiteral("Aqua Light Slate"), QStringLiteral("Auric"),               QStringLiteral("Carbon"),
    QStringLiteral("Charcoal Dark Slate"), QStringLiteral("Cobalt XEMedia"),   QStringLiteral("Cyan Dusk"),
    QStringLiteral("Cyan Night"),       QStringLiteral("Emerald Light Slate"), QStringLiteral("Glossy"),
    QStringLiteral("Glow"),             QStringLiteral("Golden Graphite"),     QStringLiteral("Iceberg Classico"),
    QStringLiteral("Lavender Classico"), QStringLiteral("Light"),              QStringLiteral("Luna"),
    QStringLiteral("Obsidian"),         QStringLiteral("Onyx Blue"),           QStringLiteral("Ruby Graphite"),
    QStringLiteral("Sapphire Kamri"),   QStringLiteral("Silver"),              QStringLiteral("Sky"),
    QStringLiteral("Slate Classico"),   QStringLiteral("Smokey Quartz Kamri"), QStringLiteral("Tablet Dark"),
    QStringLiteral("Tablet Light"),     QStringLiteral("Turquoise Gray"),      QStringLiteral("Windows"),
    QStringLiteral("Windows10"),        QStringLiteral("Windows10 Blue"),      QStringLiteral("Windows10 Dark"),
    QStringLiteral("Windows10 Green"),  QStringLiteral("Windows10 Purple"),    QStringLiteral("Windows10 SlateGray"),
};

QString cfgPath()
{
    // The tests write this file before building a form and read it back after closing one, all
    // inside the temporary data folder.
    return DataFolder::file(QStringLiteral("quib.cfg"));
}

QStringList checkedThemes(const TForm1 &form)
{
    // Collects the checked theme items in menu order. The group is exclusive, so the tests expect
    // exactly one.
    QStringList names;
    for (QAction *item : form.mnuThemes->actions()) {
        if (item->isChecked())
            names << item->text();
    }
    return names;
}

QAction *themeItem(const TForm1 &form, const QString &name)
{
    // An exact, case-sensitive text match that returns null when no item matches. Callers trigger
    // the result at once, so they pass only names from kStyleNames.
    for (QAction *item : form.mnuThemes->actions()) {
        if (item->text() == name)
            return item;
    }
    return nullptr;
}

// Answers the next modal dialog of the given class from inside its event loop.
template <typename Dialog>
void whenShown(const std::function<void(Dialog *)> &act)
{
    // Queued with zero delay so it runs inside the modal loop of the dialog that the caller's next
    // trigger opens. It must be set up before that trigger, which does not return until the dialog
    // closes, and act must close the dialog.
    QTimer::singleShot(0, [act] {
        // Waits until the dialog really is the active modal widget before handing it to act.
        QTRY_VERIFY(qobject_cast<Dialog *>(QApplication::activeModalWidget()));
        act(qobject_cast<Dialog *>(QApplication::activeModalWidget()));
    });
}

void setZone(const char *tz)
{
    qputenv("TZ", tz);
    // tzset makes the C library reread TZ, so local-time conversions in this process use the new
    // zone.
    tzset();
}

// A settings file as a person would leave it.
void writeSettings(const QByteArray &lines)
{
    // Prepends the section header and keeps the caller's LF line ends, which later tests expect to
    // survive a save.
    writeFile(cfgPath(), "[Settings]\n" + lines);
}

} // namespace

class TestOptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void themeMenu();
    void clickRestylesEveryWindow();
    void setThemeUnknownName();
    void styleOnClickStripsAccessMarkers();
    void unknownSavedThemeFallsBack();
    void readSetting_data();
    void readSetting();
    void restartKeepsSettings();
    void closeGoesAheadWhenUnwritable();
    void clock_data();
    void clock();
    void timerTicksIntoPanels();
    void utcToggleSavesAtOnce();
    void backColor();
    void silentKeyReadableUnderEveryTheme();
    void readmeOpensPdfOfWorkingFolder();
    void savedPositionOffEveryScreen();

private:
    // TZ as it was at start. A null value means it was unset, which cleanupTestCase restores by
    // unsetting it.
    QByteArray m_tz;
};

void TestOptions::initTestCase()
{
    QApplication::setApplicationDisplayName(QStringLiteral("Zelmar Member Lookup"));
    m_tz = qgetenv("TZ");
}

void TestOptions::init()
{
    // Every test starts in the platform's own look.
    ThemeManager::SetStyle(QStringLiteral("Windows"));
}

void TestOptions::cleanupTestCase()
{
    // Restores TZ to its value at start, or unsets it if there was none.
    if (m_tz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", m_tz);
    tzset();
}

void TestOptions::themeMenu()
{
    TempDataFolder folder;
    TForm1 form;
    const QList<QAction *> items = form.mnuThemes->actions();
    // 36 checkable items, all in one exclusive group, in kStyleNames order.
    QCOMPARE(items.size(), 36);
    QActionGroup *group = items.first()->actionGroup();
    QVERIFY(group && group->isExclusive());
    for (int i = 0; i < items.size(); ++i) {
        QCOMPARE(items.at(i)->text(), kStyleNames.at(i));
        QVERIFY(items.at(i)->isCheckable());
        QCOMPARE(items.at(i)->actionGroup(), group);
    }
    // No settings file: the platform's own look.
    QCOMPARE(form.GetTheme(), QStringLiteral("Windows"));
    QCOMPARE(checkedThemes(form), QStringList{QStringLiteral("Windows")});
    QCOMPARE(ThemeManager::ActiveStyle(), QStringLiteral("Windows"));
}

void TestOptions::clickRestylesEveryWindow()
{
    TempDataFolder folder;
    createRoster({});
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QDialog other; // any other window of the program
    other.show();

    themeItem(form, QStringLiteral("Carbon"))->trigger();
    const QPalette carbon = ThemeManager::StylePalette(QStringLiteral("Carbon"));
    QCOMPARE(form.GetTheme(), QStringLiteral("Carbon"));
    QCOMPARE(checkedThemes(form), QStringList{QStringLiteral("Carbon")});
    // A theme such as Carbon switches the application style to Fusion.
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    // The palette reaches the main window, an unrelated dialog and a child edit field alike.
    QCOMPARE(form.palette().color(QPalette::Window), carbon.color(QPalette::Window));
    QCOMPARE(other.palette().color(QPalette::Window), carbon.color(QPalette::Window));
    QCOMPARE(form.edSearch->palette().color(QPalette::Base), carbon.color(QPalette::Base));
    // The theme is written at close, not when chosen.
    QVERIFY(!readTextFile(cfgPath()).contains("Theme"));

    themeItem(form, QStringLiteral("Windows10 Dark"))->trigger();
    QCOMPARE(checkedThemes(form), QStringList{QStringLiteral("Windows10 Dark")});
    QCOMPARE(other.palette().color(QPalette::Window),
             ThemeManager::StylePalette(QStringLiteral("Windows10 Dark")).color(QPalette::Window));

    themeItem(form, QStringLiteral("Windows"))->trigger();
    QCOMPARE(other.palette().color(QPalette::Window),
             ThemeManager::StylePalette(QStringLiteral("Windows")).color(QPalette::Window));
    QCOMPARE(checkedThemes(form), QStringList{QStringLiteral("Windows")});
    form.close();
    // The file was the user's, with LF line ends: the program keeps them.
    QVERIFY(readTextFile(cfgPath()).contains("Theme=Windows\n"));
}

void TestOptions::setThemeUnknownName()
{
    TempDataFolder folder;
    TForm1 form;
    // The name is matched without regard to case, and the menu shows the item's own spelling,
    // "Sky".
    form.SetTheme(QStringLiteral("sky")); // names compare without regard to case
    QCOMPARE(checkedThemes(form), QStringList{QStringLiteral("Sky")});
    QCOMPARE(ThemeManager::ActiveStyle(), QStringLiteral("Sky"));
    try {
        form.SetTheme(QStringLiteral("Paisley"));
        QFAIL("no error");
    } catch (const ZelmarError &e) {
        QCOMPARE(e.message(), QStringLiteral("Style 'Paisley' not found"));
    }
    // After the failed call, GetTheme reports the requested name while the check mark and active
    // style stay on Sky.
    QCOMPARE(form.GetTheme(), QStringLiteral("Paisley"));
    QCOMPARE(checkedThemes(form), QStringList{QStringLiteral("Sky")});
    QCOMPARE(ThemeManager::ActiveStyle(), QStringLiteral("Sky"));
}

void TestOptions::styleOnClickStripsAccessMarkers()
{
    TempDataFolder folder;
    TForm1 form;
    QAction marked(QStringLiteral("&Windows10 &Purple"));
    // The '&' access markers are removed before matching, so "&Windows10 &Purple" selects
    // "Windows10 Purple".
    form.StyleOnClick(&marked);
    QCOMPARE(form.GetTheme(), QStringLiteral("Windows10 Purple"));
    QCOMPARE(checkedThemes(form), QStringList{QStringLiteral("Windows10 Purple")});
}

void TestOptions::unknownSavedThemeFallsBack()
{
    TempDataFolder folder;
    createRoster({});
    writeSettings("Theme=Bubblegum\nUTC=1\n");
    DialogRecorder dialogs;
    TForm1 form;
    // An unknown saved theme falls back to Windows without any message box.
    QCOMPARE(form.GetTheme(), QStringLiteral("Windows"));
    QCOMPARE(checkedThemes(form), QStringList{QStringLiteral("Windows")});
    QVERIFY(form.GetUTC()); // the reads after the theme still happen
    QVERIFY(form.ShowTimeUTC1->isChecked());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(form.activationCompleted());
    QCOMPARE(dialogs.texts(), QStringList());
    form.close();
    // The user's own lines keep their LF; the changed one may end in CR LF.
    QVERIFY(QString::fromLatin1(readFile(cfgPath())).contains(QRegularExpression(QStringLiteral("\nTheme=Windows\r?\n"))));
}

void TestOptions::readSetting_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("color");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<bool>("utc");
    const int btnFace = TForm1::clBtnFace;
    QTest::newRow("no file") << QByteArray() << 0 << 0 << btnFace << "Windows" << false;
    // Color=16777215 is 0xFFFFFF.
    QTest::newRow("saved") << QByteArray("[Settings]\nLeft=300\nTop=120\nColor=16777215\nTheme=Glow\nUTC=1\n")
                           << 120 << 300 << 0xFFFFFF << "Glow" << true;
    // Section and key names match in any case. "$20" and "0x20" both read as hex 32. UTC=2 counts
    // as on, and the theme keeps the file's spelling "glow".
    QTest::newRow("other case") << QByteArray("[SETTINGS]\ntop=$20\nLEFT=0x20\ntheme=glow\nutc=2\n") << 32 << 32
                                << btnFace << "glow" << true;
    // Values that are not numbers leave the defaults: position 0, clBtnFace, and UTC off.
    QTest::newRow("bad text") << QByteArray("[Settings]\nTop=high\nColor=red\nUTC=yes\n") << 0 << 0 << btnFace
                              << "Windows" << false;
}

void TestOptions::readSetting()
{
    QFETCH(QByteArray, file);
    QFETCH(int, top);
    QFETCH(int, left);
    QFETCH(int, color);
    QFETCH(QString, theme);
    QFETCH(bool, utc);
    TempDataFolder folder;
    if (!file.isNull())
        writeFile(cfgPath(), file);
    TForm1 form;
    QCOMPARE(form.GetFormTop(), top);
    QCOMPARE(form.GetFormleft(), left);
    QCOMPARE(form.GetColor(), color);
    QCOMPARE(form.GetTheme(), theme);
    // Compared in lower case because GetTheme may keep the file's spelling while the active style
    // has the menu's.
    QCOMPARE(ThemeManager::ActiveStyle().toLower(), theme.toLower());
    QCOMPARE(form.GetUTC(), utc);
    QCOMPARE(form.ShowTimeUTC1->isChecked(), utc);
    // The clock is in the saved zone before the window first shows.
    QVERIFY(form.StatusPanels[1]->text().endsWith(utc ? QLatin1String(" UTC") : QLatin1String(" LCL")));
    if (file.isNull())
        QVERIFY(!QFile::exists(cfgPath())); // reading writes nothing
}

void TestOptions::restartKeepsSettings()
{
    TempDataFolder folder;
    createRoster({});
    {
        // First run, closed without a colour choice.
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY(form.activationCompleted());
        form.move(40, 60);
        form.close();
        // Close writes Left, Top, Color and Theme in that order and writes no UTC line. The second
        // run shows that this Color value reads back as clBtnFace.
        QCOMPARE(readTextFile(cfgPath()),
                 QByteArray("[Settings]\nLeft=40\nTop=60\nColor=-16777201\nTheme=Windows\n"));
    }
    {
        TForm1 form;
        QCOMPARE(form.GetColor(), TForm1::clBtnFace);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY(form.activationCompleted());
        QCOMPARE(form.pos(), QPoint(40, 60));
        form.SetColor(0x336699); // blue 0x33, green 0x66, red 0x99
        form.SetTheme(QStringLiteral("Luna"));
        form.move(70, 90);
        form.close();
        // 0x336699 written in decimal is 3368601.
        QCOMPARE(readTextFile(cfgPath()),
                 QByteArray("[Settings]\nLeft=70\nTop=90\nColor=3368601\nTheme=Luna\n"));
    }
    TForm1 form;
    QCOMPARE(form.GetFormTop(), 90);
    QCOMPARE(form.GetFormleft(), 70);
    QCOMPARE(form.GetColor(), 0x336699);
    // The stored integer holds red in its low byte, so 0x336699 gives red 0x99, green 0x66 and
    // blue 0x33.
    QCOMPARE(form.windowColor(), QColor(0x99, 0x66, 0x33));
    QCOMPARE(form.GetTheme(), QStringLiteral("Luna"));
    QCOMPARE(checkedThemes(form), QStringList{QStringLiteral("Luna")});
}

void TestOptions::closeGoesAheadWhenUnwritable()
{
    TempDataFolder folder;
    createRoster({});
    // Makes writing the settings fail.
    QDir().mkpath(cfgPath()); // a folder where the file should be
    DialogRecorder dialogs;
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(form.activationCompleted());
    // The write failure is reported once in an error box, with the native path and a final period,
    // but does not stop the close.
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown.at(0).kind, ShownDialog::ErrorBox);
    QCOMPARE(dialogs.shown.at(0).text, QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(cfgPath()) + '.');
}

void TestOptions::clock_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<QString>("localDate");
    QTest::addColumn<QString>("localTime");
    QTest::addColumn<QString>("utcDate");
    QTest::addColumn<QString>("utcTime");
    // Just after local midnight east of Greenwich: UTC is still on the day before.
    QTest::newRow("Tokyo after midnight") << QByteArray("Asia/Tokyo")
                                          << QDateTime(QDate(2024, 3, 1), QTime(15, 5, 9), Qt::UTC)
                                          << "Mar 02 2024" << "00:05:09 LCL" << "Mar 01 2024" << "15:05:09 UTC";
    // Los Angeles in winter is UTC-8, so 23:59:59 UTC shows as 15:59:59 local on the same day.
    QTest::newRow("west of Greenwich") << QByteArray("America/Los_Angeles")
                                       << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59), Qt::UTC)
                                       << "Dec 31 2023" << "15:59:59 LCL" << "Dec 31 2023" << "23:59:59 UTC";
    // The hour repeated when daylight saving ends: both passes show true UTC.
    QTest::newRow("repeated hour, first pass") << QByteArray("America/New_York")
                                               << QDateTime(QDate(2024, 11, 3), QTime(5, 30, 0), Qt::UTC)
                                               << "Nov 03 2024" << "01:30:00 LCL" << "Nov 03 2024" << "05:30:00 UTC";
    // 05:30 UTC is 01:30 EDT and 06:30 UTC is 01:30 EST. The local text is the same for both, and
    // only the UTC text tells them apart.
    QTest::newRow("repeated hour, second pass") << QByteArray("America/New_York")
                                                << QDateTime(QDate(2024, 11, 3), QTime(6, 30, 0), Qt::UTC)
                                                << "Nov 03 2024" << "01:30:00 LCL" << "Nov 03 2024" << "06:30:00 UTC";
    QTest::newRow("UTC zone") << QByteArray("UTC") << QDateTime(QDate(2024, 7, 4), QTime(12, 0, 1), Qt::UTC)
                              << "Jul 04 2024" << "12:00:01 LCL" << "Jul 04 2024" << "12:00:01 UTC";
}

void TestOptions::clock()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, instant);
    QFETCH(QString, localDate);
    QFETCH(QString, localTime);
    QFETCH(QString, utcDate);
    QFETCH(QString, utcTime);
#ifdef Q_OS_WIN
    QSKIP("Windows takes the local zone and the time format from its own settings, not from TZ");
#endif
    setZone(zone.constData());
    const qint64 ms = instant.toMSecsSinceEpoch();
    // ClockTexts is static and depends only on the instant, the UTC flag and the zone, so it is
    // checked without a form.
    QCOMPARE(TForm1::ClockTexts(ms, false), (QStringList{localDate, localTime}));
    QCOMPARE(TForm1::ClockTexts(ms, true), (QStringList{utcDate, utcTime}));
}

void TestOptions::timerTicksIntoPanels()
{
    TempDataFolder folder;
    setZone("Asia/Kolkata"); // a half-hour offset: local and UTC minutes differ
    TForm1 form;
    QCOMPARE(form.Timer1->interval(), 1000);
    QVERIFY(form.Timer1->isActive());
    // The clock shows from the start, before the window does: never the
    // design's placeholders.
    QVERIFY(!form.isVisible());
    QVERIFY(form.StatusPanels[1]->text().endsWith(QLatin1String(" LCL")));
    // FormatShortDate is the same formatting the panel is expected to use.
    QCOMPARE(form.StatusPanels[0]->text(), FormatShortDate(QDate::currentDate()));
    // The minutes, wherever the hour (one digit or two) leaves them.
    form.Timer1Timer(); // a tick next to the reading below
    const QDateTime now = QDateTime::currentDateTime();
    QCOMPARE(form.StatusPanels[0]->text(), FormatShortDate(now.date()));
    // The text between the first and second ':' is the minutes, whether the hour has one digit or
    // two; "9:05:09 LCL" gives "05".
    QCOMPARE(form.StatusPanels[1]->text().section(QLatin1Char(':'), 1, 1), now.toString(QStringLiteral("mm")));
    // Creates the data folder so the save that the switch triggers has a folder to write into.
    QDir().mkpath(DataFolder::path()); // the switch is saved at once
    form.ShowTimeUTC1->trigger();
    QVERIFY(form.GetUTC());
    form.Timer1Timer();
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    QVERIFY(form.StatusPanels[1]->text().endsWith(QLatin1String(" UTC")));
    QCOMPARE(form.StatusPanels[0]->text(), FormatShortDate(utc.date()));
    QCOMPARE(form.StatusPanels[1]->text().section(QLatin1Char(':'), 1, 1), utc.toString(QStringLiteral("mm")));
    // Leaves the process in UTC; cleanupTestCase restores the original zone at the end.
    setZone("UTC");
}

void TestOptions::utcToggleSavesAtOnce()
{
    TempDataFolder folder;
    createRoster({});
    TForm1 form;
    form.ShowTimeUTC1->trigger();
    QVERIFY(form.ShowTimeUTC1->isChecked());
    QVERIFY(form.GetUTC());
    // The toggle writes only the UTC key, unlike close, which writes the other four.
    QCOMPARE(readTextFile(cfgPath()), QByteArray("[Settings]\nUTC=1\n"));
    form.Timer1Timer();
    QVERIFY(form.StatusPanels[1]->text().endsWith(QLatin1String(" UTC")));
    form.ShowTimeUTC1->trigger();
    QVERIFY(!form.GetUTC());
    QCOMPARE(readTextFile(cfgPath()), QByteArray("[Settings]\nUTC=0\n"));

    // Unwritable: reported, while the flag and the check mark have changed.
    QFile::remove(cfgPath());
    // A folder where the file should be makes the next save fail.
    QDir().mkpath(cfgPath());
    DialogRecorder dialogs;
    form.ShowTimeUTC1->trigger();
    // The flag flips even though the save failed, and the failure is reported once.
    QVERIFY(form.GetUTC());
    QCOMPARE(dialogs.shown.size(), 1);
    QVERIFY(dialogs.shown.at(0).text.startsWith(QLatin1String("Unable to write to ")));
}

void TestOptions::backColor()
{
    TempDataFolder folder;
    createRoster({});
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The theme's window colour, which the window follows while no colour has been chosen.
    const QColor themeWindow = QApplication::palette().color(QPalette::Window);
    QCOMPARE(form.windowColor(), themeWindow);

    // Cancel changes nothing; the dialog opens on the present colour.
    QColor preset;
    whenShown<QColorDialog>([&preset](QColorDialog *dialog) {
        preset = dialog->currentColor();
        dialog->setCurrentColor(Qt::yellow);
        dialog->reject();
    });
    form.BackgroundColor1->trigger();
    QCOMPARE(preset, themeWindow);
    QCOMPARE(form.GetColor(), TForm1::clBtnFace);

    // OK on the colour offered is no choice: the window keeps following the
    // theme, also into a dark one.
    whenShown<QColorDialog>([](QColorDialog *dialog) { dialog->accept(); });
    form.BackgroundColor1->trigger();
    QCOMPARE(form.GetColor(), TForm1::clBtnFace);
    form.SetTheme(QStringLiteral("Windows10 Dark"));
    QCOMPARE(form.windowColor(), ThemeManager::StylePalette(QStringLiteral("Windows10 Dark")).color(QPalette::Window));
    form.SetTheme(QStringLiteral("Windows"));
    QCOMPARE(form.windowColor(), themeWindow);

    whenShown<QColorDialog>([](QColorDialog *dialog) {
        dialog->setCurrentColor(QColor(10, 20, 30));
        dialog->accept();
    });
    form.BackgroundColor1->trigger();
    // The integer is red + 256×green + 65536×blue: 10 + 5120 + 1966080 = 1971210.
    QCOMPARE(form.GetColor(), 10 + 256 * 20 + 65536 * 30);
    QCOMPARE(form.windowColor(), QColor(10, 20, 30));
    // Dark colour under a light look: the window's text turns light.
    QVERIFY(ThemeManager::ContrastRatio(form.palette().color(QPalette::WindowText), QColor(10, 20, 30)) >= 4.5);
    QVERIFY(ThemeManager::ContrastRatio(form.Label1->palette().color(QPalette::WindowText), QColor(10, 20, 30)) >= 4.5);
    QVERIFY(ThemeManager::ContrastRatio(form.menuBar()->palette().color(QPalette::ButtonText), QColor(10, 20, 30)) >= 4.5);

    // The colour survives a theme change; everything else follows the theme.
    whenShown<QColorDialog>([&preset](QColorDialog *dialog) {
        preset = dialog->currentColor();
        dialog->setCurrentColor(QColor(250, 240, 200));
        dialog->accept();
    });
    form.BackgroundColor1->trigger();
    // The dialog opens on the last chosen colour.
    QCOMPARE(preset, QColor(10, 20, 30));
    form.SetTheme(QStringLiteral("Obsidian"));
    const QPalette obsidian = ThemeManager::StylePalette(QStringLiteral("Obsidian"));
    // The chosen colour outlives the theme change, while buttons and edit fields take Obsidian's
    // palette.
    QCOMPARE(form.windowColor(), QColor(250, 240, 200));
    QCOMPARE(form.Button1->palette().color(QPalette::Button), obsidian.color(QPalette::Button));
    QCOMPARE(form.edSearch->palette().color(QPalette::Base), obsidian.color(QPalette::Base));
    QVERIFY(ThemeManager::ContrastRatio(form.Label1->palette().color(QPalette::WindowText), QColor(250, 240, 200)) >= 4.5);
    // Another window given the main window's colour keeps following the theme otherwise.
    QWidget about;
    form.ApplyWindowColor(&about);
    QCOMPARE(about.palette().color(QPalette::Window), QColor(250, 240, 200));
    form.SetTheme(QStringLiteral("Sky"));
    QCOMPARE(about.palette().color(QPalette::Button),
             ThemeManager::StylePalette(QStringLiteral("Sky")).color(QPalette::Button));
    // Applied again after the theme change, the window colour keeps its text readable.
    form.ApplyWindowColor(&about);
    QVERIFY(ThemeManager::ContrastRatio(about.palette().color(QPalette::WindowText), QColor(250, 240, 200)) >= 4.5);
    // What the window shows is the chosen colour.
    const QImage shot = form.grab().toImage();
    // A point inside the central widget must actually be drawn in the chosen colour.
    QCOMPARE(QColor(shot.pixel(form.centralWidget()->mapTo(&form, QPoint(530, 150)))), QColor(250, 240, 200));
}

void TestOptions::silentKeyReadableUnderEveryTheme()
{
    TempDataFolder folder;
    TForm1 form;
    form.lblSK->show();
    for (const QString &name : kStyleNames) {
        form.SetTheme(name);
        // The theme's own button face, light or dark, and a red that reads on it.
        const QColor face = ThemeManager::StylePalette(name).color(QPalette::Button);
        const QImage shot = form.lblSK->grab().toImage();
        // The label's background is the theme's own button face.
        QCOMPARE(QColor(shot.pixel(1, 1)), face);
        const QColor text = form.lblSK->palette().color(QPalette::WindowText);
        QCOMPARE(text, ThemeManager::SilentKeyRed(face));
        QVERIFY2(ThemeManager::ContrastRatio(text, face) >= 3.0, qPrintable(name));
        // Red must exceed both green and blue by more than 80. When plain red already reaches a
        // 3.0 contrast, it is used unchanged.
        QVERIFY2(text.red() - qMax(text.green(), text.blue()) > 80, qPrintable(name)); // still red
        if (ThemeManager::ContrastRatio(QColor(Qt::red), face) >= 3.0)
            QCOMPARE(text, QColor(Qt::red));
        int red = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor pixel(shot.pixel(x, y));
                // Counts clearly red pixels; for example, (200, 40, 40) counts, since 200 − 40 =
                // 160 > 80.
                red += pixel.red() - qMax(pixel.green(), pixel.blue()) > 80;
            }
        // More than 20 such pixels show that the text is drawn in that red.
        QVERIFY2(red > 20, qPrintable(name));
    }
}

void TestOptions::readmeOpensPdfOfWorkingFolder()
{
    // No guide in the working folder and none beside this program: nothing is
    // handed to the desktop, and the message says which file is missing.
    if (QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/quib.pdf")))
        QSKIP("the build put the guide beside this test program, as Windows builds do");
    TempDataFolder folder;
    QTemporaryDir work;
    const QString before = QDir::currentPath();
    // An empty working folder, so no guide is found there.
    QDir::setCurrent(work.path());
    DialogRecorder dialogs;
    TForm1 form;
    form.Readme1->trigger();
    // Restored before the checks, because a failing QCOMPARE returns at once and would otherwise
    // leave the working folder changed.
    QDir::setCurrent(before);
    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("The user guide %1 cannot be found.")
                                              .arg(QDir(work.path()).absoluteFilePath(QStringLiteral("quib.pdf")))});
    // The message box is owned by the main window.
    QCOMPARE(dialogs.shown.first().owner, &form);
}

void TestOptions::savedPositionOffEveryScreen()
{
    TempDataFolder folder;
    createRoster({});
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        writeSettings("Left=-100\nTop=50\n");
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY(form.activationCompleted());
        // Left=-100 places the window partly off screen, so it moves only as far as the screen's
        // left edge and keeps Top 50.
        QCOMPARE(form.pos(), QPoint(screen.left(), 50)); // partly off: the least move onto the screen
    }
    // Written after the first form is destroyed at the end of its block.
    writeSettings("Left=20000\nTop=-9000\n");
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(form.activationCompleted());
    // A position far beyond every screen places the frame against the screen's top and right
    // edges.
    QCOMPARE(form.frameGeometry().top(), screen.top());
    QCOMPARE(form.frameGeometry().right(), screen.right());
}

// Widgets are built and shown, so a full QApplication is needed.
QTEST_MAIN(TestOptions)
#include "test_options.moc"
