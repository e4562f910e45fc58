// Member search: classification and queries, and the search in the window.
#include "Roster.h"
#include "TestSupport.h"

#include "app/Unit1.h"
#include "lookup/Search.h"
#include "storage/Statements.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// Each test function runs between init and cleanup, so every row of every data table starts from a
// freshly written roster, a fresh DialogRecorder and a newly shown TForm1.
class TestSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void classification_data();
    void classification();
    void displayName();

    void init();
    void cleanup();
    void singleMatch_data();
    void singleMatch();
    void silentKeyMarkComesAndGoes();
    void noMatch_data();
    void noMatch();
    void severalMatchesGiveAPickList();
    void choosingFromThePickList_data();
    void choosingFromThePickList();
    void arrowsWalkThroughThePickList();
    void enterStartsASearchOnlyFromTheBox();
    void engineErrorReachesTheErrorBox();
    void longNamesAreCutWithTheirTooltip();

private:
    // Used by most tests to run one search exactly as a user would from the box.
    void search(const QString &typed);

    // The three objects are created in init and deleted in cleanup in the reverse order of their
    // creation, form first and data folder last.
    TempDataFolder *m_folder = nullptr;
    DialogRecorder *m_dialogs = nullptr;
    TForm1 *m_form = nullptr;
};

// Runs once before any test function, so the display name holds for the whole run.
void TestSearch::initTestCase()
{
    QApplication::setApplicationDisplayName(QStringLiteral("Zelmar Member Lookup"));
}

void TestSearch::classification_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVariant>("param");
    // Each row gives the raw box text, the kind BuildSearch must pick, and the single bound
    // parameter it must carry.
    QTest::newRow("callsign") << "K1ABC" << int(SearchRequest::Callsign) << QVariant(QStringLiteral("K1ABC"));
    QTest::newRow("number") << "123" << int(SearchRequest::Number) << QVariant(qint64(123));
    // Leading zeros and a plus sign are dropped, so "0123" and "+123" both bind the number 123.
    QTest::newRow("leading zero") << "0123" << int(SearchRequest::Number) << QVariant(qint64(123));
    QTest::newRow("plus") << "+123" << int(SearchRequest::Number) << QVariant(qint64(123));
    QTest::newRow("negative") << "-5" << int(SearchRequest::Number) << QVariant(qint64(-5));
    // 2147483648 is one past the largest 32-bit signed int, so it is not taken as a number and
    // falls back to a callsign search with the text as given.
    QTest::newRow("too large") << "2147483648" << int(SearchRequest::Callsign)
                               << QVariant(QStringLiteral("2147483648"));
    QTest::newRow("hex-looking callsign") << "XE1ABC" << int(SearchRequest::Callsign)
                                          << QVariant(QStringLiteral("XE1ABC"));
    // Only plain decimal text counts as a number; "$1F" and "12A" stay callsigns.
    QTest::newRow("dollar") << "$1F" << int(SearchRequest::Callsign) << QVariant(QStringLiteral("$1F"));
    QTest::newRow("12A") << "12A" << int(SearchRequest::Callsign) << QVariant(QStringLiteral("12A"));
    QTest::newRow("empty") << "" << int(SearchRequest::Callsign) << QVariant(QString(QLatin1String("")));
    QTest::newRow("quote in callsign") << "K1'X" << int(SearchRequest::Callsign) << QVariant(QStringLiteral("K1'X"));
    // A double quote in a callsign is bound as an apostrophe, so "K1\"X" and "K1'X" search for the
    // same callsign.
    QTest::newRow("double quote in callsign") << "K1\"X" << int(SearchRequest::Callsign)
                                              << QVariant(QStringLiteral("K1'X"));
    // A leading ! makes a name search: the rest is wrapped in % on both sides, so "!" alone
    // becomes "%%" and inner blanks are kept.
    QTest::newRow("name") << "!SMITH" << int(SearchRequest::Name) << QVariant(QStringLiteral("%SMITH%"));
    QTest::newRow("name alone") << "!" << int(SearchRequest::Name) << QVariant(QStringLiteral("%%"));
    QTest::newRow("name keeps blanks") << "! JO" << int(SearchRequest::Name) << QVariant(QStringLiteral("% JO%"));
    // An apostrophe in a name becomes backslash-apostrophe, the form the roster stores it in, and
    // a double quote is turned into the same thing.
    QTest::newRow("name apostrophe") << "!O'BRIEN" << int(SearchRequest::Name)
                                     << QVariant(QStringLiteral("%O\\'BRIEN%"));
    QTest::newRow("name double quote") << "!O\"BRIEN" << int(SearchRequest::Name)
                                       << QVariant(QStringLiteral("%O\\'BRIEN%"));
    // The _ and % the user types are passed through untouched, so they act as wildcards inside the
    // pattern.
    QTest::newRow("name wildcards") << "!S_I%H" << int(SearchRequest::Name) << QVariant(QStringLiteral("%S_I%H%"));
}

