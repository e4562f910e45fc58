#include "lookup/SuggestionPopup.h"

#include "lookup/CallsignIndex.h"
#include "lookup/Search.h"
#include "lookup/Suggestions.h"
#include "platform/BackgroundTask.h"
#include "platform/Error.h"
#include "roster/RosterStore.h"
#include "shared/AccentRows.h"
#include "shared/MyFunc.h"
#include "storage/DataFolder.h"
#include "storage/Database.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTimer>

#include <utility>

namespace {

// The index of the roster in the database file, read on a connection of its
// own. An update that has just imported may still hold the file for a moment.
std::shared_ptr<CallsignIndex> readIndex(const QString &database)
{
    auto index = std::make_shared<CallsignIndex>();
    for (int attempt = 0;; ++attempt) {
        try {
            DbConnection connection;
            connection.Open(database);
            index->load(connection);
            return index;
        } catch (const DatabaseError &e) {
            if (!e.isBusy() || attempt == 200)
                break;
            QThread::msleep(50);
        } catch (const std::exception &) {
            break;
        }
    }
    // No roster to read (no member table yet): nothing to suggest.
    index->clear();
    return index;
}

} // namespace

SuggestionPopup::SuggestionPopup(QLineEdit *box, RosterStore &store, QObject *parent)
    : QObject(parent), m_box(box), m_store(store), m_roster(store.connection()),
      m_index(std::make_unique<CallsignIndex>())
{
    setObjectName(QStringLiteral("SuggestionPopup"));
    m_indexLoad = new BackgroundTask(this);
    m_model = new SuggestionModel(this);

    // A plain child under the search box: it never takes the focus, so
    // typing goes on in the box while the list is open.
    m_list = new QListView(box->parentWidget());
    m_list->setObjectName(QStringLiteral("lstSuggest"));
    m_list->setAccessibleName(QStringLiteral("Suggested callsigns"));
    m_list->setModel(m_model);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setUniformItemSizes(true);
    m_list->setItemDelegate(new AccentRows<QStyledItemDelegate>(m_list));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->hide();
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { choose(index.row()); });

    // The list follows the last keystroke: edits coalesce into one update
    // once the keys that are waiting have been taken.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Each search looks first whether another program replaced the
        // roster (a new index is then read, and the list waits for it).
        try {
            m_store.checkReplaced();
        } catch (const std::exception &) {
            // the list stays as it is; the next keystroke looks again
        }
        update();
    });
    // Our index reader is no other program: it is done before an update
    // locks, and the index follows every new roster.
    connect(&store, &RosterStore::aboutToUpdate, this, &SuggestionPopup::settle);
    connect(&store, &RosterStore::replaced, this, &SuggestionPopup::refresh);
    connect(&store, &RosterStore::updateEnded, this, [this] {
        if (std::exchange(m_refreshAfterUpdate, false))
            refresh();
    });
    connect(box, &QLineEdit::textChanged, m_timer, qOverload<>(&QTimer::start));
    box->installEventFilter(this);

    m_menuItem = new QAction(QStringLiteral("Suggest Callsigns"), this);
    m_menuItem->setObjectName(QStringLiteral("SuggestCallsigns1"));
    m_menuItem->setCheckable(true);
    m_menuItem->setChecked(true);
    connect(m_menuItem, &QAction::triggered, this, [this](bool on) {
        update();
        emit switched(on);
    });
}

SuggestionPopup::~SuggestionPopup() = default;

bool SuggestionPopup::isOn() const
{
    return m_menuItem->isChecked();
}

void SuggestionPopup::setOn(bool on)
{
    m_menuItem->setChecked(on);
}

void SuggestionPopup::refresh() noexcept
{
    // The old index may name members the roster no longer has: nothing is
    // suggested until the new one is read, off the UI thread. The read starts
    // from the event loop, after the caller (an update) has let go of the file.
    m_index->clear();
    update();
    m_refreshAfterUpdate = false;
    m_indexLoadPending = true;
    // The file is named now: the roster asked for, even if the data folder
    // is another one by the time the read starts (tests switch folders).
    const QString database = DataFolder::file(QString::fromLatin1(DataFolder::kDatabase));
    QTimer::singleShot(0, this, [this, database] {
        if (!std::exchange(m_indexLoadPending, false))
            return;
        m_indexLoad->start<std::shared_ptr<CallsignIndex>>([database] { return readIndex(database); },
                                                           [this](std::shared_ptr<CallsignIndex> index) {
                                                               *m_index = std::move(*index);
                                                               update();
                                                           });
    });
}

