// The export viewer offscreen: its layout, ShowData and the Execute button.
#include "TestSupport.h"

#include "export/ExportReader.h"
#include "export/ExportRecords.h"
#include "export/Unit2.h"
#include "export/ViewerGridModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

class TestExportViewer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void layout();
    void gridFollowsTheWindowSize();
    void showDataCopiesAndLeavesTheGrid();
    void execute_data();
    void execute();
    void failingRowKeepsItsEarlierText();
    void executeTwiceGivesTheSameGrid();
    void keyboardWalk();
    void failedRangeClearsTheRowsItCannotFill_data();
    void failedRangeClearsTheRowsItCannotFill();
};

namespace {

// The records of an export of two members: W1AW and the silent key q1ab.
std::shared_ptr<const ExportReader> sampleRecords()
{
    // Two fixed six-byte records become records 1 and 2, and numberRecord supplies 3 to 85000. The
    // reader therefore holds 85000 records, so anything below 1 or from 85001 on is out of range,
    // as the error rows of execute_data expect.
    QByteArray bytes("W1AW  q1ab  ");
    // Starting at 3 keeps the two fixed texts as records 1 and 2; a loop from 1 would push them
    // out of the first places the tests read.
    for (int n = 3; n <= 85000; ++n)
        bytes += ExportRecords::numberRecord(n);
    return ExportReader::fromBytes(bytes);
}

// The grid as "number|record" lines.
QStringList gridRows(const TForm2 &viewer)
{
    QStringList rows;
    // Reads the cell model rather than the view, so the rows reflect what Execute stored even
    // while the window is hidden.
    const ViewerGridModel *cells = viewer.Cells();
    // Column 0 holds the number and column 1 the record text. A row never written gives "|", which
    // is how the tests recognise empty or cleared rows.
    for (int r = 0; r < cells->rowCount(); ++r)
        rows << cells->cell(0, r) + QLatin1Char('|') + cells->cell(1, r);
    return rows;
}

// Fills both edits and clicks Execute, the path a user takes. QTest::mouseClick delivers the click
// before returning, so the grid and any error dialog are settled when this returns.
void runRange(TForm2 &viewer, const QString &begin, const QString &end)
{
    viewer.edstart->setText(begin);
    viewer.edstop->setText(end);
    QTest::mouseClick(viewer.Button1, Qt::LeftButton);
}

} // namespace

void TestExportViewer::initTestCase()
{
    QApplication::setApplicationDisplayName(QStringLiteral("Zelmar Member Lookup"));
}