void TestSearch::classification()
{
    QFETCH(QString, search);
    QFETCH(int, kind);
    QFETCH(QVariant, param);
    const SearchRequest request = BuildSearch(search);
    QCOMPARE(int(request.kind), kind);
    QCOMPARE(request.params.size(), 1);
    QCOMPARE(request.params.first(), param);
    // The SQL text must not hold the typed text after its first character, which shows the value
    // travels only as a bound parameter; inputs shorter than two characters are exempt.
    QVERIFY(!request.sql.contains(search.mid(1)) || search.size() < 2);
}

void TestSearch::displayName()
{
    // DisplayName removes the stored backslash before an apostrophe, and leaves other names as
    // they are.
    QCOMPARE(DisplayName(QStringLiteral("O\\'BRIEN, PAT")), QStringLiteral("O'BRIEN, PAT"));
    QCOMPARE(DisplayName(QStringLiteral("PLAIN")), QStringLiteral("PLAIN"));
    QCOMPARE(NotFoundMessage(QStringLiteral("!X")), QStringLiteral("No record found for \"!X\""));
}

void TestSearch::init()
{
    m_folder = new TempDataFolder;
    // Rows are zelmar number, callsign, name, a year-like text and a status; in these rows status
    // 2 is the one that later shows the silent-key mark, while 1, 0 and NULL do not.
    createRoster({
        {1, QStringLiteral("K1ABC"), QStringLiteral("SMITH, JOHN"), QStringLiteral("2030"), 1},
        {2, QStringLiteral("W2XYZ"), QStringLiteral("Goldsmith"), QStringLiteral("2030"), 2},
        {3, QStringLiteral("DUP1"), QStringLiteral("O\\'BRIEN"), QStringLiteral("2030"), QVariant()},
        {4, QStringLiteral("DUP1"), QStringLiteral("JONES"), QStringLiteral("2030"), 0},
        {5, QStringLiteral("XE1ABC"), QStringLiteral("GARCIA"), QStringLiteral("2030"), 1},
        {6, QStringLiteral("k6low"), QStringLiteral("LOWER"), QStringLiteral("2030"), 1},
        {123, QStringLiteral("99"), QStringLiteral("DIGITS"), QStringLiteral("2030"), 1},
        {150, QStringLiteral("N0NAM"), QVariant(), QStringLiteral("2030"), 1},
        {200, QStringLiteral("K1ABC"), QStringLiteral("SMITHERS"), QStringLiteral("2030"), 2},
        {300, QStringLiteral("Q1"), QStringLiteral("ÉMILE SMÍTH"), QStringLiteral("2030"), 1},
        {400, QStringLiteral("K4LONG"),
         QStringLiteral("MAXIMILIANO ALEJANDRO DE LA SANTISIMA TRINIDAD GUTIERREZ-FERNANDEZ Y ORTEGA"),
         QStringLiteral("2030"), 1},
    });
    m_dialogs = new DialogRecorder;
    m_form = new TForm1;
    m_form->show();
    // The form finishes its start-up after being shown, so the test polls until activation has
    // completed before any test sends keys.
    QTRY_VERIFY(m_form->activationCompleted());
}

