#include "shared/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QStyle>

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

// A checkable menu item that also says when it is not checked. Qt's AT-SPI
// bridge before 6.5 passes "checked" but not "checkable", so Orca says
// "checked" for a checked item and nothing at all for an unchecked one; the
// description carries "not checked" instead, and screen readers read it after
// the item. Otherwise it is what Qt's own menu item is.
class CheckableMenuItem : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    CheckableMenuItem(QMenu *menu, QAction *action) : m_menu(menu), m_action(action) {}

    bool isValid() const override { return m_menu && m_action; }
    QObject *object() const override { return m_action; }
    QWindow *window() const override
    {
        if (!m_menu)
            return nullptr;
        if (QWindow *own = m_menu->windowHandle())
            return own;
        const QWidget *nativeParent = m_menu->nativeParentWidget();
        return nativeParent ? nativeParent->windowHandle() : nullptr;
    }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_menu); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            QString name = m_action->text();
            // "&&" is a shown ampersand, a single "&" marks the mnemonic.
            return name.replace(QLatin1String("&&"), QString(QChar(0xE000)))
                .remove(QLatin1Char('&'))
                .replace(QChar(0xE000), QLatin1Char('&'));
        }
        case QAccessible::Accelerator:
            return m_action->shortcut().toString();
        case QAccessible::Description:
            return m_action->isChecked() ? QString() : NotCheckedDescription();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        return m_menu->actionGeometry(m_action).translated(m_menu->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override { return QAccessible::MenuItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.invisible = !m_menu->testAttribute(Qt::WA_WState_Visible) || !m_action->isVisible();
        s.focused = m_menu->activeAction() == m_action;
        s.hotTracked = m_menu->style()->styleHint(QStyle::SH_Menu_MouseTracking) != 0;
        s.disabled = !m_action->isEnabled();
        s.checkable = true;
        s.checked = m_action->isChecked();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (isValid() && name == pressAction() && m_action->isEnabled())
            m_action->trigger();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QMenu> m_menu;
    QPointer<QAction> m_action;
};

QMenu *menuOf(QAction *action)
{
    for (QObject *owner : action->associatedObjects()) {
        if (auto *menu = qobject_cast<QMenu *>(owner))
            return menu;
    }
    return nullptr;
}

QAccessibleInterface *checkableMenuItem(QAction *action)
{
    QMenu *menu = action->isCheckable() && !action->menu() ? menuOf(action) : nullptr;
    if (!menu)
        return nullptr;
    // A screen reader that kept the state and the description hears of the
    // change. Interfaces are made once for each action; the mark keeps it so
    // even if Qt makes a new one.
    if (!action->property("zelmarSaysState").toBool()) {
        action->setProperty("zelmarSaysState", true);
        QObject::connect(action, &QAction::toggled, action, [action] {
            if (!QAccessible::isActive())
                return;
            QAccessible::State changed;
            changed.checked = true;
            QAccessibleStateChangeEvent state(action, changed);
            QAccessible::updateAccessibility(&state);
            QAccessibleEvent description(action, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&description);
        });
    }
    return new CheckableMenuItem(menu, action);
}

QAccessibleInterface *roleFactory(const QString &className, QObject *object)
{
    if (auto *action = qobject_cast<QAction *>(object))
        return className == QLatin1String(action->metaObject()->className()) ? checkableMenuItem(action) : nullptr;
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

QString NotCheckedDescription()
{
    return QStringLiteral("not checked");
}

void InstallAccessibleRoles()
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