void TestExportViewer::layout()
{
    // A new viewer is not shown until ShowData, so the geometry checked here is the designed one,
    // not one a window manager has adjusted.
    TForm2 viewer;
    QVERIFY(!viewer.isVisible());
    QCOMPARE(viewer.windowTitle(), QStringLiteral("Form2"));
    QCOMPARE(viewer.size(), QSize(365, 440));
    QCOMPARE(viewer.font().family(), QStringLiteral("Segoe UI"));
    QCOMPARE(viewer.font().pixelSize(), 16);
    // A maximum width above the design width means the user can widen the window;
    // gridFollowsTheWindowSize checks what the grid does then.
    QVERIFY(viewer.maximumSize().width() > 365); // sizeable

    QCOMPARE(viewer.Label1->text(), QStringLiteral("Begin"));
    QCOMPARE(viewer.Label2->text(), QStringLiteral("End"));
    // Sized to their text, whatever font stands in for the design's: no
    // "Begi" or "Enc"; Begin still ends before End.
    for (QLabel *label : {viewer.Label1, viewer.Label2}) {
        // Both checks let a label be wider than its text, so a font with wider glyphs passes as
        // long as nothing is clipped.
        QVERIFY(label->width() >= label->sizeHint().width());
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
        QCOMPARE(label->height(), 21);
    }
    QCOMPARE(viewer.Label1->pos(), QPoint(8, 14));
    QVERIFY(viewer.Label1->width() >= 39);
    QCOMPARE(viewer.Label2->pos(), QPoint(99, 14));
    QVERIFY(viewer.Label2->width() >= 26);
    // right() is Label1's last pixel column, so requiring it to be below Label2's x means the two
    // labels never touch, even after growing to fit their text.
    QVERIFY(viewer.Label1->geometry().right() < viewer.Label2->x());
    // 2+354 = 356 leaves 9 pixels of the 365-wide window on the right, and 74+358 = 432 leaves 8
    // of the 440 at the bottom. gridFollowsTheWindowSize expects those same margins after a
    // resize.
    QCOMPARE(viewer.sg1->geometry(), QRect(2, 74, 354, 358));
    QCOMPARE(viewer.edstart->geometry(), QRect(10, 41, 74, 29));
    QCOMPARE(viewer.edstop->geometry(), QRect(99, 41, 76, 29));
    QCOMPARE(viewer.Button1->text(), QStringLiteral("Execute"));
    QCOMPARE(viewer.Button1->geometry(), QRect(259, 41, 75, 27));
    QVERIFY(viewer.edstart->text().isEmpty());
    QVERIFY(viewer.edstop->text().isEmpty());

    QCOMPARE(viewer.sg1->model()->columnCount(), 2);
    QVERIFY(viewer.sg1->horizontalHeader()->isHidden());
    QVERIFY(viewer.sg1->verticalHeader()->isHidden());
    QCOMPARE(viewer.sg1->columnWidth(0), 150);
    QCOMPARE(viewer.sg1->columnWidth(1), 150);
    // Editing is off both in the view's triggers and in the model's flags, so neither a keystroke
    // nor a delegate can alter a record on show.
    QCOMPARE(viewer.sg1->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!(viewer.sg1->model()->flags(viewer.sg1->model()->index(0, 1)) & Qt::ItemIsEditable));

    // Tab order: grid, Begin, End, Execute.
    const QList<QWidget *> controls{viewer.sg1, viewer.edstart, viewer.edstop, viewer.Button1};
    QList<QWidget *> order;
    QWidget *w = viewer.sg1;
    // Walks the focus chain once, from the grid back round to it. It keeps only the four controls,
    // in the order met, so labels and other widgets in the chain do not disturb the comparison.
    do {
        if (controls.contains(w))
            order << w;
        w = w->nextInFocusChain();
    } while (w != viewer.sg1);
    QCOMPARE(order, controls);
}

void TestExportViewer::gridFollowsTheWindowSize()
{
    TForm2 viewer;
    viewer.show();
    // The resize is checked only after the window is exposed. QTRY_COMPARE polls because the
    // grid's geometry settles through later layout events, not inside resize().
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    viewer.resize(600, 700);
    // 600 less the 2-pixel left edge and the 9-pixel right margin gives 589; 700 less the top of
    // 74 and the 8-pixel bottom margin gives 618.
    QTRY_COMPARE(viewer.sg1->geometry(), QRect(2, 74, 589, 618));
    viewer.resize(300, 200);
    // Shrinking works the same way: 300-2-9 = 289 and 200-74-8 = 118.
    QTRY_COMPARE(viewer.sg1->geometry(), QRect(2, 74, 289, 118));
    // The button does not move with the window; only the grid stretches.
    QCOMPARE(viewer.Button1->geometry(), QRect(259, 41, 75, 27));
}

void TestExportViewer::showDataCopiesAndLeavesTheGrid()
{
    TForm2 viewer;
    // ShowData both stores the reader and shows the viewer, so no separate show() is needed.
    viewer.ShowData(sampleRecords());
    QVERIFY(viewer.isVisible());
    runRange(viewer, QStringLiteral("1"), QStringLiteral("2"));
    // Rows for records 1 and 2, kept to prove the second ShowData leaves the grid alone.
    const QStringList before = gridRows(viewer);

    // A one-record reader replaces the data. Data() reports the new count and record, while the
    // grid and both edits keep the earlier Execute's result until Execute runs again.
    viewer.ShowData(ExportReader::fromBytes("K2XX  "));
    QCOMPARE(viewer.Data()->count(), 1);
    QCOMPARE(viewer.Data()->record(1), QStringLiteral("K2XX  "));
    QVERIFY(viewer.isVisible());
    QCOMPARE(gridRows(viewer), before);
    QCOMPARE(viewer.edstart->text(), QStringLiteral("1"));
    QCOMPARE(viewer.edstop->text(), QStringLiteral("2"));
}