void TestSearch::cleanup()
{
    delete m_form;
    delete m_dialogs;
    delete m_folder;
}

void TestSearch::search(const QString &typed)
{
    // Focus goes to the box first so the key clicks and the Return land in it; clearing it keeps
    // text from an earlier search out of this one.
    m_form->edSearch->setFocus();
    m_form->edSearch->clear();
    QTest::keyClicks(m_form->edSearch, typed);
    QTest::keyClick(m_form->edSearch, Qt::Key_Return);
}

void TestSearch::singleMatch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("zelmar");
    QTest::addColumn<QString>("callsign");
    QTest::addColumn<QString>("name");
    // The callsign is upper-cased and trimmed before the lookup, so "w2xyz" and "  W2XYZ  " both
    // find member 2.
    QTest::newRow("callsign typed in lower case") << "w2xyz" << "2" << "W2XYZ" << "Goldsmith";
    QTest::newRow("blanks around") << "  W2XYZ  " << "2" << "W2XYZ" << "Goldsmith";
    // Digits look up the zelmar number, not the callsign: "123" finds member 123 even though its
    // callsign is "99".
    QTest::newRow("number") << "123" << "123" << "99" << "DIGITS";
    QTest::newRow("number with zeros") << "000123" << "123" << "99" << "DIGITS";
    QTest::newRow("number with plus") << "+123" << "123" << "99" << "DIGITS";
    QTest::newRow("hex-looking callsign") << "xe1abc" << "5" << "XE1ABC" << "GARCIA";
    QTest::newRow("name part") << "!jone" << "4" << "DUP1" << "JONES";
    // The stored "O\\'BRIEN" is shown as "O'BRIEN" after a single match.
    QTest::newRow("apostrophe in name") << "!o'brien" << "3" << "DUP1" << "O'BRIEN";
    QTest::newRow("double quote for apostrophe") << "!O\"BRI" << "3" << "DUP1" << "O'BRIEN";
    QTest::newRow("underscore wildcard") << "!J_NES" << "4" << "DUP1" << "JONES";
    QTest::newRow("percent wildcard") << "!GAR%A" << "5" << "XE1ABC" << "GARCIA";
}

void TestSearch::singleMatch()
{
    QFETCH(QString, typed);
    QFETCH(QString, zelmar);
    QFETCH(QString, callsign);
    QFETCH(QString, name);
    search(typed);
    // A single match shows no dialog, leaves the pick list hidden and empties the box.
    QCOMPARE(m_dialogs->shown.size(), 0);
    QCOMPARE(m_form->lblZelmar->text(), zelmar);
    QCOMPARE(m_form->lblCallsign->text(), callsign);
    QCOMPARE(m_form->lblName->text(), name);
    QVERIFY(m_form->cboSearch->isHidden());
    QCOMPARE(m_form->edSearch->text(), QString());
}

void TestSearch::silentKeyMarkComesAndGoes()
{
    search(QStringLiteral("W2XYZ"));
    QVERIFY(m_form->GetisSK());
    QVERIFY(m_form->lblSK->isVisible());
    // Member 3 has a NULL status, and the mark set by the previous search must be hidden again.
    search(QStringLiteral("3")); // status NULL is no silent key
    QVERIFY(!m_form->GetisSK());
    QVERIFY(m_form->lblSK->isHidden());
    search(QStringLiteral("200"));
    QVERIFY(m_form->lblSK->isVisible());
    search(QStringLiteral("4")); // status 0
    QVERIFY(m_form->lblSK->isHidden());
}

