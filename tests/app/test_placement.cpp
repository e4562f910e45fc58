// Where windows open: every window and dialog centred as designed with the
// size it really shows at, then moved the least distance that puts it wholly
// on the screen holding most of its owner; the main window's saved position.
#include "Roster.h"
#include "TestSupport.h"

#include "about/About.h"
#include "app/Unit1.h"
#include "export/Unit2.h"
#include "shared/Placement.h"
#include "update/FileDownload.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// The primary screen's available geometry is the only screen area this file's checks use, both for
// the containment checks and for the clamp in expectedOrigin.
QRect screenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The designed place: centred over the owner's frame, then the least move
// onto the screen.
QPoint expectedOrigin(const QRect &ownerFrame, const QSize &frame)
{
    const QRect area = screenArea();
    // Integer halving of the size difference centres the frame over the owner. For example, an
    // owner at 0,0 sized 800x600 and a 400x300 frame give 200,150. A frame wider than its owner
    // makes the difference negative, so the frame starts left of the owner's edge.
    const QPoint centred(ownerFrame.left() + (ownerFrame.width() - frame.width()) / 2,
                         ownerFrame.top() + (ownerFrame.height() - frame.height()) / 2);
    // QRect::right() is left + width - 1, hence the + 1. With an area of 0,0 1280x800, a 400 wide
    // frame centred at x 2000 is bounded to 1279 - 400 + 1 = 880, which leaves it flush with the
    // right edge.
    return {qBound(area.left(), centred.x(), area.right() - frame.width() + 1),
            qBound(area.top(), centred.y(), area.bottom() - frame.height() + 1)};
}

// Wine's loader can hang in libstdc++'s unload when the process ends after
// the download window's worker ran; the test itself passes before that.
bool underWine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // The check looks for an export that only Wine's ntdll provides. ntdll is loaded in every
    // Windows process, so GetModuleHandleW needs no load and leaves nothing to free.
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    // Builds for other platforms never skip the download rows.
    return false;
#endif
}

} // namespace

// Qt Test runs each private slot in turn. A slot with a _data partner runs once per row that
// partner adds, and reads that row's columns through QFETCH.
class TestPlacement : public QObject
{
    Q_OBJECT

private slots:
    void rules_data();
    void rules();
    void margins_data();
    void margins();
    void savedPosition_data();
    void savedPosition();
    void shownGeometry_data();
    void shownGeometry();
};

void TestPlacement::rules_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QPoint>("kept");   // main window's saved position
    QTest::addColumn<QPoint>("fitted"); // a dialog, on the screen holding most of it
    // The rows use made-up screens, not the real ones. The first is 1280x800 at the origin. The
    // second is 1920x1080 to its right with its top 200 above, so it spans x 1280 to 3199 and y
    // -200 to 879.
    const QList<QRect> one{QRect(0, 0, 1280, 800)};
    const QList<QRect> two{QRect(0, 0, 1280, 800), QRect(1280, -200, 1920, 1080)};
    QTest::newRow("inside") << QRect(100, 100, 543, 280) << one << QPoint(100, 100) << QPoint(100, 100);
    QTest::newRow("partly off left") << QRect(-51, 100, 647, 150) << one << QPoint(0, 100) << QPoint(0, 100);
    // This frame is 543 wide and ends past 1280, so both rules move it left to 1280 - 543 = 737
    // and keep its y.
    QTest::newRow("partly off right") << QRect(1000, 100, 543, 280) << one << QPoint(737, 100) << QPoint(737, 100);
    QTest::newRow("title bar above") << QRect(100, -19, 543, 280) << one << QPoint(100, 0) << QPoint(100, 0);
    // This frame lies wholly outside the single screen. The row expects the nearest spot on it: x
    // 737 and y 800 - 280 = 520.
    QTest::newRow("undocked monitor") << QRect(1500, 900, 543, 280) << one << QPoint(737, 520) << QPoint(737, 520);
    QTest::newRow("far left") << QRect(-3000, 300, 543, 280) << one << QPoint(0, 300) << QPoint(0, 300);
    // At 1400x900 the frame is larger than 1280x800 on both axes, and the row expects its top-left
    // corner at the screen's own, 0,0.
    QTest::newRow("larger than the screen") << QRect(-10, -10, 1400, 900) << one << QPoint(0, 0) << QPoint(0, 0);
    QTest::newRow("wholly on the second") << QRect(1300, -150, 543, 280) << two << QPoint(1300, -150)
                                          << QPoint(1300, -150);
    // This frame starts on the first screen and runs 263 pixels onto the second, so as placed it
    // fits neither. Both rules expect it pulled back onto the first screen at x 737.
    QTest::newRow("across both, fits neither") << QRect(1000, 300, 543, 280) << two << QPoint(737, 300)
                                               << QPoint(737, 300);
    // The frame lies past the second screen's right edge at 3200, so the expected x is 3200 - 543
    // = 2657.
    QTest::newRow("right of the second") << QRect(4000, 500, 543, 280) << two << QPoint(2657, 500)
                                         << QPoint(2657, 500);
    // The frame lies above the second screen's top of -200, so y becomes -200 and x stays at 1500.
    QTest::newRow("above the second") << QRect(1500, -900, 543, 280) << two << QPoint(1500, -200)
                                      << QPoint(1500, -200);
}

