#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QWidget;
class RosterCheck;

// Options > Check for a Newer Roster at Start: the item, its setting (quib.cfg,
// a section of its own), the check at start and what the status bar shows of
// it. A newer roster on the server puts a button in the place of the given
// panel that runs the update action; a failed check only adds a line to the
// status bar's tooltip. Nothing is fetched unless the user clicks.
class RosterCheckNotice : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kSection = "RosterCheck";
    static constexpr const char *kKey = "AtStart";
    static constexpr const char *kCaption = "Check for a Newer Roster at Start";
    static constexpr const char *kNewerText = "A newer roster is available";

    struct Wiring
    {
        QMenu *menu = nullptr;          // the item goes at its end
        QStatusBar *statusBar = nullptr;
        QLabel *coveredPanel = nullptr; // hidden while the notice shows
        QAction *update = nullptr;      // what the notice runs
        std::function<int()> rosterStamp; // the roster in the database now
    };

    RosterCheckNotice(QObject *parent, const Wiring &wiring);
    ~RosterCheckNotice() override;

    // Whether the user ticked the item (off when never set).
    static bool enabled();
    // Raises ZelmarError when quib.cfg cannot be written.
    static void setEnabled(bool on);

    // Sends the check when the item is ticked and the roster came from the
    // server with validators; at most once in the window's life.
    void start();

    QAction *action() const { return m_action; }
    bool noticeShown() const;

signals:
    // The check has ended, whatever its outcome (for tests and the curious).
    void checked();

private:
    void finished();
    void showNotice();
    void hideNotice();
    void addTooltipLine(const QString &line);

    Wiring m_wiring;
    QAction *m_action = nullptr;
    QPointer<QPushButton> m_notice;
    QPointer<RosterCheck> m_check;
    int m_stampChecked = 0;
    bool m_started = false;
};