void SuggestionPopup::settle()
{
    if (std::exchange(m_indexLoadPending, false))
        m_refreshAfterUpdate = true;
    m_indexLoad->finish();
}

bool SuggestionPopup::loading() const
{
    return m_indexLoadPending || m_indexLoad->isBusy();
}

bool SuggestionPopup::updatePending() const
{
    return m_timer->isActive();
}

void SuggestionPopup::hide()
{
    m_list->hide();
    m_model->clear();
}

void SuggestionPopup::update()
{
    m_timer->stop();
    const QString text = TrimControl(m_box->text());
    if (!isOn() || !CallsignIndex::Suggests(text) || !m_roster.Connected() || loading()) {
        // While the index is read the list waits; it comes when the index does.
        hide();
        return;
    }
    std::vector<MemberText> members;
    bool partial = false;
    try {
        members = PartialSearch(*m_index, m_roster, text, SuggestionModel::kLimit, SuggestionModel::kBudget, &partial);
    } catch (const std::exception &) {
        // The roster is not readable now; the designed search will say why.
    }
    if (members.empty() && !partial) {
        hide();
        return;
    }
    m_model->setMembers(std::move(members), partial);
    const QRect box = m_box->geometry();
    const int rowHeight = qMax(m_list->sizeHintForRow(0), 1);
    const int frame = 2 * m_list->frameWidth();
    // Whole rows only, down to the bottom of the window's client area.
    const int space = m_list->parentWidget()->height() - box.bottom() - 1;
    const int room = qMax(space - frame, rowHeight) / rowHeight * rowHeight + frame;
    m_list->setGeometry(box.left(), box.bottom() + 1, 300, qMin(m_model->rowCount() * rowHeight + frame, room));
    m_list->setVerticalScrollBarPolicy(m_model->rowCount() * rowHeight + frame > room ? Qt::ScrollBarAsNeeded
                                                                                       : Qt::ScrollBarAlwaysOff);
    m_list->scrollToTop();
    m_list->raise();
    const bool appearing = m_list->isHidden();
    m_list->show();
    if (appearing)
        emit appeared(SuggestionsAnnouncement(m_model->memberCount(), m_model->isPartial()));
}

int SuggestionPopup::highlighted() const
{
    const QModelIndex current = m_list->currentIndex();
    return m_list->isVisible() && current.isValid() ? current.row() : -1;
}

void SuggestionPopup::highlight(int row)
{
    if (row < 0) {
        m_list->clearSelection();
        m_list->setCurrentIndex(QModelIndex());
        return;
    }
    const QModelIndex index = m_model->index(row);
    m_list->setCurrentIndex(index);
    m_list->scrollTo(index);
}

void SuggestionPopup::choose(int row)
{
    if (row < 0 || row >= m_model->memberCount())
        return;
    const QString zelmar = m_model->member(row).zelmar;
    hide();
    emit chosen(zelmar);
}

bool SuggestionPopup::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_box)
        return false;
    if (event->type() == QEvent::FocusOut)
        hide();
    else if (event->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent *>(event)->key());
    return false;
}

// Whether the key was the list's: otherwise the box and the window take it.
bool SuggestionPopup::handleKey(int key)
{
    if (key != Qt::Key_Down && key != Qt::Key_Up && key != Qt::Key_Escape && key != Qt::Key_Return
        && key != Qt::Key_Enter)
        return false;
    if (m_timer->isActive())
        update(); // keys act on the list of the text as it is now
    const bool open = m_list->isVisible();
    const int row = highlighted();
    switch (key) {
    case Qt::Key_Down:
        if (!open)
            return false;
        highlight(qMin(row + 1, m_model->memberCount() - 1));
        return true;
    case Qt::Key_Up:
        if (!open)
            return false;
        highlight(row - 1); // above the first entry: back to the text alone
        return true;
    case Qt::Key_Escape:
        if (!open)
            return false;
        hide();
        return true;
    default: // Enter
        if (row < 0) {
            hide();
            return false; // the designed search of the text
        }
        choose(row);
        return true;
    }
}
