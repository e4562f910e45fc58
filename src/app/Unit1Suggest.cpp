#include "app/Unit1.h"

#include "lookup/CallsignIndex.h"
#include "lookup/Suggestions.h"
#include "platform/BackgroundTask.h"
#include "platform/Error.h"
#include "shared/Dialogs.h"
#include "shared/MyFunc.h"
#include "shared/Settings.h"
#include "storage/DataFolder.h"
#include "storage/Database.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QThread>
#include <QTimer>

#include <utility>

void TForm1::setupSuggest()
{
    m_callsigns = std::make_unique<CallsignIndex>();
    m_indexLoad = new BackgroundTask(this);
    m_suggestions = new SuggestionModel(this);

    // A plain child under the search box: it never takes the focus, so
    // typing goes on in the box while the list is open.
    lstSuggest = new QListView(edSearch->parentWidget());
    lstSuggest->setObjectName(QStringLiteral("lstSuggest"));
    lstSuggest->setModel(m_suggestions);
    lstSuggest->setFocusPolicy(Qt::NoFocus);
    lstSuggest->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstSuggest->setSelectionMode(QAbstractItemView::SingleSelection);
    lstSuggest->setUniformItemSizes(true);
    lstSuggest->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lstSuggest->hide();
    connect(lstSuggest, &QListView::clicked, this,
            [this](const QModelIndex &index) { RunHandler(this, [this, index] { ShowSuggestion(index.row()); }); });

    // The list follows the last keystroke: edits coalesce into one update
    // once the keys that are waiting have been taken.
    m_suggestTimer = new QTimer(this);
    m_suggestTimer->setSingleShot(true);
    m_suggestTimer->setInterval(0);
    connect(m_suggestTimer, &QTimer::timeout, this, [this] { UpdateSuggestions(); });
    connect(edSearch, &QLineEdit::textChanged, m_suggestTimer, qOverload<>(&QTimer::start));

    SuggestCallsigns1 = Options1->addAction(QStringLiteral("Suggest Callsigns"));
    SuggestCallsigns1->setObjectName(QStringLiteral("SuggestCallsigns1"));
    SuggestCallsigns1->setCheckable(true);
    SuggestCallsigns1->setChecked(true);
    connect(SuggestCallsigns1, &QAction::triggered, this,
            [this] { RunHandler(this, [this] { SuggestCallsigns1Click(); }); });
}

void TForm1::SuggestCallsigns1Click()
{
    UpdateSuggestions();
    mSettings->SaveSetting(QStringLiteral("Suggest"), SuggestCallsigns1->isChecked());
}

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

void TForm1::RefreshSuggestions() noexcept
{
    // The old index may name members the roster no longer has: nothing is
    // suggested until the new one is read, off the UI thread. The read starts
    // from the event loop, after the caller (an update) has let go of the file.
    m_callsigns->clear();
    UpdateSuggestions();
    m_indexLoadPending = true;
    QTimer::singleShot(0, this, [this] {
        if (!std::exchange(m_indexLoadPending, false))
            return;
        const QString database = DataFolder::file(QString::fromLatin1(DataFolder::kDatabase));
        m_indexLoad->start<std::shared_ptr<CallsignIndex>>([database] { return readIndex(database); },
                                                           [this](std::shared_ptr<CallsignIndex> index) {
                                                               *m_callsigns = std::move(*index);
                                                               UpdateSuggestions();
                                                           });
    });
}

bool TForm1::suggestionsLoading() const
{
    return m_indexLoadPending || m_indexLoad->isBusy();
}

void TForm1::HideSuggestions()
{
    lstSuggest->hide();
    m_suggestions->clear();
}

void TForm1::UpdateSuggestions()
{
    m_suggestTimer->stop();
    const QString text = TrimControl(edSearch->text());
    if (!SuggestCallsigns1->isChecked() || !CallsignIndex::Suggests(text) || !FDConnection1.Connected()
        || suggestionsLoading()) {
        // While the index is read the list waits; it comes when the index does.
        HideSuggestions();
        return;
    }
    std::vector<MemberText> members;
    bool partial = false;
    try {
        members = PartialSearch(*m_callsigns, FDConnection1, text, SuggestionModel::kLimit, SuggestionModel::kBudget,
                                &partial);
    } catch (const std::exception &) {
        // The roster is not readable now; the designed search will say why.
    }
    if (members.empty() && !partial) {
        HideSuggestions();
        return;
    }
    m_suggestions->setMembers(std::move(members), partial);
    const QRect box = edSearch->geometry();
    const int rowHeight = qMax(lstSuggest->sizeHintForRow(0), 1);
    const int frame = 2 * lstSuggest->frameWidth();
    // Whole rows only, down to the bottom of the window's client area.
    const int space = lstSuggest->parentWidget()->height() - box.bottom() - 1;
    const int room = qMax(space - frame, rowHeight) / rowHeight * rowHeight + frame;
    lstSuggest->setGeometry(box.left(), box.bottom() + 1, 300,
                            qMin(m_suggestions->rowCount() * rowHeight + frame, room));
    lstSuggest->setVerticalScrollBarPolicy(m_suggestions->rowCount() * rowHeight + frame > room
                                               ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    lstSuggest->scrollToTop();
    lstSuggest->raise();
    lstSuggest->show();
}

int TForm1::SuggestionRow() const
{
    const QModelIndex current = lstSuggest->currentIndex();
    return lstSuggest->isVisible() && current.isValid() ? current.row() : -1;
}

void TForm1::ShowSuggestion(int row)
{
    if (row < 0 || row >= m_suggestions->memberCount())
        return;
    const QString zelmar = m_suggestions->member(row).zelmar;
    HideSuggestions();
    // As a choice from the pick list: the member found by number.
    DoSearch(TrimControl(zelmar));
}

bool TForm1::SuggestFilter(QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        HideSuggestions();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Down && key != Qt::Key_Up && key != Qt::Key_Escape && key != Qt::Key_Return
        && key != Qt::Key_Enter)
        return false;
    if (m_suggestTimer->isActive())
        UpdateSuggestions(); // keys act on the list of the text as it is now
    const bool open = lstSuggest->isVisible();
    const int row = SuggestionRow();
    const auto highlight = [this](int to) {
        if (to < 0) {
            lstSuggest->clearSelection();
            lstSuggest->setCurrentIndex(QModelIndex());
            return;
        }
        const QModelIndex index = m_suggestions->index(to);
        lstSuggest->setCurrentIndex(index);
        lstSuggest->scrollTo(index);
    };
    switch (key) {
    case Qt::Key_Down:
        if (!open)
            return false;
        highlight(qMin(row + 1, m_suggestions->memberCount() - 1));
        return true;
    case Qt::Key_Up:
        if (!open)
            return false;
        highlight(row - 1); // above the first entry: back to the text alone
        return true;
    case Qt::Key_Escape:
        if (!open)
            return false;
        HideSuggestions();
        return true;
    default: // Enter
        if (row < 0) {
            HideSuggestions();
            return false; // the designed search of the text
        }
        RunHandler(this, [this, row] { ShowSuggestion(row); });
        return true;
    }
}
