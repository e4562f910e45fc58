/*
 * Shows the check of one log at a time. openLog builds a Job holding the path and either a roster
 * or a function that loads one, and startJob hands it to a new QThread that reads the log, checks
 * it against the roster and builds the Progress tab's rows and CSV. While that runs, a 100 ms
 * timer copies the job's atomic byte counters into the progress bar; when the thread finishes,
 * takeResult fills the contacts model, the summary and the Progress tab on the window's thread.
 * Another openLog, closing or destruction first calls stopReading, which raises the cancel flag
 * and detaches the old thread so that its outcome is never shown. Both Save buttons share one file
 * dialog.
 */
#include "logcheck/LogCheckWindow.h"

#include "logcheck/LogCheck.h"
#include "logcheck/LogCheckModel.h"
#include "onair/WorkedTable.h"
#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "shared/Accessibility.h"
#include "shared/Dialogs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>

// What the worker reads and writes; the window touches result and error only
// after the thread has ended.
struct LogCheckWindow::Job
{
    QString path;
    std::shared_ptr<const MemberRoster> roster;
    std::function<std::shared_ptr<const MemberRoster>()> loadRoster; // when roster is not given
    // Stored by the reader and read by the timer with relaxed order: they only feed the progress
    // bar, so no other data rides on them.
    std::atomic<qint64> bytesRead{0};
    std::atomic<qint64> fileSize{0};
    // Handed to the reader as LogReadControl::cancel; set only by stopReading.
    std::atomic<bool> cancel{false};
    std::shared_ptr<const LogCheckResult> result;
    std::vector<std::vector<std::string>> progress;
    std::string progressCsv;
    QString error;
};

