#pragma once

#include <QObject>
#include <QString>

class QSystemTrayIcon;

// A desktop notification: through the system tray where there is one, else
// through the desktop's notification service (org.freedesktop.Notifications
// on the session bus). Many window managers have neither; the settings
// dialog says so instead of the notification failing unseen.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    enum class Means { None, Tray, Service };

    explicit DesktopNotifier(QObject *parent = nullptr);

    // What this desktop offers now. Asking the bus waits at most a moment.
    static Means available();
    // Shows title and text by the means there is; false when there is none.
    bool notify(const QString &title, const QString &text);

private:
    QSystemTrayIcon *m_tray = nullptr;
};
