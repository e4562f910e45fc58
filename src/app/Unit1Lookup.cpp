#include "app/Unit1.h"

#include "roster/RosterStore.h"

#include "lookup/PickListModel.h"
#include "lookup/Search.h"
#include "shared/Dialogs.h"
#include "shared/Accessibility.h"
#include "shared/MyFunc.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {

// Shows a text whole when it fits between the label's left edge and `right`,
// otherwise cut with "…", the whole text in the label's tooltip.
void showFitted(QLabel *label, const QString &text, int right)
{
    const int room = right - label->x();
    const QFontMetrics metrics = label->fontMetrics();
    const bool fits = metrics.horizontalAdvance(text) <= room;
    label->setText(fits ? text : metrics.elidedText(text, Qt::ElideRight, room));
    label->setToolTip(fits ? QString() : text);
    label->setAccessibleName(text); // screen readers read it whole
    label->resize(room, label->height());
}

// The closed pick list's keys: the arrows walk through the members, showing
// each while the list stays; Enter chooses the one on show. Alt+Down and F4
// still open the list, where Enter or a click chooses.
class PickListKeys : public QObject
{
public:
    PickListKeys(QComboBox *list, std::function<void(int)> browse, std::function<void(int)> choose)
        : QObject(list), m_list(list), m_browse(std::move(browse)), m_choose(std::move(choose))
    {
        list->installEventFilter(this);
        if (list->lineEdit())
            list->lineEdit()->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || m_list->view()->isVisible())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier))
            return false;
        const int count = m_list->count();
        const int row = m_list->currentIndex();
        const int page = 10;
        int next = row;
        switch (key->key()) {
        case Qt::Key_Down:
            next = row + 1;
            break;
        case Qt::Key_Up:
            next = row - 1;
            break;
        case Qt::Key_PageDown:
            next = row + page;
            break;
        case Qt::Key_PageUp:
            next = row - page;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (row < 0)
                return false;
            m_choose(row);
            return true;
        default:
            return false;
        }
        next = std::clamp(next, 0, count - 1);
        if (count > 0 && next != row) {
            m_list->setCurrentIndex(next);
            m_browse(next);
        }
        return true;
    }

private:
    QComboBox *m_list;
    std::function<void(int)> m_browse;
    std::function<void(int)> m_choose;
};

} // namespace

void TForm1::setupPickListKeys()
{
    new PickListKeys(
        cboSearch, [this](int row) { RunHandler(this, [this, row] { cboSearchBrowse(row); }); },
        [this](int row) { RunHandler(this, [this, row] { cboSearchSelect(row); }); });
}

void TForm1::Button1Click()
{
    DoSearch(TrimControl(edSearch->text()));
}

void TForm1::edSearchKeyUp(int key, Qt::KeyboardModifiers)
{
    if (key == 13)
        DoSearch(TrimControl(edSearch->text()));
}

void TForm1::cboSearchSelect(int index)
{
    if (index < 0 || index >= m_pickList->rowCount())
        return;
    // The remembered number, so names with commas still lead to their member.
    DoSearch(TrimControl(m_pickList->item(index).zelmar));
    // The list is gone: the box is ready for the next search.
    edSearch->setFocus(Qt::OtherFocusReason);
}

void TForm1::cboSearchBrowse(int index)
{
    if (index < 0 || index >= m_pickList->rowCount())
        return;
    const SearchRequest request = BuildSearch(TrimControl(m_pickList->item(index).zelmar));
    FDQuery1.Open(request.sql, request.params);
    ClearFields();
    // Gone since the list was made (an update in between): the list stays, the labels stay empty.
    if (FDQuery1.RowsAffected() == 1)
        m_announcer->announce(showFoundMember());
}

QString TForm1::showFoundMember()
{
    // Each up to what stands right of it: the date column, the silent-key
    // mark, the window's edge.
    const int edge = centralWidget()->width() - 4;
    const QString zelmar = FDQuery1.FieldByName(QStringLiteral("zelmar")).AsString();
    const QString callsign = FDQuery1.FieldByName(QStringLiteral("callsign")).AsString();
    const QString name = DisplayName(FDQuery1.FieldByName(QStringLiteral("name")).AsString());
    showFitted(lblZelmar, zelmar, Label5->x() - 8);
    showFitted(lblCallsign, callsign, lblSK->x() - 8);
    showFitted(lblName, name, edge);
    SetisSK(FDQuery1.FieldByName(QStringLiteral("status")).AsString() == QLatin1String("2"));
    return MemberAnnouncement(callsign, name, zelmar, GetisSK());
}

void TForm1::ClearFields()
{
    lblCallsign->clear();
    lblZelmar->clear();
    lblSK->hide();
    lblCallsign->setAccessibleDescription(QString());
    lblName->clear();
    for (QLabel *label : {lblCallsign, lblZelmar, lblName}) {
        label->setToolTip(QString());
        label->setAccessibleName(QString());
    }
}

void TForm1::SetisSK(bool value)
{
    misSK = value;
    lblSK->setVisible(GetisSK());
    // Said with the callsign, since the mark is a label of its own.
    lblCallsign->setAccessibleDescription(GetisSK() ? lblSK->text() : QString());
}

void TForm1::DoSearch(const QString &Search)
{
    ClearFields();
    cboSearch->hide();
    m_pickList->clear();
    cboSearch->setEditText(QString());

    const SearchRequest request = BuildSearch(Search);
    // The roster as it is now, also after another program's update.
    m_store->checkReplaced();
    FDQuery1.Open(request.sql, request.params);

    QString said; // for screen readers, once the search is done
    if (FDQuery1.RowsAffected() == 1) {
        said = showFoundMember();
    } else if (FDQuery1.RowsAffected() == 0) {
        ShowCenteredMessage(this, NotFoundMessage(Search), mtError, mbOKOnly);
        said = QString::fromLatin1(kNoRecordAnnouncement);
    } else {
        std::vector<PickListModel::Item> items;
        while (!FDQuery1.Eof()) {
            const QString zelmar = FDQuery1.FieldByName(QStringLiteral("zelmar")).AsString();
            items.push_back({DisplayName(FDQuery1.FieldByName(QStringLiteral("name")).AsString())
                                 + QLatin1Char(',') + FDQuery1.FieldByName(QStringLiteral("callsign")).AsString()
                                 + QLatin1Char(',') + zelmar,
                             zelmar});
            FDQuery1.Next();
        }
        said = PickListAnnouncement(qsizetype(items.size()));
        m_pickList->setItems(std::move(items));
        cboSearch->setCurrentIndex(-1);
        cboSearch->setEditText(QString());
        cboSearch->show();
    }
    edSearch->clear();
    m_announcer->announce(said);
}
