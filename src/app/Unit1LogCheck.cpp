#include "app/Unit1.h"

#include "logcheck/LogCheckWindow.h"
#include "logcheck/MemberRoster.h"
#include "platform/Error.h"
#include "shared/Dialogs.h"
#include "shared/Placement.h"
#include "storage/Database.h"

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
}

void TForm1::CheckLog1Click()
{
    if (!OpenLogDialog) {
        // Made at the first use: a file dialog lists folders as it is built.
        OpenLogDialog = new QFileDialog(this);
        OpenLogDialog->setObjectName(QStringLiteral("OpenLogDialog"));
        OpenLogDialog->setDirectory(QDir::homePath());
        // Qt's own dialog, so that it can be placed over the main window like the others.
        OpenLogDialog->setOption(QFileDialog::DontUseNativeDialog, true);
        PlaceCenteredWhenShown(OpenLogDialog, this);
        KeepCompletionInDialog(OpenLogDialog);
    }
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
    if (!LogCheck)
    {
        LogCheck = new LogCheckWindow(this);
        PlaceCenteredWhenShown(LogCheck, this);
    }
    // The roster is read on the reading thread, on a connection of its own
    // that reads the file the window has open: a large roster takes a while.
    const QString database = FDConnection1.DatabaseName();
    LogCheck->openLog(path, [database] {
        DbConnection connection;
        connection.Open(database);
        return MemberRoster::load(connection);
    });
    LogCheck->show();
    LogCheck->raise();
    LogCheck->activateWindow();
}
