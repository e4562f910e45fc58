// What the window system receives, on a real X server (Xvfb, the xcb
// platform): every window's caption exactly as designed, with nothing added.
#include "Roster.h"
#include "TestSupport.h"

#include "about/About.h"
#include "app/Unit1.h"
#include "export/ExportReader.h"
#include "export/Unit2.h"
#include "shared/Dialogs.h"
#include "update/FileDownload.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <xcb/xcb.h>

#include <functional>

namespace {

// The result is null when the application is not on the X11 platform. initTestCase fails the run
// in that case, so the helpers below assume a live connection.
xcb_connection_t *connection()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(const char *name)
{
    xcb_connection_t *c = connection();
    // only_if_exists is 0, so the server creates the atom if it does not exist yet. A failed
    // request leaves reply null and gives XCB_ATOM_NONE. xcb allocates each reply with malloc, and
    // the caller frees it.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

QByteArray property(xcb_window_t window, const char *name, xcb_atom_t type)
{
    xcb_connection_t *c = connection();
    xcb_get_property_reply_t *reply
        = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(name), type, 0, 4096), nullptr);
    QByteArray value;
    // Only 8-bit data is taken as text. A missing property, any other format or a failed request
    // yields an empty array.
    if (reply && reply->format == 8)
        value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    free(reply);
    return value;
}

// The caption as the window manager reads it.
QString netWmName(xcb_window_t window)
{
    return QString::fromUtf8(property(window, "_NET_WM_NAME", atom("UTF8_STRING")));
}

QString netWmName(QWidget *window)
{
    // winId() gives the X window id behind the widget, creating the native window if there is none
    // yet.
    return netWmName(xcb_window_t(window->winId()));
}

// Top-level windows of another process, found by its pid.
QStringList captionsOfProcess(qint64 pid)
{
    xcb_connection_t *c = connection();
    // Only the direct children of the default screen's root window are examined.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    QStringList captions;
    if (!tree)
        return captions;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr);
        // _NET_WM_PID is a single 32-bit cardinal. A window counts as the process's only when
        // exactly 4 bytes of format 32 hold its pid.
        const bool ours = reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4
                          && *static_cast<const uint32_t *>(xcb_get_property_value(reply)) == uint32_t(pid);
        free(reply);
        xcb_get_window_attributes_reply_t *attributes
            = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        // Windows that are not viewable are left out, so the list holds only what is mapped on
        // screen.
        const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        if (ours && mapped)
            captions << netWmName(children[i]);
    }
    free(tree);
    return captions;
}

// The caption is compared whole, both spaces included, so any text added to or changed in it
// fails.
const QString kMainCaption = QStringLiteral("Zelmar Member Lookup  Version: 2.1.5.35");

} // namespace

class TestWindowSystem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void captions();
    void programsOwnCaption();
};

void TestWindowSystem::initTestCase()
{
    // The test fails rather than skips, so a run off X is reported instead of counted as a pass.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !connection())
        QFAIL("this test reads what an X server receives: run it on the xcb platform (xvfb-run)");
}

void TestWindowSystem::captions()
{
    TempDataFolder folder;
    createNumberedRoster(1);
    TForm1 form;
    form.show();
    QTRY_VERIFY(form.activationCompleted());
    QCOMPARE(netWmName(&form), kMainCaption);

    // Every window and dialog as it is shown: what the X server holds as its
    // caption, against the caption it was given.
    WindowWatcher watcher;
    QStringList received;
    // Each window's caption is read from the server at the moment the window is shown, in the
    // order they are shown.
    watcher.onShown = [&received](QWidget *window) { received << netWmName(window); };

    // A search for a name that is not in the one-member roster opens the first box in the list
    // below.
    form.edSearch->setText(QStringLiteral("NOBODY"));
    form.Button1->click();
    ShowCenteredMessage(&form, QStringLiteral("Data import is complete"), mtInformation, mbOKOnly);
    ShowDefaultError(&form, QStringLiteral("no such table: members"));
    ShowPlainMessage(&form, QStringLiteral("An internet connection"));
    form.About1->trigger();
    form.BackgroundColor1->trigger();
    form.Export1->trigger();
    {
        // Fetching from a port where nothing listens on this machine: the
        // window, then its error box.
        TfrmFileDownload download(&form, QStringLiteral("https://127.0.0.1:1/download/zelmarmaster.csv.zip"),
                                  folder.file(QStringLiteral("zelmarmaster.csv.zip")));
        download.exec();
        QVERIFY(download.WaitForWorker(30000));
    }
    // Showing one record in a TForm2 accounts for the last entry in the list.
    TForm2 viewer(&form);
    viewer.ShowData(ExportReader::fromBytes("K1ABC "));
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));

    QStringList given;
    for (const WindowWatcher::Seen &seen : std::as_const(watcher.seen))
        given << seen.caption;
    // These are ten captions in the order of the calls above: the download gives two and every
    // other call gives one. The colour dialog's title is read from the dialog itself instead of
    // being written out.
    QCOMPARE(given, (QStringList{QStringLiteral("Error"), QStringLiteral("Information"),
                                 QStringLiteral("Zelmar Member Lookup"), QStringLiteral("Zelmar Member Lookup"),
                                 QStringLiteral("About"), form.ColorDialog1->windowTitle(),
                                 QStringLiteral("Locate the zelmar.txt file in your WinZelmar folder"),
                                 QStringLiteral("File Downloader"), QStringLiteral("Error"), QStringLiteral("Form2")}));
    // The captions the server holds must match what the widgets were given, entry by entry.
    QCOMPARE(received, given);
}

void TestWindowSystem::programsOwnCaption()
{
    // The program itself, started as a user starts it.
    TempDataFolder folder;
    createNumberedRoster(1);
    QProcess program;
    // The built program runs as a separate process with its data pointed at the temporary folder,
    // so its caption comes from a real start-up.
    program.setProgram(QStringLiteral(ZELMAR_LOOKUP));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELMAR_DATA_DIR"), folder.folder());
    program.setProcessEnvironment(env);
    program.start();
    QVERIFY(program.waitForStarted());
    // The guard stops the program on every exit from the test, a failing QTRY included: it
    // terminates, kills after 5 seconds if needed, then reaps the process.
    const auto stop = qScopeGuard([&] {
        program.terminate();
        if (!program.waitForFinished(5000))
            program.kill();
        program.waitForFinished();
    });
    // The test polls for up to 20 seconds until the process has exactly one mapped top-level
    // window, carrying the main caption.
    QTRY_COMPARE_WITH_TIMEOUT(captionsOfProcess(program.processId()), QStringList{kMainCaption}, 20000);
}

QTEST_MAIN(TestWindowSystem)
#include "test_window_system.moc"