void TestSearch::noMatch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown callsign") << "N0PE" << "No record found for \"N0PE\"";
    // An empty box and a box of blanks both report the empty text after trimming.
    QTest::newRow("empty box") << "" << "No record found for \"\"";
    QTest::newRow("blanks only") << "   " << "No record found for \"\"";
    // "99" is taken as zelmar 99, which does not exist, although a callsign "99" is in the roster.
    QTest::newRow("digits are a number") << "99" << "No record found for \"99\"";
    // The message shows the upper-cased text, and the lower-case callsign stored as "k6low" is not
    // found by it.
    QTest::newRow("stored in lower case") << "k6low" << "No record found for \"K6LOW\"";
    QTest::newRow("name keeps its !") << "!nobody" << "No record found for \"!NOBODY\"";
    QTest::newRow("quote in callsign") << "K1'ABC" << "No record found for \"K1'ABC\"";
    // Quotes and an OR clause stay literal text in the bound value, so nothing matches.
    QTest::newRow("injection attempt") << "' OR ''='" << "No record found for \"' OR ''='\"";
    QTest::newRow("too large number") << "2147483648" << "No record found for \"2147483648\"";
    QTest::newRow("inner blank") << "K1 ABC" << "No record found for \"K1 ABC\"";
}

void TestSearch::noMatch()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    // A successful search first fills every label, so the checks below prove a failed search
    // clears them.
    search(QStringLiteral("W2XYZ"));
    QString boxWhileOpen;
    // Captured by reference so the box's text can be read while the message is on screen, before
    // the form empties it.
    m_dialogs->onShown = [&](const ShownDialog &) { boxWhileOpen = m_form->edSearch->text(); };
    m_form->edSearch->setText(typed);
    // The Search button runs the same path as Enter in the box.
    m_form->Button1->click();
    QCOMPARE(m_dialogs->shown.size(), 1);
    const ShownDialog &shown = m_dialogs->shown.first();
    QCOMPARE(shown.kind, ShownDialog::Centered);
    QCOMPARE(shown.type, int(mtError));
    QCOMPARE(shown.owner, m_form);
    QCOMPARE(shown.text, message);
    // While the message is open the box shows the typed text upper-cased; it is emptied only after
    // the message.
    QCOMPARE(boxWhileOpen, typed.toUpper());
    QCOMPARE(m_form->edSearch->text(), QString());
    QCOMPARE(m_form->lblCallsign->text(), QString());
    QCOMPARE(m_form->lblName->text(), QString());
    QCOMPARE(m_form->lblZelmar->text(), QString());
    QVERIFY(m_form->lblSK->isHidden());
}

void TestSearch::severalMatchesGiveAPickList()
{
    search(QStringLiteral("!smith"));
    QComboBox *list = m_form->cboSearch;
    QVERIFY(list->isVisible());
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    // A-Z match in any case; other letters only in the same case.
    QCOMPARE(items, QStringList({QStringLiteral("SMITH, JOHN,K1ABC,1"), QStringLiteral("Goldsmith,W2XYZ,2"),
                                 QStringLiteral("SMITHERS,K1ABC,200")}));
    // The list opens with nothing chosen, so no member is shown until the user picks one.
    QCOMPARE(list->currentIndex(), -1);
    QCOMPARE(list->currentText(), QString());
    QVERIFY(!list->view()->isVisible());
    QCOMPARE(m_form->lblName->text(), QString());

    search(QStringLiteral("DUP1")); // a callsign shared by two members
    items.clear();
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    QCOMPARE(items, QStringList({QStringLiteral("O'BRIEN,DUP1,3"), QStringLiteral("JONES,DUP1,4")}));

    search(QStringLiteral("!")); // every member with a name
    // "!" becomes "%%", which matches every non-NULL name: 11 rows less member 150, whose name is
    // NULL, gives 10.
    QCOMPARE(list->count(), 10);
    search(QStringLiteral("K7"));
    // A search with no match hides the list and empties it as well as showing its message.
    QVERIFY(list->isHidden());
    QCOMPARE(list->count(), 0);
}

