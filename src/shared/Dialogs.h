#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <exception>
#include <functional>

class QFileDialog;
class QWidget;

// Message types, by the ordinal callers pass.
enum MsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3 };

// Button set: one bit per button.
enum MsgDlgButton { mbYes = 1 << 0, mbNo = 1 << 1, mbOK = 1 << 2, mbCancel = 1 << 3 };
inline constexpr int mbOKOnly = mbOK;

// Modal results.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

// The application title: the default error box's caption. Kept here rather
// than as Qt's application display name, which Qt would append to every
// window caption.
inline constexpr char kApplicationTitle[] = "Zelmar Member Lookup";
QString ApplicationTitle();

// A standard message dialog for the text, type and buttons, centred over the
// owner's frame and kept wholly on the owner's screen, shown modally; returns
// the button pressed.
int ShowCenteredMessage(QWidget *owner, const QString &text, int type, int buttons);

// Top-left of a dialog centred over an owner (outer frames, truncating division).
QPoint CenteredOrigin(const QRect &ownerFrame, const QSize &dialogFrame);

// The plain message box: application title, no icon, OK.
void ShowPlainMessage(QWidget *parent, const QString &text);

// The default error box: application title, error icon, OK, and the message
// with "." added when its last character sorts above ".".
void ShowDefaultError(QWidget *parent, const QString &message);
QString DefaultErrorText(const QString &message);

// A file dialog's name completion stays with the dialog: a completion list
// that the dialog's folder reader finishes after the dialog has closed (a
// path typed whole and Return pressed at once) is not shown over the windows
// that follow, nor does it keep the keyboard.
void KeepCompletionInDialog(QFileDialog *dialog);

// Runs a handler body; an exception that leaves it ends it there and is shown
// in the default error box. Returns false when the body failed.
bool RunHandler(QWidget *window, const std::function<void()> &body);

// The seam through which tests see and answer the program's message dialogs.
struct ShownDialog
{
    enum Kind { Centered, Plain, ErrorBox };
    Kind kind = Centered;
    QWidget *owner = nullptr;
    QString caption;
    QString text;
    int type = -1; // MsgDlgType for Centered dialogs
    QRect geometry; // where the dialog would open (Centered only)
};

using DialogHook = std::function<int(const ShownDialog &)>;

// With a hook installed, dialogs are built and measured but not shown; the
// hook's return value is the button pressed. Pass an empty hook to remove it.
void SetDialogHook(DialogHook hook);