void TestExportViewer::execute_data()
{
    QTest::addColumn<QString>("begin");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QStringList>("firstRows"); // the grid's first rows, "number|record"
    QTest::addColumn<QString>("error");

    // An unparsable Begin or End leaves a fresh grid as it was: five empty rows, of which these
    // are the first two.
    const QStringList fresh{QStringLiteral("|"), QStringLiteral("|")};
    QTest::newRow("1..1") << "1" << "1" << 1 << QStringList{"1|W1AW  "} << QString();
    // Records are shown as stored, padded to six bytes, so number 3's record is "3" followed by
    // five blanks.
    QTest::newRow("1..3") << "1" << "3" << 3 << QStringList{"1|W1AW  ", "2|q1ab  ", "3|3     "} << QString();
    QTest::newRow("85000..85000") << "85000" << "85000" << 1 << QStringList{"85000|85000 "} << QString();
    QTest::newRow("1..85000") << "1" << "85000" << 85000 << QStringList{"1|W1AW  "} << QString();
    // Both texts parse: a leading blank is accepted, and both "$" and "0x" mark hexadecimal, so
    // the range is 2 to 3.
    QTest::newRow("hexadecimal, blanks") << " $2" << "0x3" << 2 << QStringList{"2|q1ab  ", "3|3     "}
                                         << QString();
    // When End is below Begin a single row results and nothing is written into it, so a fresh grid
    // shows one empty row and no error.
    QTest::newRow("end below begin") << "5" << "3" << 1 << QStringList{"|"} << QString();
    // The grid gets End-Begin+1 = 6 rows. Row 0 receives its number and then fails, the other five
    // stay empty, and one error names the first bad record.
    QTest::newRow("0..5") << "0" << "5" << 6 << QStringList{"0|", "|"}
                          << "Record 0 is out of range (1 to 85000)";
    // Records 84999 and 85000 fill, 85001 fails and shows only its number: 85001-84999+1 = 3 rows.
    QTest::newRow("84999..85001") << "84999" << "85001" << 3 << QStringList{"84999|84999 ", "85000|85000 ", "85001|"}
                                  << "Record 85001 is out of range (1 to 85000)";
    // No row past the one after the last record can be filled: the grid
    // stops there instead of allocating two billion rows.
    QTest::newRow("1..maximum") << "1" << "2147483647" << 85001 << QStringList{"1|W1AW  "}
                                << "Record 85001 is out of range (1 to 85000)";
    // The full 32-bit span would be 2^32 rows, more than an int counts, yet the grid stops at
    // 85001 rows, as for 1..maximum. The first row fails at once, so only its number shows.
    QTest::newRow("minimum..maximum") << "-2147483648" << "2147483647" << 85001 << QStringList{"-2147483648|"}
                                      << "Record -2147483648 is out of range (1 to 85000)";
    // Text that is not an integer stops Execute before the grid changes. Only the first bad field
    // is reported, as "both wrong" shows by naming '1x' and not 'y2'.
    QTest::newRow("letters") << "abc" << "5" << 5 << fresh << "'abc' is not a valid integer value.";
    QTest::newRow("empty end") << "1" << "" << 5 << fresh << "'' is not a valid integer value.";
    QTest::newRow("both wrong") << "1x" << "y2" << 5 << fresh << "'1x' is not a valid integer value.";
    // 2147483648 is one past the largest 32-bit int, so it fails as text, before any range check.
    QTest::newRow("beyond 32 bits") << "1" << "2147483648" << 5 << fresh
                                    << "'2147483648' is not a valid integer value.";
}

