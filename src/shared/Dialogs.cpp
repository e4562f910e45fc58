/*
 * Builds the program's message boxes (centred, plain and error) and either runs them modally or,
 * when a hook is installed, hands the hook a ShownDialog describing them, whose return value
 * stands in for the pressed button. CenteredBox places itself through PlaceCentered when the
 * program shows it and keeps the frame it chose, which the hook receives as the geometry.
 * RunHandler sends an exception escaping a handler body to the default error box. CompletionGuard,
 * attached at most once per file dialog, keeps the completion popups off the screen while the
 * dialog is not visible.
 */
#include "shared/Dialogs.h"

#include "platform/Error.h"
#include "platform/ReportedError.h"
#include "shared/Placement.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QMessageBox>
#include <QPointer>
#include <QShowEvent>
#include <QWidget>

#include <memory>

namespace {

// A function-local static shared by every dialog function; it stays empty, and so tests false,
// until SetDialogHook installs a hook.
DialogHook &hook()
{
    static DialogHook h;
    return h;
}

// A type outside the four gives an empty caption here and no icon in iconFor.
QString captionFor(int type)
{
    switch (type) {
    case mtWarning: return QStringLiteral("Warning");
    case mtError: return QStringLiteral("Error");
    case mtInformation: return QStringLiteral("Information");
    case mtConfirmation: return QStringLiteral("Confirm");
    }
    return QString();
}

QMessageBox::Icon iconFor(int type)
{
    switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Any button not listed, such as one outside the standard set, yields mrNone.
int modalResult(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Cancel: return mrCancel;
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    default: return mrNone;
    }
}

QString applicationTitle()
{
    return ApplicationTitle();
}

// A message box that places itself once Qt has laid out its text for the
// show (which re-wraps long texts and so changes its size).
class CenteredBox : public QMessageBox
{
public:
    // A QPointer, so placement receives null rather than a dangling pointer if the owner is
    // destroyed while the box is up.
    CenteredBox(QWidget *owner) : QMessageBox(owner), m_owner(owner) {}

    QRect placedFrame() const { return m_frame; }

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        // Spontaneous shows come from the window system and are skipped, so the box is placed only
        // when the program shows it.
        if (!event->spontaneous())
            m_frame = PlaceCentered(this, m_owner);
    }

private:
    QPointer<QWidget> m_owner;
    QRect m_frame;
};

} // namespace

QString ApplicationTitle()
{
    return QString::fromLatin1(kApplicationTitle);
}

// Example: an owner frame at left 100, width 500, and a dialog 301 wide give 100 + 199/2 = 199; a
// dialog 301 wide over an owner 300 wide gives (-1)/2 = 0, so the left edge stays at 100.
QPoint CenteredOrigin(const QRect &ownerFrame, const QSize &dialogFrame)
{
    // C++ division truncates toward zero, as the centring rule wants.
    return {ownerFrame.left() + (ownerFrame.width() - dialogFrame.width()) / 2,
            ownerFrame.top() + (ownerFrame.height() - dialogFrame.height()) / 2};
}

int ShowCenteredMessage(QWidget *owner, const QString &text, int type, int buttons)
{
    auto box = std::make_unique<CenteredBox>(owner);
    box->setWindowTitle(captionFor(type));
    box->setIcon(iconFor(type));
    box->setText(text);
    // Each set bit adds one button, and OK takes the default over Yes. For example, mbYes|mbNo
    // gives Yes and No with Yes as the default, while mbCancel alone gives no default.
    QMessageBox::StandardButtons set;
    if (buttons & mbYes)
        set |= QMessageBox::Yes;
    if (buttons & mbNo)
        set |= QMessageBox::No;
    if (buttons & mbOK)
        set |= QMessageBox::Ok;
    if (buttons & mbCancel)
        set |= QMessageBox::Cancel;
    box->setStandardButtons(set);
    if (buttons & mbOK)
        box->setDefaultButton(QMessageBox::Ok);
    else if (buttons & mbYes)
        box->setDefaultButton(QMessageBox::Yes);

    if (hook()) {
        // Laid out and placed as for the screen, without reaching it.
        box->setAttribute(Qt::WA_DontShowOnScreen);
        // Showing runs CenteredBox::showEvent, which computes placedFrame just as on screen; the
        // hide that follows keeps the box from staying open.
        box->show();
        box->hide();
        ShownDialog shown;
        shown.kind = ShownDialog::Centered;
        shown.owner = owner;
        shown.caption = box->windowTitle();
        shown.text = text;
        shown.type = type;
        shown.geometry = box->placedFrame();
        return hook()(shown);
    }
    return modalResult(QMessageBox::StandardButton(box->exec()));
}

