#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class LogCheckModel;
class MemberRoster;
class QCheckBox;
class QFileDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class QTableWidget;
class QThread;
class QTimer;

// The log check: the contacts of a log with members, the summary, the
// "Unique members" switch and "Save as CSV". The log is read on a worker
// thread that sees only its own job; the window takes the result when the
// thread has ended.
class LogCheckWindow : public QWidget
{
    Q_OBJECT

public:
    explicit LogCheckWindow(QWidget *parent = nullptr);
    ~LogCheckWindow() override;

    // Starts reading the log against the roster; a read still running is
    // stopped first.
    void openLog(const QString &path, std::shared_ptr<const MemberRoster> roster);
    // The same with the roster read by loadRoster on the reading thread, so
    // that a large roster does not hold up the window; its error is shown as
    // a reading error.
    void openLog(const QString &path, std::function<std::shared_ptr<const MemberRoster>()> loadRoster);
    bool reading() const { return m_thread != nullptr; }
    QString logPath() const;

    void chkUniqueClick(bool checked);
    void btnSaveCsvClick();
    // Writes the rows as shown (switch and sorting applied) as CSV.
    void SaveCsv(const QString &path) const;
    // The Progress tab: members worked per band, in all and this year.
    void btnSaveProgressCsvClick();
    void SaveProgressCsv(const QString &path) const;

    QLabel *lblSummary = nullptr;
    QProgressBar *pbRead = nullptr;
    QTableView *tblContacts = nullptr;
    QCheckBox *chkUnique = nullptr;
    QPushButton *btnSaveCsv = nullptr;
    QTabWidget *tabs = nullptr;
    QTableWidget *tblProgress = nullptr;
    QPushButton *btnSaveProgressCsv = nullptr;
    QFileDialog *SaveDialog = nullptr; // kept: it proposes the last name
    LogCheckModel *model = nullptr;

    // How long closing waits for the reader to notice that it was stopped.
    static constexpr int kStopWaitMs = 2000;

signals:
    // The read has ended, with a result or an error.
    void readingEnded();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct Job;
    void startJob(const std::shared_ptr<Job> &job);
    void stopReading();
    void takeResult(const std::shared_ptr<Job> &job);
    void showProgress();
    void showSummary(const QString &text);

    std::shared_ptr<Job> m_job;
    QThread *m_thread = nullptr;
    QTimer *m_progressTimer = nullptr;
    QString m_csvFileName;
    QString m_progressFileName;
    std::string m_progressCsv;
};
