// Accented capitals in the pick list and the suggestion list, drawn whole at
// the scale the test runs in (QT_SCALE_FACTOR; CTest runs it at 1, 1.5 and 2).
#include "Roster.h"
#include "TestSupport.h"

#include "app/Unit1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QtTest>

namespace {

// The rows of ink in a rendered row: first and last pixel rows holding a
// pixel unlike the row's background (taken at its right end, past the text).
struct Ink
{
    int top = -1;
    int bottom = -1;
};

Ink inkOf(const QImage &row, int textWidth)
{
    Ink ink;
    const QRgb background = row.pixel(row.width() - 2, row.height() / 2);
    for (int y = 0; y < row.height(); ++y) {
        for (int x = 0; x < std::min(textWidth, row.width() - 4); ++x) {
            const QRgb p = row.pixel(x, y);
            const int difference = std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background))
                                   + std::abs(qBlue(p) - qBlue(background));
            if (difference > 96) {
                if (ink.top < 0)
                    ink.top = y;
                ink.bottom = y;
                break;
            }
        }
    }
    return ink;
}

} // namespace

class TestAccentRows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void rowsHoldTheirAccents_data();
    void rowsHoldTheirAccents();

private:
    void checkRows(QAbstractItemView *view);

    TempDataFolder *m_folder = nullptr;
    DialogRecorder *m_dialogs = nullptr;
    TForm1 *m_form = nullptr;
};

void TestAccentRows::init()
{
    m_folder = new TempDataFolder;
    createRoster({
        {1, QStringLiteral("SM5AAA"), QStringLiteral("ÖBERG ÅSA"), QStringLiteral("2030"), 1},
        {2, QStringLiteral("SM5AAB"), QStringLiteral("ÁNGEL ÑÚÑEZ"), QStringLiteral("2030"), 1},
        {3, QStringLiteral("SM5AAC"), QStringLiteral("Åsa Öberg Ångström"), QStringLiteral("2030"), 2},
    });
    m_dialogs = new DialogRecorder;
    m_form = new TForm1;
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    QTRY_VERIFY(m_form->activationCompleted());
}

void TestAccentRows::cleanup()
{
    delete m_form;
    delete m_dialogs;
    delete m_folder;
}

// The ink of a text drawn with room all round, as a row should show it.
Ink wholeText(const QString &text, const QFont &font, qreal scale, const QSize &rowSize)
{
    QImage image((QSizeF(rowSize) * scale * 3).toSize(), QImage::Format_ARGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(4, rowSize.height() * 1.5), text);
    painter.end();
    return inkOf(image, image.width());
}

// Every row is as tall as the font's ascent and descent, and its text's ink
// stands as tall as the same text drawn with room all round: nothing of an
// accent's top or a tail's bottom is cut by the row's edge.
void TestAccentRows::checkRows(QAbstractItemView *view)
{
    QTRY_VERIFY(view->isVisible());
    view->clearSelection();
    view->setCurrentIndex(QModelIndex());
    QCoreApplication::processEvents();
    const QFontMetrics metrics(view->font());
    const qreal scale = view->devicePixelRatioF();
    QAbstractItemModel *model = view->model();
    QVERIFY(model->rowCount() >= 3);
    for (int r = 0; r < 3; ++r) {
        const QModelIndex index = model->index(r, 0);
        const QString text = index.data().toString();
        const QRect rect = view->visualRect(index);
        QVERIFY2(rect.height() >= metrics.ascent() + metrics.descent(), qPrintable(text));
        const QImage row = view->viewport()->grab(rect).toImage();
        const QRect glyphs = metrics.tightBoundingRect(text);
        const Ink ink = inkOf(row, int(std::ceil((glyphs.right() + 8) * scale)));
        const Ink whole = wholeText(text, view->font(), scale, rect.size());
        const QString where = QStringLiteral("%1: ink rows %2 to %3 of %4, whole %5 rows, at scale %6")
                                  .arg(text).arg(ink.top).arg(ink.bottom).arg(row.height())
                                  .arg(whole.bottom - whole.top + 1).arg(scale);
        QVERIFY2(ink.top >= 0 && whole.top >= 0, qPrintable(where));
        QVERIFY2(ink.bottom - ink.top >= whole.bottom - whole.top - 1, qPrintable(where));
    }
}

void TestAccentRows::rowsHoldTheirAccents_data()
{
    QTest::addColumn<bool>("pickList");
    QTest::newRow("pick list") << true;
    QTest::newRow("suggestions") << false;
}

void TestAccentRows::rowsHoldTheirAccents()
{
    QFETCH(bool, pickList);
    QLineEdit *box = m_form->edSearch;
    box->setFocus();
    if (pickList) {
        QTest::keyClicks(box, QStringLiteral("!"));
        QTest::keyClick(box, Qt::Key_Return);
        QComboBox *list = m_form->cboSearch;
        QVERIFY(list->isVisible());
        list->showPopup();
        checkRows(list->view());
        list->hidePopup();
    } else {
        QTest::keyClicks(box, QStringLiteral("SM5A"));
        auto *list = m_form->findChild<QListView *>(QStringLiteral("lstSuggest"));
        QVERIFY(list);
        checkRows(list);
    }
}

QTEST_MAIN(TestAccentRows)
#include "test_accent_rows.moc"
