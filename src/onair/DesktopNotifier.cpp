/*
 * Sends a notification through a tray icon when the system has a tray. Otherwise, in a build with
 * D-Bus support, it sends one through the freedesktop notification service on the session bus.
 * available checks the same two means in the same order that notify tries them. notify creates the
 * tray icon on first use and keeps it as a child of the notifier. Without a tray and without D-Bus
 * support, available answers None and notify answers false.
 */
#include "onair/DesktopNotifier.h"

#include <QApplication>
#include <QSystemTrayIcon>

#ifdef ZELMAR_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#endif

namespace {

#ifdef ZELMAR_HAVE_DBUS
const char kService[] = "org.freedesktop.Notifications";

// A desktop starts its notification service on the first call when it is
// not running yet, so a service that can be started counts as there.
bool serviceThere()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const auto ask = [&](const char *method, const QVariantList &arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                           QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"),
                                                           QString::fromLatin1(method));
        call.setArguments(arguments);
        // Each question blocks for at most 1000 ms, so available can wait about two seconds when
        // the bus is slow.
        return bus.call(call, QDBus::Block, 1000);
    };
    // The list of startable names is asked for only when no one owns the name yet.
    const QDBusReply<bool> owned = ask("NameHasOwner", {QString::fromLatin1(kService)});
    if (owned.isValid() && owned.value())
        return true;
    const QDBusReply<QStringList> startable = ask("ListActivatableNames", {});
    return startable.isValid() && startable.value().contains(QString::fromLatin1(kService));
}
#endif

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent) : QObject(parent)
{
}

DesktopNotifier::Means DesktopNotifier::available()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        return Means::Tray;
#ifdef ZELMAR_HAVE_DBUS
    if (serviceThere())
        return Means::Service;
#endif
    return Means::None;
}

bool DesktopNotifier::notify(const QString &title, const QString &text)
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!m_tray) {
            m_tray = new QSystemTrayIcon(QApplication::windowIcon(), this);
            m_tray->setToolTip(QApplication::applicationDisplayName());
        }
        m_tray->show();
        m_tray->showMessage(title, text);
        return true;
    }
#ifdef ZELMAR_HAVE_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The Notify arguments are, in order: application name, the id to replace (0 for a new one),
    // icon name, summary, body, actions, hints, and a timeout where -1 leaves the time to the
    // server. A true result from send means only that the message was queued.
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QString::fromLatin1(kService), QStringLiteral("Notify"));
    // The body may be read as markup: a name with "<" or "&" shows as written.
    call.setArguments({QApplication::applicationDisplayName(), 0u, QStringLiteral("zelmar-lookup"), title,
                       text.toHtmlEscaped(), QStringList(), QVariantMap(), -1});
    // Not waited for: the answer is only the notification's number.
    return bus.send(call);
#else
    // With neither a tray nor bus support there is no means at all.
    return false;
#endif
}
