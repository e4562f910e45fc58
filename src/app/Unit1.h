#pragma once

#include "storage/Database.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QProxyStyle>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class PickListModel;

// The main window: search controls, status bar, menu and the database.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    static constexpr int kClientWidth = 543;
    static constexpr int kClientHeight = 238;

    // Properties.
    QString GetDataUpdate() const { return fDataUpdate; }
    void setDataUpdate(const QString &value);
    int GetFormTop() const { return mFormTop; }
    void SetFormTop(int intTop);
    int GetFormleft() const { return mFormLeft; }
    void SetFormLeft(int intLeft);
    bool GetisSK() const { return misSK; }
    void SetisSK(bool value);
    bool activationCompleted() const { return IsActive; }
    // The data folder cannot be written: look-ups only, nothing is saved.
    bool readOnlyFolder() const { return mReadOnlyFolder; }

    // Start-up and shut-down.
    void FormCreate();
    void FormActivate();
    void AfterActivate();
    // Runs work on the UI thread once the first activation has completed and
    // the window has had its first paint; at once (queued) when it already has.
    void AfterStart(std::function<void()> work);
    void FormClose();
    void FileExitClick();

    // Member search.
    void Button1Click();
    void edSearchKeyUp(int key, Qt::KeyboardModifiers shift);
    void cboSearchSelect(int index);
    // Shows the member of a pick-list entry reached with the arrow keys; the
    // list stays as it is.
    void cboSearchBrowse(int index);
    void DoSearch(const QString &Search);
    void ClearFields();

    // Update: download, import (Unit1Update.cpp).
    void UpdateData1Click();
    bool HaveInternetConnection();
    // Downloads the master archive into the data folder; a failed download
    // raises ReportedError (the download window has shown why). answer, when
    // given, receives the archive's validators.
    void FetchData(struct RosterValidators *answer = nullptr);
    // Reloads members from a master file, with progress on pb1.
    // beforeCommit runs inside the import's transaction (see ImportMasterFile).
    void ImportData(const QString &filename, const std::function<void(int)> &beforeCommit = {});

    // Export and viewer (Unit1Export.cpp).
    void Export1Click();
    void ExportZelmar();
    void DisplayZelmarX(const QString &filename);
    class QFileDialog *SaveDialog1 = nullptr; // made at the first export, then kept: it proposes the last name
    class TForm2 *Form2 = nullptr; // the export viewer; made on first use when none was given

    // Settings, clock, colour, themes, readme (Unit1Options.cpp).
    void WriteSetting();
    void ReadSetting();
    QString GetTheme() const { return mTheme; }
    void SetTheme(const QString &stheme);
    void StyleOnClick(QAction *Sender);
    void Timer1Timer();
    void ShowTimeUTC1Click();
    void BackColorClick();
    void Readme1Click();
    bool GetUTC() const { return mUTC; }
    // The window colour as a 32-bit platform colour value: red + 256 green +
    // 65536 blue, or FF000000 + a system colour index (clBtnFace follows the theme).
    static constexpr qint32 clBtnFace = qint32(0xFF00000F);
    qint32 GetColor() const { return mColor; }
    void SetColor(qint32 value);
    QColor windowColor() const; // the colour the window shows now
    // Gives another window the main window's colour, with text that reads on it.
    void ApplyWindowColor(QWidget *window) const;
    // The two clock panel texts (date, time with " LCL" or " UTC") for an instant.
    static QStringList ClockTexts(qint64 msecsSinceEpoch, bool utc);
    // A clock panel keeps its width where its text fits and grows where it
    // does not (a 12-hour time with AM/PM), so no letter is cut off.
    void fitClockPanel(int index);
    class QTimer *Timer1 = nullptr;
    class QColorDialog *ColorDialog1 = nullptr; // made at the first use

    // The About window (Unit1About.cpp).
    void About1Click();
    class TAboutBox *AboutBox = nullptr; // made at start-up, or on first use when none was given

    // Controls, reachable as the form's published fields.
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *lblCallsign = nullptr;
    QLabel *lblName = nullptr;
    QLabel *lblZelmar = nullptr;
    QLabel *lblSK = nullptr;
    QLabel *lblUpdate = nullptr;
    QLineEdit *edSearch = nullptr;
    QPushButton *Button1 = nullptr;
    QComboBox *cboSearch = nullptr;
    QProgressBar *pb1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *StatusPanels[3] = {};

    QMenu *ImageList11 = nullptr; // File
    QMenu *Options1 = nullptr;
    QMenu *Options2 = nullptr; // Help
    QMenu *mnuThemes = nullptr;
    QAction *UpdateData1 = nullptr;
    QAction *Export1 = nullptr;
    QAction *N2 = nullptr; // the separator above Exit
    QAction *UpdateData2 = nullptr; // Exit
    QAction *BackgroundColor1 = nullptr;
    QAction *ShowTimeUTC1 = nullptr;
    QAction *Readme1 = nullptr;
    QAction *About1 = nullptr;

    DbConnection FDConnection1;
    DbQuery FDQuery1{FDConnection1};
    // The roster of the window: opens FDConnection1, runs updates, tells
    // the features when the roster was replaced.
    class RosterStore *Roster() const { return m_store; }

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static constexpr int kStatusBarHeight = 19;
    static constexpr int kPanelWidths[3] = {100, 100, 250};
    void buildControls();
    void buildMenu();
    void updateMenuBarStyle();
    void setAltHeld(bool held);

    void CheckFolderWritable();

    QString fDataUpdate;
    bool mReadOnlyFolder = false;
    QString mTheme;
    int mFormTop = 0;
    int mFormLeft = 0;
    bool misSK = false;
    bool IsActive = false;

    // Ctrl+T: opens the Themes submenu.
    void OpenThemesMenu();

    // Update (Unit1Update.cpp).
    void setupUpdate();
    void FirstRunFill();
    // FetchData, then extraction, import, the new date and the deletions.
    void FetchAndImport();
    // How long the update waits for the download worker to close its file.
    static constexpr int kWorkerWaitMs = 30000;
    // Options > Check for a Newer Roster at Start, run once the window is up.
    void setupRosterCheck();

    // Export (Unit1Export.cpp).
    void setupExport();
    QString mExportFileName; // the name last confirmed in SaveDialog1

    // Settings, themes (Unit1Options.cpp).
    void setupOptions();
    void ApplyCurTheme();
    // Keeps the window where it is when it lies wholly on some screen,
    // otherwise moves it the least distance onto the nearest one.
    void KeepOnScreen();
    QStringList StyleList; // the sorted style names: the Themes submenu's order
    class QActionGroup *ThemeGroup = nullptr;
    std::shared_ptr<class TSettings> mSettings;
    qint32 mColor = clBtnFace;
    bool mUTC = false;

    // The About window (Unit1About.cpp).
    void setupAbout();

    // Callsign suggestions under the search box (Unit1Suggest.cpp).
    void setupSuggest();
    class SuggestionPopup *m_suggest = nullptr;

    // File > Check Log... (Unit1LogCheck.cpp).
    void setupLogCheck();
    class LogCheckLauncher *m_logCheck = nullptr;

    // File > Members on the Air..., Options > On the Air Settings... (Unit1OnAir.cpp).
    void setupOnAir();
    class OnAirLauncher *m_onAir = nullptr;

    // File > Export Call History...: files for contest loggers (Unit1Export.cpp).
    void setupCallHistory();
    class CallHistoryExport *m_callHistory = nullptr;

    // Names and relations for screen readers, the result announcer (Unit1Access.cpp).
    void setupAccessibility();
    class Announcer *m_announcer = nullptr;

    class RosterStore *m_store = nullptr;
    // The date of the roster in data.t, once another program replaced it.
    void followRoster();

    void runAfterStart();
    std::vector<std::function<void()>> m_afterStart;
    bool m_activating = false;
    QElapsedTimer m_failedActivation; // a failed start is not retried by its own error box
    bool m_enterPressedInSearch = false;
    // The pick list's arrow keys (Unit1Lookup.cpp).
    void setupPickListKeys();
    // Shows the one member of FDQuery1's result; returns the line said for it.
    QString showFoundMember();
    PickListModel *m_pickList = nullptr;
    QPointer<class QProxyStyle> m_menuBarStyle;
};
