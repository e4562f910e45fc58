#include "app/Unit1.h"

#include "logcheck/LogCheckWindow.h"
#include "logcheck/MemberRoster.h"
#include "platform/Error.h"
#include "shared/Dialogs.h"
#include "shared/Placement.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMenu>

void TForm1::setupLogCheck()
{
    // After the designed items, which keep their places and shortcuts.
    ImageList11->addSeparator();
    CheckLog1 = ImageList11->addAction(QStringLiteral("Check Log..."));
    CheckLog1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    CheckLog1->setShortcutContext(Qt::WindowShortcut);
    addAction(CheckLog1);
    connect(CheckLog1, &QAction::triggered, this, [this] { RunHandler(this, [this] { CheckLog1Click(); }); });
    OpenLogDialog = new QFileDialog(this);
    OpenLogDialog->setObjectName(QStringLiteral("OpenLogDialog"));
    OpenLogDialog->setDirectory(QDir::homePath());
    // Qt's own dialog, so that it can be placed over the main window like the others.
    OpenLogDialog->setOption(QFileDialog::DontUseNativeDialog, true);
    PlaceCenteredWhenShown(OpenLogDialog, this);
    KeepCompletionInDialog(OpenLogDialog);
}

void TForm1::CheckLog1Click()
{
    OpenLogDialog->setWindowTitle(QStringLiteral("Check a log against the roster"));
    OpenLogDialog->setAcceptMode(QFileDialog::AcceptOpen);
    OpenLogDialog->setFileMode(QFileDialog::ExistingFile);
    OpenLogDialog->setNameFilters({QStringLiteral("Logs (*.adi *.adif *.log *.cbr)"), QStringLiteral("ADIF (*.adi *.adif)"),
                                   QStringLiteral("Cabrillo (*.log *.cbr)"), QStringLiteral("All Files (*)")});
    if (OpenLogDialog->exec() != QDialog::Accepted || OpenLogDialog->selectedFiles().isEmpty())
        return;
    const QString path = OpenLogDialog->selectedFiles().first();
    if (!FDConnection1.Connected())
        throw ZelmarError(QStringLiteral("The member database is not open"));
    // The roster is read here, on the window's own connection; the worker
    // gets a copy and never touches the database.
    auto roster = MemberRoster::load(FDConnection1);
    if (!LogCheck)
    {
        LogCheck = new LogCheckWindow(this);
        PlaceCenteredWhenShown(LogCheck, this);
    }
    LogCheck->openLog(path, std::move(roster));
    LogCheck->show();
    LogCheck->raise();
    LogCheck->activateWindow();
}
