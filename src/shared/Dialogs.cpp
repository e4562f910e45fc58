#include "shared/Dialogs.h"

#include "platform/Error.h"
#include "platform/ReportedError.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace {

DialogHook &hook()
{
    static DialogHook h;
    return h;
}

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
    return QApplication::applicationDisplayName();
}

} // namespace

QPoint CenteredOrigin(const QRect &ownerFrame, const QSize &dialogFrame)
{
    // C++ division truncates toward zero, as the centring rule wants.
    return {ownerFrame.left() + (ownerFrame.width() - dialogFrame.width()) / 2,
            ownerFrame.top() + (ownerFrame.height() - dialogFrame.height()) / 2};
}

int ShowCenteredMessage(QWidget *owner, const QString &text, int type, int buttons)
{
    auto box = std::make_unique<QMessageBox>(owner);
    box->setWindowTitle(captionFor(type));
    box->setIcon(iconFor(type));
    box->setText(text);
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

    box->adjustSize();
    const QRect ownerFrame = owner ? owner->window()->frameGeometry() : QRect();
    // The frame adds the same margins to the dialog as to its owner's window.
    const QMargins frame = owner ? QMargins(owner->window()->geometry().left() - ownerFrame.left(),
                                            owner->window()->geometry().top() - ownerFrame.top(),
                                            ownerFrame.right() - owner->window()->geometry().right(),
                                            ownerFrame.bottom() - owner->window()->geometry().bottom())
                                 : QMargins();
    const QSize outer = box->size().grownBy(frame);
    const QPoint origin = owner ? CenteredOrigin(ownerFrame, outer) : box->pos();
    box->move(origin);

    if (hook()) {
        ShownDialog shown;
        shown.kind = ShownDialog::Centered;
        shown.owner = owner;
        shown.caption = box->windowTitle();
        shown.text = text;
        shown.type = type;
        shown.geometry = QRect(origin, outer);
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
        hook()(shown);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

QString DefaultErrorText(const QString &message)
{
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
    QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

bool RunHandler(QWidget *window, const std::function<void()> &body)
{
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
    hook() = std::move(h);
}
