#include "app/Unit1.h"

#include "platform/Ping.h"
#include "platform/ReportedError.h"
#include "roster/RosterStore.h"
#include "shared/Dialogs.h"
#include "storage/DataFolder.h"
#include "storage/MemberDatabase.h"
#include "update/ClubServer.h"
#include "update/FileDownload.h"
#include "update/MasterImport.h"
#include "update/RosterCheckNotice.h"
#include "update/RosterValidators.h"
#include "update/UpdateSequence.h"

#include <QAction>
#include <QApplication>
#include <QProgressBar>

#include <memory>

namespace {

// The hourglass for the length of a scope, on every way out of it.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// Import progress on pb1: one step per line, hidden again on every path. The
// import runs on the UI thread without an event loop, so that input cannot
// reach the window in the middle of it; the bar paints itself (setValue
// repaints when the drawn length changes), and an explicit repaint every few
// hundred lines keeps it moving under styles that do not.
ImportProgress pb1Progress(QProgressBar *pb1)
{
    ImportProgress progress;
    progress.begin = [pb1](int lineCount) {
        pb1->setMaximum(lineCount);
        pb1->setValue(0);
        pb1->show();
        pb1->repaint();
    };
    progress.step = [pb1] {
        const int value = pb1->value() + 1;
        pb1->setValue(value);
        if (value % 512 == 0)
            pb1->repaint();
    };
    progress.end = [pb1] { pb1->hide(); };
    return progress;
}

} // namespace

void TForm1::setupUpdate()
{
    connect(UpdateData1, &QAction::triggered, this, [this] { RunHandler(this, [this] { UpdateData1Click(); }); });
}

void TForm1::UpdateData1Click()
{
    if (!HaveInternetConnection()) {
        ShowPlainMessage(this, QString::fromLatin1(kNoConnectionMessage));
        return;
    }
    {
        WaitCursor hourglass;
        FetchAndImport();
    }
    ShowCenteredMessage(this, QStringLiteral("Data import is complete"), mtInformation, mbOKOnly);
}

bool TForm1::HaveInternetConnection()
{
    return PingHost(ClubPingHost());
}

void TForm1::FetchData(RosterValidators *answer)
{
    const QString archive = DataFolder::file(QString::fromLatin1(DataFolder::kArchive));
    auto window = std::make_unique<TfrmFileDownload>(this, MasterFileUrl(), archive);
    window->exec();
    // The worker closes the archive as it ends; wait for that instead of a
    // fixed pause, and never open a file it may still be writing.
    const bool ended = window->WaitForWorker(kWorkerWaitMs);
    if (window->TransferFailed())
        throw ReportedError(QStringLiteral("The download of %1 failed").arg(archive));
    if (!ended)
        throw ZelmarError(QStringLiteral("The download of %1 did not finish in time").arg(archive));
    if (answer)
        *answer = window->Validators();
}

void TForm1::ImportData(const QString &filename, const std::function<void(int)> &beforeCommit)
{
    // The features follow the new roster through the store.
    m_store->importMaster(filename, pb1Progress(pb1), beforeCommit);
}

void TForm1::FetchAndImport()
{
    m_store->runUpdate([this] {
        UpdateSteps steps;
        // Kept with the new roster, for the check at start and update --if-newer.
        FetchData(&steps.validators);
        steps.importFile = [this](const QString &masterFile, const BeforeCommit &beforeCommit) {
            ImportData(masterFile, beforeCommit);
        };
        steps.setDate = [this](const QString &date) { setDataUpdate(date); };
        ImportFromArchive(DataFolder::file(QString::fromLatin1(DataFolder::kArchive)), steps);
    });
}

void TForm1::FirstRunFill()
{
    FetchAndImport();
}

void TForm1::setupRosterCheck()
{
    RosterCheckNotice::Wiring wiring;
    wiring.menu = Options1;
    wiring.statusBar = StatusBar1;
    wiring.coveredPanel = StatusPanels[2];
    wiring.update = UpdateData1;
    wiring.rosterStamp = [this] { return m_store->stamp(); };
    auto *notice = new RosterCheckNotice(this, wiring);
    AfterStart([notice] { notice->start(); });
}
