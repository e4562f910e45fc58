// Desktop notifications where there is no system tray (as offscreen): the
// notification service on a session bus of the test's own, started before
// the application, with a stand-in desktop that owns the service's name.
#include "onair/DesktopNotifier.h"
#include "onair/OnAirHit.h"
#include "onair/OnAirSettings.h"
#include "onair/OnAirSettingsDialog.h"
#include "onair/OnAirWatcher.h"
#include "onair/OnAirWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QUdpSocket>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <signal.h>

namespace {

// Runs the notifier tests against a private dbus-daemon that main starts with popen, whose address
// it publishes in DBUS_SESSION_BUS_ADDRESS before QApplication exists, and which it stops with
// SIGTERM after the run. Before each test, init opens a second connection named "desktop" to that
// bus, exports the Desktop object's slots and claims the notifications name. cleanup releases
// both. Desktop only records what it was asked to show, and the tests compare those records. The
// second test calls cleanup itself partway through, so the service disappears while the
// application keeps running.
QByteArray g_busAddress;

// The desktop's side of org.freedesktop.Notifications: what it was asked to show.
class Desktop : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Each Notify call appends one "summary|body" entry. init clears the list, so its size is the
    // number of notifications in the current test.
    QStringList shown;

public slots:
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        shown << summary + u'|' + body;
        // The returned count serves as the notification id, so the ids run 1, 2, … and none is
        // zero.
        return uint(shown.size());
    }
};

} // namespace

class TestOnAirNotify : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void notifiesThroughTheService();
    void settingsSayWhenNothingCanShow();

private:
    Desktop m_desktop;
    bool registered = false;
};

void TestOnAirNotify::init()
{
    // An empty address means main could not start the daemon or read its first output line, so
    // each test is skipped.
    if (g_busAddress.isEmpty())
        QSKIP("no dbus-daemon to give the test a session bus");
    // A separate named connection lets the desktop side own the service name apart from the
    // application's own session-bus connection. The name is how cleanup finds it again.
    QDBusConnection desktop = QDBusConnection::connectToBus(QString::fromLatin1(g_busAddress), QStringLiteral("desktop"));
    QVERIFY(desktop.isConnected());
    QVERIFY(desktop.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_desktop,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(desktop.registerService(QStringLiteral("org.freedesktop.Notifications")));
    m_desktop.shown.clear();
}

void TestOnAirNotify::cleanup()
{
    // Constructing a QDBusConnection by name looks up the connection opened in init; it does not
    // open a new one.
    QDBusConnection desktop(QStringLiteral("desktop"));
    desktop.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    desktop.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
}

// A new member, not a repeat, shows a notification; the name goes as text.
void TestOnAirNotify::notifiesThroughTheService()
{
    // The test depends on there being no tray, so the notifier must take the D-Bus service path.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    QCOMPARE(DesktopNotifier::available(), DesktopNotifier::Means::Service);
    OnAirWindow window;
    OnAirSettings settings;
    QUdpSocket probe;
    // Binding port 0 picks a free local port. The probe is then closed so the watcher can bind
    // that port itself.
    probe.bind(QHostAddress::LocalHost, 0);
    settings.udpPort = probe.localPort();
    probe.close();
    settings.notify = true;
    window.startWatching(nullptr, settings);
    OnAirHit hit;
    hit.call = QStringLiteral("K1ABC");
    hit.zelmar = 1;
    hit.name = QStringLiteral("Smith & <Sons>");
    hit.band = QStringLiteral("20m");
    hit.mode = QStringLiteral("FT8");
    OnAirHit repeat = hit;
    repeat.repeat = true;
    // The repeat is sent first, so a notification for it would arrive before the real one and
    // break the comparison below.
    emit window.watcher()->hitsArrived({repeat});
    emit window.watcher()->hitsArrived({hit});
    QTRY_COMPARE(m_desktop.shown.size(), 1);
    // The name reaches the body as escaped text: "&" becomes "&amp;" and "<" and ">" become "&lt;"
    // and "&gt;".
    QCOMPARE(m_desktop.shown.first(), QStringLiteral("Member on the air|K1ABC (Smith &amp; &lt;Sons&gt;) 20m FT8"));
    // Waiting gives a late second notification, such as one for the repeat, time to arrive and be
    // counted.
    QTest::qWait(200);
    QCOMPARE(m_desktop.shown.size(), 1);
    window.stopWatching();
}

// With neither a tray nor the service, the settings dialog says so.
void TestOnAirNotify::settingsSayWhenNothingCanShow()
{
    {
        // The dialog is scoped, so it is destroyed before the service is removed. isHidden tests
        // whether the label was explicitly hidden, which works without showing the dialog.
        OnAirSettingsDialog dialog;
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("lblNoNotifications"))->isHidden());
    }
    // This drops the service name while the application is running, leaving neither a tray nor a
    // service.
    cleanup();
    QCOMPARE(DesktopNotifier::available(), DesktopNotifier::Means::None);
    OnAirSettingsDialog dialog;
    // isVisible is only true once the dialog itself is shown, so it must be shown before the
    // check.
    dialog.show();
    auto *note = dialog.findChild<QLabel *>(QStringLiteral("lblNoNotifications"));
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("This desktop has neither a system tray nor a notification service: no "
                                          "notification can be shown."));
    // The checkbox carries the same sentence as its accessible description.
    QCOMPARE(dialog.findChild<QCheckBox *>(QStringLiteral("chkNotify"))->accessibleDescription(), note->text());
}

int main(int argc, char *argv[])
{
    // A session bus of its own, never the user's desktop.
    long daemon = 0;
    // --fork lets popen's reader reach end of output, and the two --print options write the
    // address and then the pid, one per line, which is the order the two fgets calls read them in.
    if (FILE *out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r")) {
        char line[512];
        if (std::fgets(line, sizeof line, out))
            g_busAddress = QByteArray(line).trimmed();
        if (std::fgets(line, sizeof line, out))
            daemon = std::strtol(line, nullptr, 10);
        pclose(out);
    }
    if (!g_busAddress.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", g_busAddress);
    int status = 0;
    {
        // The scope destroys the application and the test object before the daemon is killed.
        QApplication app(argc, argv);
        TestOnAirNotify test;
        status = QTest::qExec(&test, argc, argv);
    }
    // daemon stays 0 when no pid line was read. The positive check matters because kill with pid 0
    // would signal the whole process group.
    if (daemon > 0)
        ::kill(pid_t(daemon), SIGTERM);
    return status;
}

#include "tst_onair_notify.moc"
