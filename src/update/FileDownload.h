#pragma once

#include "update/RosterValidators.h"

#include <QDialog>
#include <QPointer>
#include <QString>

class DownloadWorker;
class QLabel;
class QProgressBar;
class QPushButton;

// The download window: fetches one file over HTTPS into a local path on a
// worker thread, shows what it fetches and how far it has got, and closes
// itself when the transfer has completed or failed. The caller shows it
// modally (exec()) and destroys it afterwards. Cancel (and Esc) stops the
// transfer; it then ends as a failed one, with its own message.
class TfrmFileDownload : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmFileDownload(QWidget *AOwner);
    TfrmFileDownload(QWidget *AOwner, const QString &aURL, const QString &aFileName);
    ~TfrmFileDownload() override;

    static constexpr int kClientWidth = 645;
    // The designed 122 pixels and a row below them for Cancel.
    static constexpr int kClientHeight = 158;

    qint64 TotalBytes = 0;
    qint64 LastWorkCount = 0;
    bool Finished = false;
    QString req_url;
    QString req_filename;

    QLabel *Label1 = nullptr;
    QLabel *reqFile = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *lclFile = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *lblTotalBytes = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *lblTransfered = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QPushButton *btnCancel = nullptr;

    void FormShow();
    // Whether the window may close now.
    bool FormCloseQuery() const;
    void NetHTTPRequest1ReceiveData(qint64 AContentLength, qint64 AReadCount, bool &Abort);
    void NetHTTPClient1RequestCompleted();
    void NetHTTPClient1RequestError(const QString &AError);
    void ShowDownloadError();
    void QueryFinished(DownloadWorker *Sender);

    // The percentage a progress notification puts on the bar (before the bar
    // clamps it to 0..100).
    static int ProgressPercent(qint64 AContentLength, qint64 AReadCount);

    // For the caller, after the modal show: true when the transfer failed (the
    // window has already told the user why).
    bool TransferFailed() const { return m_failed; }
    // The validators the server sent with the file, once it is complete.
    const RosterValidators &Validators() const { return m_validators; }
    // Waits, at most timeoutMs, until the worker has ended (its file closed).
    // Must be called only once the window has closed.
    bool WaitForWorker(int timeoutMs);

    // Stops the transfer under way (Cancel, Esc); nothing once it has ended.
    void CancelTransfer();
    bool CancelRequested() const { return m_cancelRequested; }

    // Esc and reject() cancel the transfer under way; a close box is still
    // refused while it runs.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void build(QWidget *AOwner);
    void setLabel(QLabel *label, const QString &text);

    QPointer<DownloadWorker> m_worker;
    bool m_failed = false;
    bool m_cancelRequested = false;
    bool m_started = false; // one transfer in the window's life
    RosterValidators m_validators;
};
