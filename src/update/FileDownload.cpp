#include "update/FileDownload.h"

#include "shared/Dialogs.h"
#include "shared/Placement.h"
#include "update/DownloadWorker.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>

#include <cmath>
#include <limits>

namespace {

const QColor kCream(0xff, 0xfb, 0xf0);

QLabel *makeLabel(QWidget *parent, const QString &text, int left, int top)
{
    auto *label = new QLabel(text, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

} // namespace

TfrmFileDownload::TfrmFileDownload(QWidget *AOwner) : QDialog(AOwner)
{
    build(AOwner);
}

TfrmFileDownload::TfrmFileDownload(QWidget *AOwner, const QString &aURL, const QString &aFileName)
    : QDialog(AOwner)
{
    req_url = aURL;
    req_filename = aFileName;
    build(AOwner);
}

TfrmFileDownload::~TfrmFileDownload() = default;

void TfrmFileDownload::build(QWidget *AOwner)
{
    setObjectName(QStringLiteral("frmFileDownload"));
    setWindowTitle(QStringLiteral("File Downloader"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(16);
    setFont(font);

    Label1 = makeLabel(this, QStringLiteral("Requested File: "), 18, 24);
    reqFile = makeLabel(this, QStringLiteral("RemoteFileName"), 137, 24);
    Label2 = makeLabel(this, QStringLiteral("Local Filename:"), 21, 49);
    lclFile = makeLabel(this, QStringLiteral("Localfilename"), 144, 49);
    Label3 = makeLabel(this, QStringLiteral("Total Bytes:"), 47, 72);
    lblTotalBytes = makeLabel(this, QStringLiteral("0"), 144, 72);
    Label4 = makeLabel(this, QStringLiteral("Bytes Transfered:"), 360, 72);
    lblTransfered = makeLabel(this, QStringLiteral("0"), 490, 72);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(8, 97, 629, 17);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setAccessibleName(QStringLiteral("Download progress"));
    // Each caption labels the value beside it, for screen readers.
    Label1->setBuddy(reqFile);
    Label2->setBuddy(lclFile);
    Label3->setBuddy(lblTotalBytes);
    Label4->setBuddy(lblTransfered);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(kClientWidth - 8 - 96, 124, 96, 28);
    btnCancel->setAutoDefault(false);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmFileDownload::CancelTransfer);

    // Cream by design; the owner's colour replaces it.
    QColor colour = kCream;
    if (AOwner) {
        QWidget *owner = AOwner->window();
        colour = owner->palette().color(owner->backgroundRole());
    }
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
    setAutoFillBackground(true);
}

void TfrmFileDownload::setLabel(QLabel *label, const QString &text)
{
    label->setText(text);
    label->adjustSize();
}

void TfrmFileDownload::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        PlaceCentered(this, parentWidget());
    FormShow();
}

void TfrmFileDownload::FormShow()
{
    // Restoring a minimised window shows it again; a second transfer would
    // truncate the file the first one is still writing.
    if (m_started)
        return;
    m_started = true;
    // The worker deletes itself when it ends; nothing of the window goes with it.
    auto *worker = new DownloadWorker(req_url, req_filename);
    m_worker = worker;
    connect(worker, &DownloadWorker::transferStarted, this, [this](const QString &url, const QString &filename) {
        Finished = false;
        setLabel(lclFile, filename);
        setLabel(reqFile, url);
    });
    connect(worker, &DownloadWorker::receiveData, this, [this](qint64 length, qint64 read) {
        bool abort = false;
        NetHTTPRequest1ReceiveData(length, read, abort);
    });
    connect(worker, &DownloadWorker::requestCompleted, this, [this, worker] {
        m_validators = RosterValidators::fromHeaders(worker->responseEtag(), worker->responseLastModified());
        NetHTTPClient1RequestCompleted();
    });
    connect(worker, &DownloadWorker::requestError, this, &TfrmFileDownload::NetHTTPClient1RequestError);
    connect(worker, &DownloadWorker::downloadError, this, &TfrmFileDownload::ShowDownloadError);
    connect(worker, &QThread::finished, this, [this, worker] { QueryFinished(worker); });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

bool TfrmFileDownload::FormCloseQuery() const
{
    return Finished;
}

void TfrmFileDownload::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmFileDownload::reject()
{
    // Esc ends a dialog without a close event: while the transfer runs it
    // asks to stop it, and the window closes once it has stopped.
    if (FormCloseQuery())
        QDialog::reject();
    else
        CancelTransfer();
}

void TfrmFileDownload::CancelTransfer()
{
    if (Finished || !m_worker || m_cancelRequested)
        return;
    m_cancelRequested = true;
    btnCancel->setEnabled(false);
    m_worker->cancel();
}

int TfrmFileDownload::ProgressPercent(qint64 AContentLength, qint64 AReadCount)
{
    if (AContentLength == 0)
        return 0;
    const double percent = std::trunc(double(100 * AReadCount) / double(AContentLength));
    // Without a stated length the value is negative; very long transfers
    // would leave the 32-bit range, and the bar shows nothing for them.
    if (percent < double(std::numeric_limits<int>::min()) || percent > double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::min();
    return int(percent);
}

void TfrmFileDownload::NetHTTPRequest1ReceiveData(qint64 AContentLength, qint64 AReadCount, bool &Abort)
{
    Q_UNUSED(Abort);
    const int percent = ProgressPercent(AContentLength, AReadCount);
    TotalBytes = AContentLength;
    LastWorkCount = AReadCount;
    ProgressBar1->setValue(qBound(ProgressBar1->minimum(), percent, ProgressBar1->maximum()));
    if (TotalBytes > 0) {
        setLabel(lblTotalBytes, QString::number(TotalBytes));
        setLabel(lblTransfered, QString::number(LastWorkCount));
    }
    // The modal loop repaints as soon as this hand-over returns.
}

void TfrmFileDownload::NetHTTPClient1RequestCompleted()
{
    Finished = true;
    btnCancel->setEnabled(false);
    close();
}

void TfrmFileDownload::NetHTTPClient1RequestError(const QString &AError)
{
    Finished = true;
    m_failed = true;
    btnCancel->setEnabled(false);
    // What the user asked for is no error.
    const bool cancelled = m_cancelRequested && AError == QLatin1String(DownloadWorker::kCancelledMessage);
    ShowCenteredMessage(this, AError, cancelled ? mtInformation : mtError, mbOKOnly);
    close();
}

void TfrmFileDownload::ShowDownloadError()
{
    Finished = true;
    m_failed = true;
    ShowCenteredMessage(this, QStringLiteral("Downoad Error"), mtError, mbOKOnly);
    close();
}

void TfrmFileDownload::QueryFinished(DownloadWorker *Sender)
{
    // A worker that failed before it could report anything must not leave a
    // window that refuses to close.
    if (Sender && Sender->endedByException()) {
        Finished = true;
        m_failed = true;
        close();
    }
}

bool TfrmFileDownload::WaitForWorker(int timeoutMs)
{
    // The worker deletes itself only from the event loop, which does not run
    // here, so the pointer stays valid while we wait.
    const QDeadlineTimer deadline(timeoutMs);
    while (m_worker && !m_worker->wait(QDeadlineTimer(qMin<qint64>(20, deadline.remainingTime())))) {
        if (deadline.hasExpired())
            return false;
        // A hand-over the worker still waits for runs here (nothing else does),
        // so the two threads never wait for each other.
        QCoreApplication::sendPostedEvents(m_worker, QEvent::MetaCall);
    }
    return true;
}