void ShowPlainMessage(QWidget *parent, const QString &text)
{
    if (hook()) {
        ShownDialog shown;
        shown.kind = ShownDialog::Plain;
        shown.owner = parent;
        shown.caption = applicationTitle();
        shown.text = text;
        // The hook's return is ignored here, and type and geometry keep their defaults.
        hook()(shown);
        return;
    }
    CenteredBox box(parent);
    box.setWindowTitle(applicationTitle());
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

QString DefaultErrorText(const QString &message)
{
    // Example: "Disk full" ends in 'l', above '.', so it becomes "Disk full."; "Done." and "(3)"
    // end at or below '.' and are unchanged. The empty text stays empty.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowDefaultError(QWidget *parent, const QString &message)
{
    const QString text = DefaultErrorText(message);
    if (hook()) {
        ShownDialog shown;
        shown.kind = ShownDialog::ErrorBox;
        shown.owner = parent;
        shown.caption = applicationTitle();
        shown.text = text;
        hook()(shown);
        return;
    }
    CenteredBox box(parent);
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(applicationTitle());
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

bool RunHandler(QWidget *window, const std::function<void()> &body)
{
    // The body may destroy the window; the QPointer then gives null, so the error box is shown
    // without a parent instead of with a dangling one.
    QPointer<QWidget> guard(window);
    try {
        body();
        return true;
    } catch (const ReportedError &) {
        // The user has seen this one already.
    } catch (const std::exception &e) {
        ShowDefaultError(guard.data(), errorMessage(e));
    } catch (...) {
        ShowDefaultError(guard.data(), QStringLiteral("Unknown error"));
    }
    return false;
}

void SetDialogHook(DialogHook h)
{
    // Moving in an empty function removes the hook, and every dialog is then shown for real.
    hook() = std::move(h);
}

namespace {

// Parented to the dialog, so it is deleted with it. It is named kName so that
// KeepCompletionInDialog can find it and never adds a second one.
class CompletionGuard : public QObject
{
public:
    static constexpr const char *kName = "completionGuard";

    explicit CompletionGuard(QFileDialog *dialog) : QObject(dialog), m_dialog(dialog)
    {
        setObjectName(QLatin1String(kName));
        dialog->installEventFilter(this);
        guardPopups();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_dialog) {
            if (event->type() == QEvent::Show) {
                guardPopups(); // the dialog may make its widgets late
                setDialogShown(true);
            } else if (event->type() == QEvent::Hide) {
                setDialogShown(false);
            }
        } else if (event->type() == QEvent::Show && !m_dialog->isVisible()) {
            // Not drawn (see setDialogShown), but a shown popup takes the
            // keyboard and the mouse: close it as soon as it is up.
            QPointer<QWidget> popup = static_cast<QWidget *>(watched);
            QTimer::singleShot(0, this, [popup] {
                if (popup)
                    popup->hide();
            });
        }
        // Never consumes an event: the dialog and the popups still see everything.
        return false;
    }

private:
    void guardPopups()
    {
        for (QLineEdit *edit : m_dialog->findChildren<QLineEdit *>()) {
            QCompleter *completer = edit->completer();
            QWidget *popup = completer ? completer->popup() : nullptr;
            // The m_popups check installs the filter once per popup, even though this runs again
            // on every show.
            if (!popup || m_popups.contains(popup))
                continue;
            m_popups << popup;
            popup->installEventFilter(this);
            popup->setAttribute(Qt::WA_DontShowOnScreen, !m_dialog->isVisible());
        }
    }

    void setDialogShown(bool shown)
    {
        for (const QPointer<QWidget> &popup : std::as_const(m_popups)) {
            if (!popup)
                continue;
            // Hidden first, so a popup that is already up does not linger once it is marked
            // off-screen.
            if (!shown)
                popup->hide();
            popup->setAttribute(Qt::WA_DontShowOnScreen, !shown);
        }
    }

    QFileDialog *m_dialog;
    QList<QPointer<QWidget>> m_popups;
};

} // namespace

void KeepCompletionInDialog(QFileDialog *dialog)
{
    // A null dialog is ignored. Only direct children are searched, so a repeated call finds the
    // existing guard and adds nothing.
    if (dialog && !dialog->findChild<QObject *>(QLatin1String(CompletionGuard::kName), Qt::FindDirectChildrenOnly))
        new CompletionGuard(dialog);
}
