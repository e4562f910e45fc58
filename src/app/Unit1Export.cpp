/*
 * Exports the members to a text file chosen in a save dialog, then shows that file in the export
 * viewer, and adds File > Export Call History above Exit. The save dialog and the viewer are made
 * on first use and kept. mExportFileName holds the last confirmed name, so the next export
 * proposes it.
 */
#include "app/Unit1.h"

#include "export/CallHistoryExport.h"
#include "export/ExportReader.h"
#include "export/ExportRecords.h"
#include "export/Unit2.h"
#include "shared/Dialogs.h"
#include "shared/Placement.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMenu>

void TForm1::setupExport()
{
    connect(Export1, &QAction::triggered, this, [this] { RunHandler(this, [this] { Export1Click(); }); });
}

void TForm1::Export1Click()
{
    ExportZelmar();
}

void TForm1::ExportZelmar()
{
    if (!SaveDialog1) {
        // Made at the first export: a file dialog lists folders as it is built.
        SaveDialog1 = new QFileDialog(this);
        SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
        // Qt's own dialog: one the desktop draws could not be placed.
        SaveDialog1->setOption(QFileDialog::DontUseNativeDialog, true);
        PlaceCenteredWhenShown(SaveDialog1, this);
        KeepCompletionInDialog(SaveDialog1);
    }
    SaveDialog1->setWindowTitle(QStringLiteral("Locate the zelmar.txt file in your WinZelmar folder"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    // The dialog asks nothing when the chosen file already exists.
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, true);
    const QStringList filters{QStringLiteral("Text file (*.txt)"), QStringLiteral("All Files (*.*)")};
    SaveDialog1->setNameFilters(filters);
    SaveDialog1->selectNameFilter(filters.first());
    SaveDialog1->setDefaultSuffix(QStringLiteral("txt"));
    // On the first export the dialog opens at the drive root on Windows and the home folder
    // elsewhere; later exports propose the name last confirmed.
    if (mExportFileName.isEmpty()) {
#ifdef Q_OS_WIN
        SaveDialog1->setDirectory(QStringLiteral("c:\\"));
#else
        SaveDialog1->setDirectory(QDir::homePath());
#endif
    } else {
        SaveDialog1->selectFile(mExportFileName);
    }
    if (SaveDialog1->exec() != QDialog::Accepted)
        return;
    const QStringList chosen = SaveDialog1->selectedFiles();
    // An accepted dialog with no file selected exports nothing.
    if (chosen.isEmpty())
        return;
    // This is stored before the export, so the next dialog proposes it even if the export throws.
    mExportFileName = chosen.first();

    ExportMembers(FDQuery1, mExportFileName);
    ShowCenteredMessage(this, QStringLiteral("File export is complete"), mtInformation, mbOKOnly);
    // The file is read back from disk, so the viewer shows what was written.
    DisplayZelmarX(mExportFileName);
}

void TForm1::DisplayZelmarX(const QString &filename)
{
    auto records = ExportReader::open(filename);
    if (!Form2)
        Form2 = new TForm2(this);
    Form2->ShowData(std::move(records));
}

void TForm1::setupCallHistory()
{
    m_callHistory = new CallHistoryExport(this);
    // After the designed File items, above Exit.
    ImageList11->insertAction(N2, m_callHistory->menuItem());
    // The roster date is read at each click, not when the menu is set up, so an update in between
    // is followed.
    connect(m_callHistory->menuItem(), &QAction::triggered, this,
            [this] { RunHandler(this, [this] { m_callHistory->run(FDConnection1, GetDataUpdate()); }); });
}
