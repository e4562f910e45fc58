#pragma once

#include <QObject>
#include <QString>

#include <memory>

class BackgroundTask;
class CallsignIndex;
class DbConnection;
class RosterStore;
class QAction;
class QLineEdit;
class QListView;
class QTimer;
class SuggestionModel;

// Callsign suggestions under the search box: the list (lstSuggest) follows
// the text as it is typed, the arrow keys move in it while the box keeps the
// focus, Enter or a click chooses an entry, Escape closes it. Its switch is
// the checkable menu item SuggestCallsigns1, which the window puts in its menu.
class SuggestionPopup : public QObject
{
    Q_OBJECT

public:
    // Suggests from the roster of `store`, and follows it when it is
    // replaced; box and store outlive the popup (the window owns all three).
    SuggestionPopup(QLineEdit *box, RosterStore &store, QObject *parent);
    ~SuggestionPopup() override;

    QAction *menuItem() const { return m_menuItem; }
    bool isOn() const;
    void setOn(bool on);

    // Rebuilds the callsign index from the roster in the database file as it
    // is now, on a thread of its own; the list waits for it.
    void refresh() noexcept;
    // Whether the index is still being read.
    bool loading() const;
    // Lets a read of the index that is under way end, so that the roster
    // file is free for an update that is about to lock it; a read still
    // waiting to start is dropped, so the caller refreshes after its update.
    void settle();
    // Fills the list for the box's text now; otherwise it follows the text
    // once the keys that are waiting have been taken.
    void update();
    // Whether an edit of the text is waiting for the list to follow it.
    bool updatePending() const;
    const CallsignIndex &index() const { return *m_index; }

signals:
    // A member was chosen from the list, by its Zelmar number.
    void chosen(const QString &zelmar);
    // The menu item switched the suggestions on or off.
    void switched(bool on);
    // The list has appeared under the box; said is the line for screen readers.
    void appeared(const QString &said);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void hide();
    int highlighted() const; // the highlighted entry, or -1
    void highlight(int row);
    void choose(int row);
    bool handleKey(int key);

    QLineEdit *m_box;
    RosterStore &m_store;
    DbConnection &m_roster;
    bool m_refreshAfterUpdate = false; // settle() dropped a read
    QListView *m_list = nullptr;
    SuggestionModel *m_model = nullptr;
    std::unique_ptr<CallsignIndex> m_index;
    BackgroundTask *m_indexLoad = nullptr;
    bool m_indexLoadPending = false;
    QTimer *m_timer = nullptr;
    QAction *m_menuItem = nullptr;
};
