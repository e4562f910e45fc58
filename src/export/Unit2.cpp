#include "export/Unit2.h"

#include "export/ExportReader.h"
#include "export/ViewerGridModel.h"
#include "platform/Error.h"
#include "shared/Dialogs.h"
#include "shared/Placement.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>

#include <algorithm>
#include <limits>

namespace {

// The grid's distance from the right and bottom edges, kept when the window
// is resized.
constexpr int kGridLeft = 2;
constexpr int kGridTop = 74;
constexpr int kGridRightMargin = TForm2::kClientWidth - (kGridLeft + 354);
constexpr int kGridBottomMargin = TForm2::kClientHeight - (kGridTop + 358);

} // namespace

TForm2::TForm2(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(16);
    setFont(font);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // Closing the main window ends the program even while the viewer is open.
    setAttribute(Qt::WA_QuitOnClose, false);

    mCells = new ViewerGridModel(this);
    sg1 = new QTableView(this);
    sg1->setObjectName(QStringLiteral("sg1"));
    sg1->setModel(mCells);
    sg1->horizontalHeader()->hide();
    sg1->verticalHeader()->hide();
    sg1->horizontalHeader()->setDefaultSectionSize(150);
    sg1->verticalHeader()->setMinimumSectionSize(1);
    sg1->verticalHeader()->setDefaultSectionSize(24);
    sg1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sg1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg1->setWordWrap(false);
    // Tab and Shift+Tab go on to the other controls; the arrows move in the grid.
    sg1->setTabKeyNavigation(false);
    sg1->setGeometry(kGridLeft, kGridTop, 354, 358);

    // The labels size themselves to their text (the design's font may be missing).
    Label1 = new QLabel(QStringLiteral("Begin"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 14, qMax(39, Label1->sizeHint().width()), 21);
    Label2 = new QLabel(QStringLiteral("End"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(99, 14, qMax(26, Label2->sizeHint().width()), 21);

    edstart = new QLineEdit(this);
    edstart->setObjectName(QStringLiteral("edstart"));
    edstart->setGeometry(10, 41, 74, 29);
    edstop = new QLineEdit(this);
    edstop->setObjectName(QStringLiteral("edstop"));
    edstop->setGeometry(99, 41, 76, 29);

    Button1 = new QPushButton(QStringLiteral("Execute"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(259, 41, 75, 27);
    connect(Button1, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { Button1Click(); }); });

    // Names for screen readers: the captions name their boxes.
    sg1->setAccessibleName(QStringLiteral("Records"));
    Label1->setBuddy(edstart);
    Label2->setBuddy(edstop);

    setTabOrder(sg1, edstart);
    setTabOrder(edstart, edstop);
    setTabOrder(edstop, Button1);

    resize(kClientWidth, kClientHeight);
}

void TForm2::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous()) // back from the task bar: the user's place
        return;
    // Where a new window opens (over its owner) the first time; later where
    // the user left it. Either way wholly on the owner's screen.
    if (!mPlaced)
        PlaceCentered(this, parentWidget());
    else
        PlaceOnOwnerScreen(this, parentWidget());
    mPlaced = true;
}

void TForm2::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    sg1->setGeometry(kGridLeft, kGridTop, width() - kGridLeft - kGridRightMargin,
                     height() - kGridTop - kGridBottomMargin);
}

void TForm2::keyPressEvent(QKeyEvent *event)
{
    // As a dialog: Esc closes (hides) the viewer.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm2::ShowData(std::shared_ptr<const ExportReader> _data)
{
    mData = std::move(_data);
    // A viewer that opens is ready for a range; one already open keeps the user's place.
    if (isHidden())
        edstart->setFocus();
    show();
    raise();
    activateWindow();
}

void TForm2::Button1Click()
{
    const qint32 first = RecordNumberFromText(edstart->text());
    const qint32 last = RecordNumberFromText(edstop->text());
    const qint64 count = mData ? mData->count() : 0;
    // No row after the one that follows the last record can ever be filled,
    // so the grid stops there however wide the range.
    const qint64 wanted = qint64(last) - first + 1;
    const qint64 useful = std::min<qint64>(count + 1, std::numeric_limits<int>::max());
    mCells->setRowCount(int(std::clamp<qint64>(wanted, 1, useful)));
    if (last < first)
        return;
    const QString outOfRange = mData ? QString() : QStringLiteral("Record %1 is out of range (there are no records)");
    // The row that cannot be filled shows its number alone, and the rows after
    // it are emptied: an earlier listing's records must not stand beside
    // numbers they do not belong to.
    if (first < 1 || first > count) {
        mCells->clearFrom(0);
        mCells->fill(first, 1, {});
        throw ZelmarError(mData ? mData->rangeError(first) : outOfRange.arg(first));
    }
    const qint64 end = std::min<qint64>(last, count);
    const QByteArray records = mData->bytes(first, end - first + 1);
    const bool past = last > count;
    if (past)
        mCells->clearFrom(int(end - first + 1));
    mCells->fill(first, int(end - first + 1 + (past ? 1 : 0)), records);
    if (past)
        throw ZelmarError(mData->rangeError(count + 1));
}
