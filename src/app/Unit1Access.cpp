#include "app/Unit1.h"

#include "shared/Accessibility.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QWindow>

namespace {

// Turns typed letters into upper case before the box takes them, so each key
// inserts one upper-case character: a validator that rewrote the text would
// replace the whole text at every key (noise for a screen reader's key echo)
// and drop the box's undo history.
class TypedUpperCase : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const QString upper = key->text().toUpper();
            if (upper == key->text())
                return false;
            QKeyEvent typed(QEvent::KeyPress, key->key(), key->modifiers(), key->nativeScanCode(),
                            key->nativeVirtualKey(), key->nativeModifiers(), upper, key->isAutoRepeat(),
                            key->count());
            QCoreApplication::sendEvent(watched, &typed);
            event->setAccepted(typed.isAccepted());
            return true;
        }
        if (event->type() == QEvent::InputMethod) {
            const auto *input = static_cast<QInputMethodEvent *>(event);
            const QString upper = input->commitString().toUpper();
            if (upper == input->commitString())
                return false;
            QInputMethodEvent typed(input->preeditString(), input->attributes());
            typed.setCommitString(upper, input->replacementStart(), input->replacementLength());
            QCoreApplication::sendEvent(watched, &typed);
            event->setAccepted(typed.isAccepted());
            return true;
        }
        return false;
    }
};

// Screen readers echo each key from the text of the key event that Qt's
// accessibility bridge reads in its application event filter, before any
// widget sees the key: "k" is echoed although the box shows "K". This filter
// upper-cases keys bound for the box in place, so the echo says what the box
// shows. It must run before the bridge's filter, which the bridge puts first
// again whenever a screen reader starts listening; every key press is
// preceded by a shortcut check, and there the filter puts itself first.
class TypedUpperCaseEcho : public QObject
{
public:
    explicit TypedUpperCaseEcho(QLineEdit *box) : QObject(box), m_box(box) { comeFirst(); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (QApplication::focusWidget() != m_box)
            return false;
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            comeFirst();
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (event->spontaneous() && (watched == m_box || watched == m_box->window()->windowHandle()))
                upperCase(static_cast<QKeyEvent *>(event));
            break;
        default:
            break;
        }
        return false;
    }

private:
    struct TextOf : QKeyEvent
    {
        static constexpr QString QKeyEvent::*text = &TextOf::m_text;
    };

    static void upperCase(QKeyEvent *key)
    {
        QString &text = key->*TextOf::text;
        text = text.toUpper();
    }

    // Moving the filter while Qt walks the list of filters keeps the walk's
    // order for the others: this one leaves its place and is put in front.
    void comeFirst()
    {
        qApp->removeEventFilter(this);
        qApp->installEventFilter(this);
    }

    QLineEdit *m_box;
};

} // namespace

void TForm1::setupAccessibility()
{
    InstallAccessibleRoles();
    const std::pair<QLabel *, const char *> named[] = {
        {Label1, "Label1"}, {Label2, "Label2"}, {Label3, "Label3"}, {Label4, "Label4"}, {Label5, "Label5"},
        {lblCallsign, "lblCallsign"}, {lblName, "lblName"}, {lblZelmar, "lblZelmar"}, {lblUpdate, "lblUpdate"}};
    for (const auto &[label, name] : named)
        label->setObjectName(QLatin1String(name));

    // Captions name what stands beside them: the prompt the search box, the
    // others the labels that show the values.
    Label1->setBuddy(edSearch);
    Label2->setBuddy(lblCallsign);
    Label3->setBuddy(lblName);
    Label4->setBuddy(lblZelmar);
    Label5->setBuddy(lblUpdate);
    cboSearch->setAccessibleName(QStringLiteral("Pick list"));
    cboSearch->lineEdit()->setAccessibleName(cboSearch->accessibleName());
    // Its drop-down is a window of its own to a screen reader.
    cboSearch->view()->setAccessibleName(cboSearch->accessibleName());
    cboSearch->view()->parentWidget()->setAccessibleName(cboSearch->accessibleName());
    pb1->setAccessibleName(QStringLiteral("Import progress"));

    edSearch->installEventFilter(new TypedUpperCase(edSearch));
    new TypedUpperCaseEcho(edSearch);

    m_announcer = new Announcer(centralWidget());
}