void TestExportViewer::execute()
{
    QFETCH(QString, begin);
    QFETCH(QString, end);
    QFETCH(int, rowCount);
    QFETCH(QStringList, firstRows);
    QFETCH(QString, error);

    TForm2 viewer;
    viewer.ShowData(sampleRecords());
    // Made after ShowData, so the checks see only what the Execute click raises.
    DialogRecorder dialogs;
    runRange(viewer, begin, end);

    if (error.isEmpty()) {
        // On success any dialog fails the test, with the dialogs' texts as the failure message.
        QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.texts().join(QLatin1Char('\n'))));
    } else {
        // An error must produce exactly one dialog, with exactly the expected text, shown as an
        // error box.
        QCOMPARE(dialogs.texts(), QStringList{error});
        QCOMPARE(dialogs.shown.first().kind, ShownDialog::ErrorBox);
    }
    const QStringList rows = gridRows(viewer);
    QCOMPARE(rows.size(), rowCount);
    // Only the leading rows are compared against firstRows, while rowCount covers the rest. The
    // 85000-row cases would make full expected lists unwieldy.
    QCOMPARE(rows.mid(0, firstRows.size()), firstRows);
    // For the full range the last row is also checked, so both ends of the 85000 rows are seen.
    if (begin == QLatin1String("1") && end == QLatin1String("85000"))
        QCOMPARE(rows.last(), QStringLiteral("85000|85000 "));
    // What the view shows is what the cells hold.
    const QModelIndex top = viewer.sg1->model()->index(0, 0);
    // cell() takes the column first while index() takes the row first; (0,0) is the same cell
    // either way.
    QCOMPARE(top.data().toString(), viewer.Cells()->cell(0, 0));
}

void TestExportViewer::failingRowKeepsItsEarlierText()
{
    TForm2 viewer;
    viewer.ShowData(sampleRecords());
    DialogRecorder dialogs;
    // Fills three rows first, so the failing run that follows has earlier text it could leave
    // behind.
    runRange(viewer, QStringLiteral("1"), QStringLiteral("3"));
    // -1..1 gives three rows; -1 fails on the first.
    runRange(viewer, QStringLiteral("-1"), QStringLiteral("1"));
    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("Record -1 is out of range (1 to 85000)")});
    // The failing row shows its number alone; no earlier record stays beside
    // a number it does not belong to.
    QCOMPARE(gridRows(viewer), (QStringList{"-1|", "|", "|"}));

    // Growing the grid again shows empty new rows; the shrunk-away ones are gone.
    runRange(viewer, QStringLiteral("5"), QStringLiteral("4"));
    // A reversed range shrinks the grid to one row without writing it, so row 0 still shows the -1
    // from the failed run.
    QCOMPARE(gridRows(viewer), QStringList{"-1|"});
    // Another reversed range, leaving that single row unchanged.
    runRange(viewer, QStringLiteral("2"), QStringLiteral("1"));
    // The second row is new and starts empty. 85001 then fails in it, showing only its number, so
    // nothing from the rows removed earlier comes back.
    runRange(viewer, QStringLiteral("85000"), QStringLiteral("85001"));
    QCOMPARE(gridRows(viewer), (QStringList{"85000|85000 ", "85001|"}));
}

void TestExportViewer::executeTwiceGivesTheSameGrid()
{
    TForm2 viewer;
    viewer.ShowData(sampleRecords());
    runRange(viewer, QStringLiteral("2"), QStringLiteral("40"));
    const QStringList first = gridRows(viewer);
    // 40-2+1 = 39 rows. A second identical run must neither append nor shift them.
    QCOMPARE(first.size(), 39);
    runRange(viewer, QStringLiteral("2"), QStringLiteral("40"));
    QCOMPARE(gridRows(viewer), first);
}