void TestPlacement::rules()
{
    QFETCH(QRect, frame);
    QFETCH(QList<QRect>, screens);
    QFETCH(QPoint, kept);
    QFETCH(QPoint, fitted);
    // KeepOnSomeScreen gets the whole screen list, while FitInside gets only the area that
    // OwnerScreenArea picks for the frame. Every row expects the two to agree.
    QCOMPARE(KeepOnSomeScreen(frame, screens), kept);
    QCOMPARE(FitInside(frame, OwnerScreenArea(frame, screens)), fitted);
}

void TestPlacement::margins_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("inner");
    QTest::addColumn<QMargins>("margins");
    // This frame is 1 pixel wider on each side and 20 pixels taller at the top than the inner
    // rectangle, giving margins of 1, 20, 1, 1.
    QTest::newRow("framed") << QRect(0, 0, 545, 280) << QRect(1, 20, 543, 259) << QMargins(1, 20, 1, 1);
    QTest::newRow("not framed yet") << QRect(0, 50, 645, 158) << QRect(0, 50, 645, 158) << QMargins();
    // What Qt reports just after the window manager has put the window into
    // a frame window it has not sized yet: margins of 0, 0, -644, -157.
    QTest::newRow("frame not sized yet") << QRect(0, 50, 1, 1) << QRect(0, 50, 645, 158) << QMargins();
    // Here the frame is 1 wide while the inner rectangle reaches x 645, so the raw right margin
    // would be -645. The row expects empty margins, as the row above does.
    QTest::newRow("frame narrower") << QRect(0, 30, 1, 179) << QRect(1, 50, 645, 158) << QMargins();
}

void TestPlacement::margins()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, inner);
    QFETCH(QMargins, margins);
    QCOMPARE(MarginsBetween(frame, inner), margins);
}

void TestPlacement::savedPosition_data()
{
    QTest::addColumn<QPoint>("saved");
    QTest::addColumn<QString>("where"); // kept, or the corner it moves into
    QTest::newRow("fits") << QPoint(40, 30) << "kept";
    QTest::newRow("partly off left") << QPoint(-100, 50) << "left";
    // The row expects the frame pushed into the area's bottom-right corner, so both axes move.
    QTest::newRow("off every screen") << QPoint(1500, 900) << "bottom right";
    // With x far to the right and y far above, only the top-right corner can hold the frame, and
    // the check compares corner to corner.
    QTest::newRow("far up and right") << QPoint(20000, -9000) << "top right";
}

void TestPlacement::savedPosition()
{
    QFETCH(QPoint, saved);
    QFETCH(QString, where);
    // The data folder, its roster and the config holding the saved Left and Top are all in place
    // before TForm1 is built.
    TempDataFolder folder;
    createRoster({});
    writeFile(folder.file(QStringLiteral("quib.cfg")),
              QStringLiteral("[Settings]\nLeft=%1\nTop=%2\n").arg(saved.x()).arg(saved.y()).toLatin1());
    TForm1 form;
    form.show();
    // The test waits for exposure and then for the form's own activation work, so frameGeometry is
    // read after the form has placed itself.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(form.activationCompleted());
    const QRect frame = form.frameGeometry();
    const QRect area = screenArea();
    // Containment is checked for every row first, printing the frame on failure. The exact spot
    // for the row's where value is checked after it.
    QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                                  .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
    if (where == QLatin1String("kept"))
        QCOMPARE(frame.topLeft(), saved);
    else if (where == QLatin1String("left"))
        QCOMPARE(frame.topLeft(), QPoint(area.left(), saved.y()));
    else if (where == QLatin1String("bottom right"))
        QCOMPARE(frame.bottomRight(), area.bottomRight());
    else
        QCOMPARE(frame.topRight(), area.topRight());
    // A modal message now opens on the screen too.
    {
        WindowWatcher watcher;
        // The watcher was created before the call, so it must have seen exactly this one window,
        // with its frame inside the same area as the form's.
        ShowCenteredMessage(&form, QStringLiteral("Data import is complete"), mtInformation, mbOKOnly);
        QCOMPARE(watcher.seen.size(), 1);
        QVERIFY(area.contains(watcher.seen.first().frame));
    }
}

void TestPlacement::shownGeometry_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("owner");
    // Seven kinds times three owner places give 21 rows, named in the form "about, owner at
    // origin".
    const char *kinds[] = {"no-match message", "download and its error", "about", "colour", "save", "viewer",
                           "log check"};
    const char *owners[] = {"origin", "far right", "off every screen"};
    for (const char *kind : kinds)
        for (const char *owner : owners)
            QTest::addRow("%s, owner at %s", kind, owner) << QString::fromLatin1(kind) << QString::fromLatin1(owner);
}

