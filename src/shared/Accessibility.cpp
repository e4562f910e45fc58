#include "shared/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

Announcer::Announcer(QWidget *parent) : QWidget(parent)
{
    InstallAccessibleRoles();
    setObjectName(QStringLiteral("announcer"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
}

void Announcer::announce(const QString &text)
{
    setAccessibleName(text);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent event(window(), text);
    QAccessible::updateAccessibility(&event);
#else
    // Shown again even for the same line: a repeated search is said again.
    if (!isHidden() && QAccessible::isActive()) {
        hide();
        show();
    }
#endif
    emit announced(text);
}

void SayFocusIsBack(QWidget *widget)
{
    if (!QAccessible::isActive() || !widget->hasFocus())
        return;
    QAccessibleEvent event(widget, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

namespace {

QAccessibleInterface *roleFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("Announcer"))
        return new QAccessibleWidget(widget, QAccessible::Notification);
    // Asked before Qt's own interfaces, class by class up the chain: only our
    // own classes, made straight on QWidget as a plain window (not a menu,
    // not a dialog, which Qt names well), and only for the object's own class.
    const QMetaObject *meta = widget->metaObject();
    if (className != QLatin1String(meta->className()) || className.startsWith(QLatin1Char('Q'))
        || meta->superClass() != &QWidget::staticMetaObject || widget->windowType() != Qt::Window)
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

} // namespace

void InstallAccessibleRoles()
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