void TestExportViewer::keyboardWalk()
{
    TForm2 viewer;
    viewer.ShowData(sampleRecords());
    // ShowData shows the window, and focus can only be checked once it is active.
    QVERIFY(QTest::qWaitForWindowActive(&viewer));
    // Ready for a range at once.
    QCOMPARE(QApplication::focusWidget(), viewer.edstart);
    QTest::keyClicks(viewer.edstart, QStringLiteral("2"));
    QTest::keyClick(viewer.edstart, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), viewer.edstop);
    QTest::keyClicks(viewer.edstop, QStringLiteral("4"));
    QTest::keyClick(viewer.edstop, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), viewer.Button1);
    // Space presses the focused push button, the keyboard route to the click used in runRange.
    QTest::keyClick(viewer.Button1, Qt::Key_Space);
    // Range 2 to 4 from the two edits: three rows.
    QCOMPARE(gridRows(viewer), (QStringList{"2|q1ab  ", "3|3     ", "4|4     "}));

    // Into the grid and out again: Tab leaves it, both ways.
    QTest::keyClick(viewer.Button1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), viewer.sg1);
    QTest::keyClick(viewer.sg1, Qt::Key_Down); // the arrows are the grid's
    QCOMPARE(QApplication::focusWidget(), viewer.sg1);
    QTest::keyClick(viewer.sg1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), viewer.edstart);
    // Backtab from Begin goes back to the grid and from the grid to Execute, so the chain is
    // circular in both directions.
    QTest::keyClick(viewer.edstart, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), viewer.sg1);
    QTest::keyClick(viewer.sg1, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), viewer.Button1);
    QTest::keyClick(viewer.Button1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), viewer.sg1);

    // Esc hides the viewer, from the grid too; it keeps its grid and edits.
    QTest::keyClick(viewer.sg1, Qt::Key_Escape);
    QVERIFY(viewer.isHidden());
    QCOMPARE(viewer.edstart->text(), QStringLiteral("2"));
    // The three rows from 2..4 are still there after hiding.
    QCOMPARE(gridRows(viewer).size(), 3);

    // Shown again by the next export: in Begin again.
    viewer.ShowData(sampleRecords());
    QVERIFY(QTest::qWaitForWindowActive(&viewer));
    QCOMPARE(QApplication::focusWidget(), viewer.edstart);
}

void TestExportViewer::failedRangeClearsTheRowsItCannotFill_data()
{
    QTest::addColumn<QString>("begin");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("error");
    // Each after listing 1 to 15, as a user does before trying the end.
    QTest::newRow("past the end") << "84999" << "85010"
                                  << QStringList{"84999|84999 ", "85000|85000 ", "85001|"}
                                  << "Record 85001 is out of range (1 to 85000)";
    // 85001..85003 gives three rows. The first fails at once, so only its number shows and the
    // other two are cleared.
    QTest::newRow("only past the end") << "85001" << "85003" << QStringList{"85001|", "|", "|"}
                                       << "Record 85001 is out of range (1 to 85000)";
    // 0..4 gives five rows; record 0 fails at once and the four after it are cleared.
    QTest::newRow("before the start") << "0" << "4" << QStringList{"0|", "|", "|", "|", "|"}
                                      << "Record 0 is out of range (1 to 85000)";
}

void TestExportViewer::failedRangeClearsTheRowsItCannotFill()
{
    QFETCH(QString, begin);
    QFETCH(QString, end);
    QFETCH(QStringList, rows);
    QFETCH(QString, error);
    // Records 85000 and on hold callsigns here, so a record left from the
    // earlier listing would show.
    QByteArray bytes;
    // Records 1 to 15 are six bytes: "M1T", the letter 'A'+n, "Z" and a blank. Record 7 therefore
    // gets 'A'+7 = 'H', which is what the check on row 7 below expects.
    for (int n = 1; n <= 85000; ++n)
        bytes += n <= 15 ? QByteArray("M1T") + QByteArray(1, char('A' + n)) + "Z " : ExportRecords::numberRecord(n);
    TForm2 viewer;
    viewer.ShowData(ExportReader::fromBytes(bytes));
    DialogRecorder dialogs;
    runRange(viewer, QStringLiteral("1"), QStringLiteral("15"));
    // Index 6 is the seventh row, record 7, proving the 1..15 listing was filled before the
    // failing run.
    QCOMPARE(gridRows(viewer).at(6), QStringLiteral("7|M1THZ "));

    runRange(viewer, begin, end);
    QCOMPARE(dialogs.texts(), QStringList{error});
    // Only the rows the failing range reached are compared here; the loop below covers any rows
    // the earlier listing left beyond them.
    QCOMPARE(gridRows(viewer).mid(0, rows.size()), rows);
    // Every row after the failing one is empty, however far the range went.
    for (const QString &row : gridRows(viewer).mid(rows.size()))
        QCOMPARE(row, QStringLiteral("|"));
    // The last expected row is the failing one. Its record cell, read through the view's model,
    // must be empty so no text from the 1..15 listing sits beside the new number.
    const QModelIndex shown = viewer.sg1->model()->index(rows.size() - 1, 1);
    QCOMPARE(shown.data().toString(), QString());
}

QTEST_MAIN(TestExportViewer)
#include "tst_export_viewer.moc"