void TestSearch::choosingFromThePickList_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("zelmar");
    QTest::newRow("plain name") << "!SMITH" << 1 << "2";
    // Index 0 is "SMITH, JOHN,K1ABC,1", whose name holds a comma, so the member must be taken from
    // the part after the last comma.
    QTest::newRow("name with a comma") << "!SMITH" << 0 << "1";
    // Member 200 shares callsign K1ABC with member 1, so picking it proves the choice goes by
    // zelmar number, not by callsign.
    QTest::newRow("shared callsign") << "!SMITH" << 2 << "200";
}

void TestSearch::choosingFromThePickList()
{
    QFETCH(QString, typed);
    QFETCH(int, index);
    QFETCH(QString, zelmar);
    search(typed);
    QComboBox *list = m_form->cboSearch;
    QVERIFY(list->isVisible());
    const QString chosen = list->itemText(index);
    list->setFocus();
    list->showPopup();
    QTRY_VERIFY(list->view()->isVisible());
    const QModelIndex item = list->model()->index(index, 0);
    list->view()->setCurrentIndex(item);
    // Return in the open popup chooses the row set as current just before it.
    QTest::keyClick(list->view(), Qt::Key_Return);
    QTRY_COMPARE(m_form->lblZelmar->text(), zelmar);
    // The zelmar shown is the last comma-separated field of the chosen item.
    QVERIFY(chosen.endsWith(QLatin1Char(',') + zelmar));
    QVERIFY(list->isHidden());
    QCOMPARE(m_dialogs->shown.size(), 0);
}

void TestSearch::arrowsWalkThroughThePickList()
{
    search(QStringLiteral("!smith"));
    QComboBox *list = m_form->cboSearch;
    QVERIFY(list->isVisible());
    // From the box, as a keyboard user gets there: Tab past Search.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Tab order from the box runs to the Search button and then to the pick list.
    QCOMPARE(QApplication::focusWidget(), m_form->Button1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(list->hasFocus());

    struct Step
    {
        Qt::Key key;
        const char *zelmar;
        bool silentKey;
    };
    // Each key shows its member; the list stays with the focus in it.
    const Step steps[] = {
        {Qt::Key_Down, "1", false}, {Qt::Key_Down, "2", true},     {Qt::Key_Up, "1", false},
        {Qt::Key_Up, "1", false},   {Qt::Key_PageDown, "200", true}, {Qt::Key_Down, "200", true},
        {Qt::Key_Up, "2", true},
    };
    for (const Step &step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.key);
        QCOMPARE(m_form->lblZelmar->text(), QString::fromLatin1(step.zelmar));
        QCOMPARE(m_form->lblSK->isVisible(), step.silentKey);
        QVERIFY(list->isVisible());
        QCOMPARE(list->count(), 3);
        QVERIFY(list->hasFocus());
        // Arrow keys change the shown member without opening the popup.
        QVERIFY(!list->view()->isVisible());
    }
    // After the last step, Up from 200 shows member 2, Goldsmith.
    QCOMPARE(m_form->lblName->text(), QStringLiteral("Goldsmith"));
    QCOMPARE(m_form->lblCallsign->text(), QStringLiteral("W2XYZ"));

    // Enter chooses the member on show: the list goes, the box has the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(m_form->lblZelmar->text(), QStringLiteral("2"));
    QVERIFY(list->isHidden());
    QCOMPARE(list->count(), 0);
    // The focus returns to the box after the choice is handled, so the check waits for it.
    QTRY_COMPARE(QApplication::focusWidget(), m_form->edSearch);
    QCOMPARE(m_dialogs->shown.size(), 0);

    // Alt+Down still opens the list, where Enter chooses as before.
    search(QStringLiteral("!smith"));
    list->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::AltModifier);
    QTRY_VERIFY(list->view()->isVisible());
    // Home then Down lands on index 1, member 2.
    QTest::keyClick(list->view(), Qt::Key_Home);
    QTest::keyClick(list->view(), Qt::Key_Down);
    QTest::keyClick(list->view(), Qt::Key_Return);
    QTRY_COMPARE(m_form->lblZelmar->text(), QStringLiteral("2"));
    QVERIFY(list->isHidden());
}