void TestPlacement::shownGeometry()
{
    QFETCH(QString, kind);
    QFETCH(QString, owner);
    // The skip is checked before any window exists, so a skipped row leaves nothing to tear down.
    if (kind == QLatin1String("download and its error") && underWine())
        QSKIP("under Wine the process then hangs on its way out, in the loader; Windows and Linux run it");
    TempDataFolder folder;
    createNumberedRoster(1);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(form.activationCompleted());
    const QRect area = screenArea();
    const QSize ownerSize = form.frameGeometry().size();
    // There are three owner spots: the area's top-left; flush with the right edge, 100 below the
    // top; or beyond both the right and bottom edges, where any window centred on the owner has to
    // be pulled back.
    if (owner == QLatin1String("origin"))
        form.move(area.topLeft());
    else if (owner == QLatin1String("far right"))
        form.move(area.right() - ownerSize.width() + 1, area.top() + 100);
    else
        form.move(area.right() + 700, area.bottom() + 300);
    // A top-level widget's pos() is its frame's top-left. The test polls until frameGeometry
    // agrees with it, so ownerFrame is taken after the move has settled.
    QTRY_VERIFY(form.frameGeometry().topLeft() == form.pos());
    const QRect ownerFrame = form.frameGeometry();

    // The watcher is created only after the owner has settled, so it records only the windows the
    // chosen kind opens.
    WindowWatcher watcher;
    QList<QRect> frames;
    if (kind == QLatin1String("no-match message")) {
        // Long enough for the box to re-wrap its text when it is shown.
        form.DoSearch(QStringLiteral("!NOBODY OF THAT NAME IN THE ROSTER AT ALL, NOT EVEN ONE"));
    } else if (kind == QLatin1String("download and its error")) {
        // Nothing listens on port 1 of the local machine, so the download fails and its error box
        // follows. WaitForWorker limits the wait for that to 30 seconds.
        TfrmFileDownload download(&form, QStringLiteral("https://127.0.0.1:1/download/zelmarmaster.csv.zip"),
                                  folder.file(QStringLiteral("zelmarmaster.csv.zip")));
        download.exec();
        QVERIFY(download.WaitForWorker(30000));
    } else if (kind == QLatin1String("about")) {
        form.About1->trigger();
    } else if (kind == QLatin1String("colour")) {
        form.BackgroundColor1->trigger();
    } else if (kind == QLatin1String("save")) {
        form.Export1->trigger();
    } else if (kind == QLatin1String("log check")) {
        // The open dialog is answered with a log, so the log-check window opens too.
        const QString log = folder.root() + QStringLiteral("/contest.adi");
        writeFile(log, "<CALL:5>K1ABC<EOR>");
        watcher.answer = false;
        // When the open dialog is shown, the callback selects the log and queues accept. The queue
        // makes accept run after the callback returns, inside the dialog's own loop.
        watcher.onShown = [&](QWidget *window) {
            if (auto *dialog = qobject_cast<QFileDialog *>(window)) {
                dialog->selectFile(log);
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            }
        };
        form.findChild<QAction *>(QStringLiteral("CheckLog1"))->trigger();
        // The file dialog and then the log-check window make two, and QTRY_COMPARE polls while
        // events run.
        QTRY_COMPARE(watcher.seen.size(), 2);
    } else {
        // The lambda runs at once, writing a one-line file into the data folder and returning its
        // path, so the file exists before DisplayZelmarX is given it.
        form.DisplayZelmarX([&] {
            const QString path = folder.root() + QStringLiteral("/zelmar.txt");
            writeFile(path, "K1ABC 2     ");
            return path;
        }());
        // Waiting for Form2's exposure gives the watcher time to record it.
        QVERIFY(QTest::qWaitForWindowExposed(form.Form2));
    }
    QVERIFY(!watcher.seen.isEmpty());

    // Each window is expected centred over expectedOwner, which starts as the main form's frame.
    QRect expectedOwner = ownerFrame;
    for (const WindowWatcher::Seen &seen : std::as_const(watcher.seen)) {
        const QString what = seen.kind + QStringLiteral(" at %1,%2 %3x%4")
                                             .arg(seen.frame.x()).arg(seen.frame.y())
                                             .arg(seen.frame.width()).arg(seen.frame.height());
        QVERIFY2(area.contains(seen.frame), qPrintable(what));
        // Only the size is taken from the shown window; the position is recomputed. A window shown
        // at its real size but in the wrong place therefore fails here.
        const QPoint expected = expectedOrigin(expectedOwner, seen.frame.size());
        QVERIFY2(seen.frame.topLeft() == expected,
                 qPrintable(what + QStringLiteral(", expected at %1,%2").arg(expected.x()).arg(expected.y())));
        if (kind == QLatin1String("download and its error"))
            expectedOwner = seen.frame; // the error box is centred over the download window
    }
    // The download and the log check each show two windows: the download window and then its error
    // box, or the file dialog and then the log-check window. Every other kind shows one.
    QCOMPARE(watcher.seen.size(), kind == QLatin1String("download and its error") || kind == QLatin1String("log check") ? 2 : 1);
}

QTEST_MAIN(TestPlacement)
#include "test_placement.moc"