// Qt::Window makes it a top-level window of its own, though the parent still owns and deletes it.
LogCheckWindow::LogCheckWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    InstallAccessibleRoles(); // a window to screen readers, not a filler
    setObjectName(QStringLiteral("LogCheck"));
    setWindowTitle(QStringLiteral("Check Log"));
    resize(760, 480);

    model = new LogCheckModel(this);

    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    pbRead = new QProgressBar(this);
    pbRead->setObjectName(QStringLiteral("pbRead"));
    pbRead->setAccessibleName(QStringLiteral("Reading the log"));
    // Thousandths of the file, as showProgress scales them.
    pbRead->setRange(0, 1000);
    pbRead->setTextVisible(false);
    pbRead->hide();

    tblContacts = new QTableView(this);
    tblContacts->setObjectName(QStringLiteral("tblContacts"));
    tblContacts->setAccessibleName(QStringLiteral("Contacts with members"));
    tblContacts->setModel(model);
    tblContacts->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblContacts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblContacts->setWordWrap(false);
    // Tab leaves the table for the switch and the button; arrows move in it.
    tblContacts->setTabKeyNavigation(false);
    // Fixed row heights: the view never measures 200,000 rows.
    tblContacts->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tblContacts->verticalHeader()->setDefaultSectionSize(tblContacts->fontMetrics().height() + 6);
    tblContacts->verticalHeader()->hide();
    tblContacts->horizontalHeader()->setStretchLastSection(true);
    // In the log's order until a column is chosen.
    tblContacts->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    tblContacts->setSortingEnabled(true);
    // Pixel widths of the first seven columns; the last section stretches to fill the rest.
    const int widths[] = {90, 55, 100, 55, 55, 70, 200};
    for (int c = 0; c < int(std::size(widths)); ++c)
        tblContacts->setColumnWidth(c, widths[c]);

    chkUnique = new QCheckBox(QStringLiteral("&Unique members"), this);
    chkUnique->setObjectName(QStringLiteral("chkUnique"));
    connect(chkUnique, &QCheckBox::toggled, this, [this](bool on) { RunHandler(this, [this, on] { chkUniqueClick(on); }); });
    btnSaveCsv = new QPushButton(QStringLiteral("&Save as CSV"), this);
    btnSaveCsv->setObjectName(QStringLiteral("btnSaveCsv"));
    // Enabled by the modelReset handler once a result with rows is shown.
    btnSaveCsv->setEnabled(false);
    connect(btnSaveCsv, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { btnSaveCsvClick(); }); });

    SaveDialog = new QFileDialog(this);
    SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
    KeepCompletionInDialog(SaveDialog);

    // Nothing to save while no row is shown.
    connect(model, &QAbstractItemModel::modelReset, this,
            [this] { btnSaveCsv->setEnabled(model->rowCount() > 0); });
    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    setTabOrder(tblContacts, chkUnique);
    setTabOrder(chkUnique, btnSaveCsv);

    tblProgress = new QTableWidget(0, 3, this);
    tblProgress->setObjectName(QStringLiteral("tblProgress"));
    tblProgress->setAccessibleName(QStringLiteral("Members worked"));
    tblProgress->setHorizontalHeaderLabels(
        {QStringLiteral("Band"), QStringLiteral("Members worked"), QStringLiteral("Members on the roster")});
    tblProgress->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblProgress->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblProgress->setTabKeyNavigation(false);
    tblProgress->verticalHeader()->hide();
    tblProgress->horizontalHeader()->setStretchLastSection(true);
    tblProgress->setColumnWidth(0, 120);
    tblProgress->setColumnWidth(1, 140);
    btnSaveProgressCsv = new QPushButton(QStringLiteral("&Save as CSV"), this);
    btnSaveProgressCsv->setObjectName(QStringLiteral("btnSaveProgressCsv"));
    btnSaveProgressCsv->setEnabled(false);
    connect(btnSaveProgressCsv, &QPushButton::clicked, this,
            [this] { RunHandler(this, [this] { btnSaveProgressCsvClick(); }); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(chkUnique);
    buttons->addStretch();
    buttons->addWidget(btnSaveCsv);
    auto *contacts = new QWidget(this);
    auto *contactsLayout = new QVBoxLayout(contacts);
    contactsLayout->setContentsMargins(0, 0, 0, 0);
    contactsLayout->addWidget(tblContacts, 1);
    contactsLayout->addLayout(buttons);
    auto *progress = new QWidget(this);
    auto *progressButtons = new QHBoxLayout;
    progressButtons->addStretch();
    progressButtons->addWidget(btnSaveProgressCsv);
    auto *progressLayout = new QVBoxLayout(progress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->addWidget(tblProgress, 1);
    progressLayout->addLayout(progressButtons);
    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->setAccessibleName(QStringLiteral("Contacts and progress"));
    tabs->addTab(contacts, QStringLiteral("Contacts"));
    tabs->addTab(progress, QStringLiteral("Progress"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblSummary);
    layout->addWidget(pbRead);
    layout->addWidget(tabs, 1);

    // The counters are polled rather than signalled, so the reader pays nothing per chunk for the
    // display.
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(100);
    connect(m_progressTimer, &QTimer::timeout, this, &LogCheckWindow::showProgress);
}

LogCheckWindow::~LogCheckWindow()
{
    // The reader's lambda holds its own share of the job, so a reader still ending after the
    // window is gone has its job and no link back to the window.
    stopReading();
}

QString LogCheckWindow::logPath() const
{
    // Empty until the first openLog.
    return m_job ? m_job->path : QString();
}

void LogCheckWindow::openLog(const QString &path, std::shared_ptr<const MemberRoster> roster)
{
    auto job = std::make_shared<Job>();
    job->path = path;
    job->roster = std::move(roster);
    startJob(job);
}

void LogCheckWindow::openLog(const QString &path, std::function<std::shared_ptr<const MemberRoster>()> loadRoster)
{
    auto job = std::make_shared<Job>();
    job->path = path;
    job->loadRoster = std::move(loadRoster);
    startJob(job);
}

void LogCheckWindow::startJob(const std::shared_ptr<Job> &job)
{
    // The old reader is detached before m_job is replaced, so its finished signal can no longer
    // reach takeResult.
    stopReading();
    m_job = job;
    const QString &path = job->path;

    // Also disables Save as CSV, through the modelReset handler.
    model->setResult(nullptr);
    tblProgress->setRowCount(0);
    m_progressCsv.clear();
    btnSaveProgressCsv->setEnabled(false);
    setWindowTitle(QStringLiteral("Check Log - %1").arg(QFileInfo(path).fileName()));
    showSummary(QStringLiteral("Reading %1 ...").arg(QDir::toNativeSeparators(path)));
    pbRead->setValue(0);
    pbRead->show();
    m_progressTimer->start();

    // The job is captured by value and nothing of the window, so the reader never touches a
    // widget.
    m_thread = QThread::create([job] {
        LogReadControl control;
        control.cancel = &job->cancel;
        control.progress = [&job](qint64 done, qint64 size) {
            job->fileSize.store(size, std::memory_order_relaxed);
            job->bytesRead.store(done, std::memory_order_relaxed);
        };
        try {
            // A roster that fails to load ends in job->error, shown like a reading error.
            if (!job->roster)
                job->roster = job->loadRoster();
            job->result = CheckLog(job->path, job->roster, control);
            // The progress comes from the rows read, not from a second read.
            WorkedTable worked(job->roster);
            worked.addCheck(*job->result);
            const int year = CurrentUtcYear();
            job->progress = worked.progressRows(year);
            job->progressCsv = worked.progressCsv(year);
        } catch (const LogReadCancelled &) {
        } catch (const std::exception &e) {
            // An exception after CheckLog returned leaves result set as well, and takeResult then
            // shows both the rows and the error.
            job->error = errorMessage(e);
        }
    });
    m_thread->setObjectName(QStringLiteral("LogCheckReader"));
    QThread *thread = m_thread;
    // Runs on the window's thread; a signal from a thread stopReading has already let go of, or
    // from an older job, is ignored.
    connect(thread, &QThread::finished, this, [this, job, thread] {
        if (job != m_job || thread != m_thread)
            return; // stopped and already waited for
        // finished is emitted before the thread's run has fully returned; wait makes the delete
        // safe to do.
        thread->wait();
        delete thread;
        m_thread = nullptr;
        takeResult(job);
    });
    thread->start();
}

void LogCheckWindow::stopReading()
{
    if (!m_thread)
        return;
    // The reader sees the flag the next time it asks for more input and throws LogReadCancelled.
    m_job->cancel.store(true);
    QThread *thread = m_thread;
    m_thread = nullptr;
    m_progressTimer->stop();
    pbRead->hide();
    // An abandoned read is nobody's business: neither its rows nor its error
    // are shown.
    disconnect(thread, nullptr, this, nullptr);
    // The reader sees the flag between chunks. One stuck in the system (a
    // dead network share) is not waited for: it deletes itself when it ends.
    if (thread->wait(QDeadlineTimer(kStopWaitMs))) {
        delete thread;
        return;
    }
    // If the thread finished between the timeout and this connect, its finished signal is already
    // gone; isFinished catches that case, so it is deleted either way.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished())
        thread->deleteLater();
}

void LogCheckWindow::closeEvent(QCloseEvent *event)
{
    // A read still running is abandoned on close; a result already taken stays in the window.
    stopReading();
    QWidget::closeEvent(event);
}

void LogCheckWindow::showProgress()
{
    if (!m_job)
        return;
    const qint64 size = m_job->fileSize.load(std::memory_order_relaxed);
    const qint64 done = m_job->bytesRead.load(std::memory_order_relaxed);
    // 100,000 of 400,000 bytes gives 250; qMin holds a file that grew at 1000, and an unknown size
    // of 0 shows 0.
    pbRead->setValue(size > 0 ? int(qMin<qint64>(1000, done * 1000 / size)) : 0);
}

// Runs only on the window's thread, after the reader has been waited for and deleted.
void LogCheckWindow::takeResult(const std::shared_ptr<Job> &job)
{
    m_progressTimer->stop();
    pbRead->hide();
    if (job->result) {
        model->setResult(job->result);
        showSummary(job->result->summary());
        tblProgress->setRowCount(int(job->progress.size()));
        for (int r = 0; r < int(job->progress.size()); ++r)
            for (int c = 0; c < int(job->progress[std::size_t(r)].size()); ++c) {
                const std::string &cell = job->progress[std::size_t(r)][std::size_t(c)];
                auto *item = new QTableWidgetItem(QString::fromUtf8(cell.data(), qsizetype(cell.size())));
                // Columns after the band hold counts, aligned right.
                if (c > 0)
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                tblProgress->setItem(r, c, item);
            }
        m_progressCsv = job->progressCsv;
        btnSaveProgressCsv->setEnabled(true);
    } else {
        showSummary(QStringLiteral("No contact checked"));
    }
    // Emitted whether the read gave a result, an error or both.
    emit readingEnded();
    if (!job->error.isEmpty())
        ShowDefaultError(this, job->error);
}

void LogCheckWindow::showSummary(const QString &text)
{
    lblSummary->setText(text);
    // The summary describes the table to screen readers.
    tblContacts->setAccessibleDescription(text);
}

void LogCheckWindow::chkUniqueClick(bool checked)
{
    model->setUnique(checked);
}

void LogCheckWindow::btnSaveCsvClick()
{
    if (model->rowCount() == 0)
        return;
    SaveDialog->setWindowTitle(QStringLiteral("Save the contacts with members as CSV"));
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    SaveDialog->setNameFilters({QStringLiteral("CSV file (*.csv)"), QStringLiteral("All Files (*)")});
    SaveDialog->setDefaultSuffix(QStringLiteral("csv"));
    // The name is kept across logs: the first save proposes "<log>-members.csv" beside the log
    // (field.day.adi gives field.day-members.csv), later ones the file chosen last.
    if (m_csvFileName.isEmpty()) {
        const QFileInfo log(logPath());
        SaveDialog->setDirectory(log.absolutePath());
        SaveDialog->selectFile(log.completeBaseName() + QStringLiteral("-members.csv"));
    } else {
        SaveDialog->selectFile(m_csvFileName);
    }
    if (SaveDialog->exec() != QDialog::Accepted || SaveDialog->selectedFiles().isEmpty())
        return;
    // Remembered before writing, so a failed write still proposes the same name next time.
    m_csvFileName = SaveDialog->selectedFiles().first();
    SaveCsv(m_csvFileName);
}

void LogCheckWindow::SaveCsv(const QString &path) const
{
    // Built from the model, so the rows follow the switch and the sorting as shown.
    const std::string csv = model->csv();
    WriteFileAtomically(path, QByteArrayView(csv.data(), qsizetype(csv.size())));
}

void LogCheckWindow::btnSaveProgressCsvClick()
{
    // Empty until a result has arrived; the button is disabled until then as well.
    if (m_progressCsv.empty())
        return;
    SaveDialog->setWindowTitle(QStringLiteral("Save the progress as CSV"));
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setFileMode(QFileDialog::AnyFile);
    SaveDialog->setNameFilters({QStringLiteral("CSV file (*.csv)"), QStringLiteral("All Files (*)")});
    SaveDialog->setDefaultSuffix(QStringLiteral("csv"));
    // A name of its own, so the two exports never propose each other's file.
    if (m_progressFileName.isEmpty()) {
        const QFileInfo log(logPath());
        SaveDialog->setDirectory(log.absolutePath());
        SaveDialog->selectFile(log.completeBaseName() + QStringLiteral("-progress.csv"));
    } else {
        SaveDialog->selectFile(m_progressFileName);
    }
    if (SaveDialog->exec() != QDialog::Accepted || SaveDialog->selectedFiles().isEmpty())
        return;
    m_progressFileName = SaveDialog->selectedFiles().first();
    SaveProgressCsv(m_progressFileName);
}

void LogCheckWindow::SaveProgressCsv(const QString &path) const
{
    WriteFileAtomically(path, QByteArrayView(m_progressCsv.data(), qsizetype(m_progressCsv.size())));
}