void TestSearch::enterStartsASearchOnlyFromTheBox()
{
    // Shift+Enter searches too.
    m_form->edSearch->setFocus();
    QTest::keyClicks(m_form->edSearch, QStringLiteral("w2xyz"));
    // Shift with the keypad Enter still starts a search.
    QTest::keyClick(m_form->edSearch, Qt::Key_Enter, Qt::ShiftModifier);
    QCOMPARE(m_form->lblZelmar->text(), QStringLiteral("2"));

    // Enter released in the box after a message took the press (closing it)
    // does not search the emptied box again.
    search(QStringLiteral("NOPE"));
    QCOMPARE(m_dialogs->shown.size(), 1);
    // Only the release of Return reaches the box here, and it must not trigger a second search of
    // the emptied box.
    QTest::keyRelease(m_form->edSearch, Qt::Key_Return);
    QCOMPARE(m_dialogs->shown.size(), 1);

    // Other keys do nothing.
    QTest::keyClicks(m_form->edSearch, QStringLiteral("W2XYZ"));
    QTest::keyClick(m_form->edSearch, Qt::Key_Tab);
    // Tab does not search, and the labels were already emptied by the failed NOPE search.
    QCOMPARE(m_form->lblZelmar->text(), QString());
}

void TestSearch::engineErrorReachesTheErrorBox()
{
    // A pick list and a shown member with the silent-key mark are set up first, so the error path
    // must be seen to hide both.
    search(QStringLiteral("!SMITH"));
    QVERIFY(m_form->cboSearch->isVisible());
    search(QStringLiteral("W2XYZ"));
    // Dropping the table through the form's own query makes the next lookup fail inside the
    // database engine.
    m_form->FDQuery1.ExecSQL(QStringLiteral("drop table members"));
    m_dialogs->clear();
    search(QStringLiteral("K1ABC"));
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown.first().kind, ShownDialog::ErrorBox);
    // The engine's message reaches the error box with a full stop added.
    QCOMPARE(m_dialogs->shown.first().text, QStringLiteral("no such table: members."));
    QCOMPARE(m_form->lblZelmar->text(), QString());
    QVERIFY(m_form->lblSK->isHidden());
    QVERIFY(m_form->cboSearch->isHidden());
    // Unlike a search that finds nothing, an engine error leaves the typed text in the box.
    QCOMPARE(m_form->edSearch->text(), QStringLiteral("K1ABC"));
}

void TestSearch::longNamesAreCutWithTheirTooltip()
{
    const QString full = QStringLiteral("MAXIMILIANO ALEJANDRO DE LA SANTISIMA TRINIDAD GUTIERREZ-FERNANDEZ Y ORTEGA");
    search(QStringLiteral("400"));
    QLabel *name = m_form->lblName;
    // A name too wide for the window ends in an ellipsis (U+2026) after the longest prefix that
    // fits, and the tooltip keeps the whole name.
    QVERIFY(name->text().endsWith(QChar(0x2026)));
    QVERIFY(full.startsWith(name->text().chopped(1)));
    QCOMPARE(name->toolTip(), full);
    // Whole letters up to the window's edge, none past it.
    QVERIFY(name->geometry().right() < m_form->centralWidget()->width());
    // Both checks hold the label inside the central widget and its text within the label's width.
    QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= name->width());

    // A name that fits is shown whole, without a tooltip.
    search(QStringLiteral("4"));
    QCOMPARE(name->text(), QStringLiteral("JONES"));
    // The tooltip from the long name is cleared when the next name fits.
    QVERIFY(name->toolTip().isEmpty());
    QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= name->width());
}

QTEST_MAIN(TestSearch)
#include "test_search.moc"
