// Callsign suggestions: the matching rule, the list under the search box,
// its setting, and its refresh after an import.
#include "MasterFileBuilder.h"
#include "Roster.h"
#include "TestSupport.h"

#include "app/Unit1.h"
#include "lookup/CallsignIndex.h"
#include "lookup/Suggestions.h"
#include "platform/ThemeManager.h"
#include "storage/DataFolder.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include <algorithm>

// The rule and model tests need no window, and init returns early for them; the rest open a TForm1
// on a fresh folder holding tableRoster() and drive its search box with keys and clicks.
class TestSuggest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void suggests_data();
    void suggests();
    void matching_data();
    void matching();
    void budgetBoundsTheWork_data();
    void budgetBoundsTheWork();
    void partialListEndsInARowThatSaysSo();

    void init();
    void cleanup();
    void listFollowsTyping();
    void keyboardPath();
    void highlightInTheThemesColours();
    void escapeAndPlainEnter();
    void clickShowsTheMember();
    void settingSavedAtOnceAndReadAtStart();
    void refreshedAfterAnImport();
    void nameSearchTooLong_data();
    void nameSearchTooLong();

private:
    QStringList shown() const; // callsigns in the list now
    QListView *list() const;
    int highlighted() const; // the highlighted entry of the open list, or -1
    QAction *menuItem() const; // Options > Suggest Callsigns
    void type(const QString &text);

    // Null for the window-free tests, so cleanup's deletes do nothing there.
    TempDataFolder *m_folder = nullptr;
    DialogRecorder *m_dialogs = nullptr;
    TForm1 *m_form = nullptr;
};

namespace {

// The small roster of the matching table, with 25 members under W7A for the cut.
std::vector<RosterRow> tableRoster()
{
    // k2low is stored in lower case, OH2ÅB holds a letter of two UTF-8 bytes, and member 12 has a
    // null callsign while member 13 has an empty one.
    std::vector<RosterRow> rows = {
        {1, QStringLiteral("K1ABC"), QStringLiteral("SMITH, JOHN"), QStringLiteral("2030"), 1},
        {2, QStringLiteral("K1AB"), QStringLiteral("O\\'BRIEN"), QStringLiteral("2030"), 1},
        {3, QStringLiteral("K1XYZ"), QStringLiteral("JONES"), QStringLiteral("2030"), 2},
        {4, QStringLiteral("AK1A"), QStringLiteral("AKANA"), QStringLiteral("2030"), 1},
        {5, QStringLiteral("W1ABC"), QStringLiteral("WHITE"), QStringLiteral("2030"), 1},
        {6, QStringLiteral("N0ABC"), QStringLiteral("NOLAN"), QStringLiteral("2030"), 1},
        {7, QStringLiteral("VE3ABC"), QStringLiteral("VERNE"), QStringLiteral("2030"), 1},
        {8, QStringLiteral("k2low"), QStringLiteral("LOWE"), QStringLiteral("2030"), 1},
        {9, QStringLiteral("K9ZZ"), QStringLiteral("ZANE"), QStringLiteral("2030"), 1},
        {10, QStringLiteral("DL1ABCD"), QStringLiteral("DIETER"), QStringLiteral("2030"), 1},
        {11, QStringLiteral("OH2ÅB"), QStringLiteral("AHO"), QStringLiteral("2030"), 1},
        {12, QVariant(), QStringLiteral("NO CALL"), QStringLiteral("2030"), 1},
        {13, QStringLiteral(""), QStringLiteral("EMPTY CALL"), QStringLiteral("2030"), 1},
    };
    // Added in reverse, W7A24 first and W7A00 last (i = 0 gives 24 - 0 = 24), so the cut at 20
    // shows the list is sorted rather than in roster order.
    for (int i = 0; i < 25; ++i)
        rows.push_back({100 + i, QStringLiteral("W7A%1").arg(24 - i, 2, 10, QLatin1Char('0')),
                        QStringLiteral("SEVEN %1").arg(i), QStringLiteral("2030"), 1});
    return rows;
}

} // namespace

void TestSuggest::initTestCase()
{
    QApplication::setApplicationDisplayName(QStringLiteral("Zelmar Member Lookup"));
}

void TestSuggest::suggests_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("suggests");
    // Suggestions need two or more characters and must not start with '!' or a digit; a wildcard
    // may come first.
    QTest::newRow("two letters") << "K1" << true;
    QTest::newRow("one letter") << "K" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("name search") << "!K1" << false;
    QTest::newRow("number") << "12" << false;
    QTest::newRow("digit first") << "1AB" << false;
    QTest::newRow("wildcard first") << "?1" << true;
}

void TestSuggest::suggests()
{
    QFETCH(QString, text);
    QFETCH(bool, suggests);
    QCOMPARE(CallsignIndex::Suggests(text), suggests);
}

void TestSuggest::matching_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected"); // callsigns, blank-separated
    // Callsigns starting with the text come first in callsign order, then those holding it further
    // in, also in callsign order: K1 starts K1AB, K1ABC and K1XYZ, and AK1A holds it.
    QTest::newRow("prefix, then further in") << "K1" << 20 << "K1AB K1ABC K1XYZ AK1A";
    QTest::newRow("whole callsign") << "K1ABC" << 20 << "K1ABC";
    // No callsign starts with ABC, so all five fall in the second group, in callsign order.
    QTest::newRow("infix") << "ABC" << 20 << "DL1ABCD K1ABC N0ABC VE3ABC W1ABC";
    QTest::newRow("lower-case input") << "k1x" << 20 << "K1XYZ";
    // The index hands back K2LOW in upper case though the roster row holds k2low.
    QTest::newRow("stored in lower case") << "K2L" << 20 << "K2LOW";
    QTest::newRow("one-character wildcard") << "K?A*" << 20 << "K1AB K1ABC AK1A";
    // K1AB, K1ABC and W1ABC match from their first character; AK1A and DL1ABCD match from their
    // second, so they come after.
    QTest::newRow("wildcard first") << "?1A" << 20 << "K1AB K1ABC W1ABC AK1A DL1ABCD";
    QTest::newRow("leading run finds anywhere") << "*ABC" << 20 << "DL1ABCD K1ABC N0ABC VE3ABC W1ABC";
    QTest::newRow("run inside") << "K*Z" << 20 << "K1XYZ K9ZZ";
    // ? covers Å as one character, though it is two bytes in UTF-8.
    QTest::newRow("wildcard over a two-byte letter") << "OH2?B" << 20 << "OH2ÅB";
    QTest::newRow("non-ASCII upper-cased") << "2åb" << 20 << "OH2ÅB";
    // Of the 25 W7A members only the 20 lowest are kept, in order.
    QTest::newRow("the cut at 20") << "W7" << 20
                                   << "W7A00 W7A01 W7A02 W7A03 W7A04 W7A05 W7A06 W7A07 W7A08 W7A09 "
                                      "W7A10 W7A11 W7A12 W7A13 W7A14 W7A15 W7A16 W7A17 W7A18 W7A19";
    QTest::newRow("no limit") << "7A2" << -1 << "W7A20 W7A21 W7A22 W7A23 W7A24";
    // AK1A is the only callsign starting with A, so the limit of 3 cuts inside the second group
    // after DL1ABCD and K1AB.
    QTest::newRow("cut inside the second group") << "A" << 3 << "AK1A DL1ABCD K1AB";
    QTest::newRow("no match") << "ZZZ9" << 20 << "";
    // Ten characters, while the longest callsign here, DL1ABCD, has seven.
    QTest::newRow("too long to match") << "K1ABCDEFGH" << 20 << "";
    QTest::newRow("more wildcards than letters") << "??????????" << 20 << "";
    // A slash: the base call, as the log check counts the call.
    QTest::newRow("portable") << "K1ABC/P" << 20 << "K1ABC";
    QTest::newRow("portable, lower case") << "k1xyz/qrp" << 20 << "K1XYZ";
    // Both the part before and the part after a slash can be the base call: K1AB from VE3/K1AB,
    // K1ABC from K1ABC/P.
    QTest::newRow("prefixed") << "VE3/K1AB" << 20 << "K1AB K1ABC";
    QTest::newRow("prefixed, call being typed") << "W1/K1" << 20 << "K1AB K1ABC K1XYZ AK1A";
    QTest::newRow("call being typed after a slash") << "K1ABC/" << 20 << "K1ABC";
    QTest::newRow("wildcards before a slash") << "K?A*/P" << 20 << "K1AB K1ABC AK1A";
    QTest::newRow("slash alone") << "/" << 20 << "";
}

void TestSuggest::matching()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QString, expected);
    std::vector<CallsignIndex::Row> rows;
    for (const RosterRow &row : tableRoster()) {
        // Rows without a callsign stay out of the index built in memory; the empty callsign of
        // member 13 goes in.
        if (!row.callsign.isNull())
            rows.push_back({row.zelmar.toLongLong(), row.callsign.toString().toUtf8()});
    }
    CallsignIndex index;
    index.assign(rows);
    QStringList found;
    // Match gives entry positions; callsign(e) gives that entry's stored bytes, read back here as
    // UTF-8.
    for (qsizetype e : index.Match(SuggestionText(text), limit))
        found << QString::fromUtf8(index.callsign(e).data(), qsizetype(index.callsign(e).size()));
    QCOMPARE(found.join(QLatin1Char(' ')), expected);

    // The index read from the database agrees, and the members come with it.
    TempDataFolder folder;
    createRoster(tableRoster());
    DbConnection connection;
    connection.Open(DataFolder::file(QStringLiteral("quib1.db")));
    CallsignIndex loaded;
    loaded.load(connection);
    QCOMPARE(loaded.size(), index.size());
    QStringList members;
    for (const MemberText &m : PartialSearch(loaded, connection, text, limit))
        members << m.callsign.toUpper();
    QCOMPARE(members.join(QLatin1Char(' ')), expected);
}

void TestSuggest::budgetBoundsTheWork_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("budget");
    QTest::addColumn<bool>("partial");
    // 2,000 callsigns AA0A .. of four or five characters.
    QTest::newRow("wildcards only, too short for any") << "??????????" << 10 << false;
    QTest::newRow("wildcards only, cut") << "????" << 50 << true;
    QTest::newRow("scattered letters, cut") << "A*B*C*" << 20 << true;
    QTest::newRow("scattered letters, budget enough") << "A*B*C*" << 100000 << false;
    QTest::newRow("no wildcard: never cut") << "AB" << 1 << false;
    QTest::newRow("no budget") << "?A?B" << -1 << false;
}

void TestSuggest::budgetBoundsTheWork()
{
    QFETCH(QString, text);
    QFETCH(int, budget);
    QFETCH(bool, partial);
    std::vector<CallsignIndex::Row> rows;
    for (int i = 0; i < 2000; ++i) {
        QByteArray call;
        // Four characters for even i and five for odd i: i = 27 gives B, B (27 / 26 = 1), 7, H
        // (189 % 26 = 7) and, being odd, L (297 % 26 = 11), so BB7HL.
        call += char('A' + i % 26);
        call += char('A' + i / 26 % 26);
        call += char('0' + i % 10);
        call += char('A' + i * 7 % 26);
        if (i % 2)
            call += char('A' + i * 11 % 26);
        rows.push_back({i + 1, call});
    }
    CallsignIndex index;
    index.assign(rows);
    // The full list, with no budget, to check the budgeted list against.
    const std::vector<qsizetype> all = index.Match(text, -1);
    // Starts opposite to the expected answer, so the check below proves Match sets the flag
    // whether it cuts or not.
    bool cut = !partial;
    const std::vector<qsizetype> found = index.Match(text, -1, budget, &cut);
    QCOMPARE(cut, partial);
    if (!partial) {
        // Uncut, the budgeted search must equal the full one, order included.
        QCOMPARE(found, all);
        return;
    }
    // A part of the whole, never an entry that does not match.
    QVERIFY(found.size() <= all.size());
    for (qsizetype e : found)
        QVERIFY(std::find(all.begin(), all.end(), e) != all.end());
}

void TestSuggest::partialListEndsInARowThatSaysSo()
{
    SuggestionModel model;
    // One member with the partial flag set gives a second row holding kPartialText, which cannot
    // be chosen and is not counted as a member.
    model.setMembers({{QStringLiteral("1"), QStringLiteral("K1AB"), QStringLiteral("SMITH"), QString(), QString()}},
                     true);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.memberCount(), 1);
    QCOMPARE(model.index(1).data().toString(), QString::fromLatin1(SuggestionModel::kPartialText));
    QCOMPARE(model.flags(model.index(1)), Qt::NoItemFlags); // cannot be chosen
    QVERIFY(model.flags(model.index(0)) & Qt::ItemIsSelectable);
    model.setMembers({});
    QCOMPARE(model.rowCount(), 0);
}

void TestSuggest::init()
{
    // The rule itself needs no window.
    const QByteArray test = QTest::currentTestFunction();
    if (test == "suggests" || test == "matching" || test == "budgetBoundsTheWork"
        || test == "partialListEndsInARowThatSaysSo")
        return;
    // Folder and roster come before the form, so the form opens on this roster; the test waits for
    // activation before any typing.
    m_folder = new TempDataFolder;
    createRoster(tableRoster());
    m_dialogs = new DialogRecorder;
    m_form = new TForm1;
    m_form->show();
    QTRY_VERIFY(m_form->activationCompleted());
    m_form->edSearch->setFocus();
}

void TestSuggest::cleanup()
{
    // Pointers are set back to null so the next window-free test's cleanup deletes nothing twice.
    delete m_form;
    delete m_dialogs;
    delete m_folder;
    m_form = nullptr;
    m_dialogs = nullptr;
    m_folder = nullptr;
}

QListView *TestSuggest::list() const
{
    auto *view = m_form->findChild<QListView *>(QStringLiteral("lstSuggest"));
    // Q_ASSERT only checks in debug builds.
    Q_ASSERT(view);
    return view;
}

int TestSuggest::highlighted() const
{
    const QModelIndex current = list()->currentIndex();
    // A hidden list counts as no highlight, even if it still keeps a current index.
    return list()->isVisible() && current.isValid() ? current.row() : -1;
}

QAction *TestSuggest::menuItem() const
{
    auto *item = m_form->findChild<QAction *>(QStringLiteral("SuggestCallsigns1"));
    Q_ASSERT(item);
    return item;
}

QStringList TestSuggest::shown() const
{
    QStringList calls;
    if (!list()->isVisible())
        return calls;
    const QAbstractItemModel *model = list()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        calls << model->index(row, 0).data().toString().section(QLatin1Char(' '), 0, 0);
    return calls;
}

void TestSuggest::type(const QString &text)
{
    // keyClicks adds to the text already in the box, so type("1") after "k" gives k1; the list may
    // come later, which is why the tests wait for it with QTRY.
    QTest::keyClicks(m_form->edSearch, text);
    QApplication::processEvents();
}

void TestSuggest::listFollowsTyping()
{
    type(QStringLiteral("k"));
    QVERIFY(shown().isEmpty()); // one character is not enough
    type(QStringLiteral("1"));
    QTRY_COMPARE(shown(), QStringList({"K1AB", "K1ABC", "K1XYZ", "AK1A"}));
    // Each entry names its member too.
    QCOMPARE(list()->model()->index(0, 0).data().toString(), QStringLiteral("K1AB  O'BRIEN"));
    // The box now holds k1ab.
    type(QStringLiteral("ab"));
    QTRY_COMPARE(shown(), QStringList({"K1AB", "K1ABC"}));
    QCOMPARE(QApplication::focusWidget(), m_form->edSearch);
    // k1abQ matches nothing.
    type(QStringLiteral("Q"));
    QTRY_VERIFY(list()->isHidden()); // no match: no list

    // A portable or prefixed call is suggested by its base call.
    m_form->edSearch->clear();
    type(QStringLiteral("k1abc/p"));
    QTRY_COMPARE(shown(), QStringList({"K1ABC"}));
    m_form->edSearch->clear();
    type(QStringLiteral("w1/k1x"));
    QTRY_COMPARE(shown(), QStringList({"K1XYZ"}));

    // A name search, a number and a single character each keep the list closed.
    for (const char *text : {"!K1", "12", "9"}) {
        m_form->edSearch->clear();
        type(QString::fromLatin1(text));
        QApplication::processEvents();
        QVERIFY2(list()->isHidden(), text);
    }
    // Typing alone never brings up a dialog.
    QCOMPARE(m_dialogs->shown.size(), 0);
}

void TestSuggest::keyboardPath()
{
    type(QStringLiteral("K1"));
    QTRY_VERIFY(list()->isVisible());
    QCOMPARE(highlighted(), -1);
    // The first Down goes from no entry to entry 0.
    QTest::keyClick(m_form->edSearch, Qt::Key_Down);
    QCOMPARE(highlighted(), 0);
    // Down, Down, Up: 0 to 1 to 2 and back to 1.
    QTest::keyClick(m_form->edSearch, Qt::Key_Down);
    QTest::keyClick(m_form->edSearch, Qt::Key_Down);
    QTest::keyClick(m_form->edSearch, Qt::Key_Up);
    QCOMPARE(highlighted(), 1);
    QTest::keyClick(m_form->edSearch, Qt::Key_Up);
    QTest::keyClick(m_form->edSearch, Qt::Key_Up); // above the first: no entry
    QCOMPARE(highlighted(), -1);
    // From no entry, six Downs over four entries stop on entry 3.
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(m_form->edSearch, Qt::Key_Down); // stops at the last
    QCOMPARE(highlighted(), 3);
    QCOMPARE(m_form->edSearch->text(), QStringLiteral("K1")); // the keys never edit the text
    QCOMPARE(QApplication::focusWidget(), m_form->edSearch);

    // Return takes the highlighted entry, shows its member, empties the box and closes the list.
    QTest::keyClick(m_form->edSearch, Qt::Key_Return); // AK1A
    QCOMPARE(m_form->lblZelmar->text(), QStringLiteral("4"));
    QCOMPARE(m_form->lblCallsign->text(), QStringLiteral("AK1A"));
    QCOMPARE(m_form->lblName->text(), QStringLiteral("AKANA"));
    QCOMPARE(m_form->edSearch->text(), QString());
    QVERIFY(list()->isHidden());
    QCOMPARE(QApplication::focusWidget(), m_form->edSearch);
    QCOMPARE(m_dialogs->shown.size(), 0);

    // A silent key chosen from the list shows its mark, as any search does.
    type(QStringLiteral("K1X"));
    QTest::keyClick(m_form->edSearch, Qt::Key_Down);
    QTest::keyClick(m_form->edSearch, Qt::Key_Enter);
    QCOMPARE(m_form->lblZelmar->text(), QStringLiteral("3"));
    QVERIFY(m_form->lblSK->isVisible());
}

// The highlighted entry is drawn in the theme's own highlight colours, dark
// themes included, and its text reads on it.
void TestSuggest::highlightInTheThemesColours()
{
    type(QStringLiteral("K1"));
    QTRY_VERIFY(list()->isVisible());
    // Two Downs highlight entry 1, K1ABC, so entry 0 stays plain for comparison.
    QTest::keyClick(m_form->edSearch, Qt::Key_Down);
    QTest::keyClick(m_form->edSearch, Qt::Key_Down);
    for (const char *theme : {"Cyan Night", "Carbon", "Obsidian", "Windows10 Dark", "Tablet Dark", "Sky"}) {
        m_form->SetTheme(QString::fromLatin1(theme));
        const QPalette palette = ThemeManager::StylePalette(QString::fromLatin1(theme));
        const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
        const QColor text = palette.color(QPalette::Active, QPalette::HighlightedText);
        // The theme's own pair must reach a contrast of 4.5 before the drawn list is checked.
        QVERIFY2(ThemeManager::ContrastRatio(highlight, text) >= 4.5, theme);
        QListView *view = list();
        const QRect row = view->visualRect(view->model()->index(1, 0));
        const QImage shot = view->viewport()->grab().toImage();
        // A pixel 3 in from the right edge of the row, at its middle, is taken as background.
        QCOMPARE(QColor(shot.pixel(row.right() - 3, row.center().y())), highlight);
        int textPixels = 0, otherRow = 0;
        // Pixels in the highlighted row that stand out from the highlight by more than 3 count as
        // text; more than 20 are needed.
        for (int x = row.left(); x < row.right(); ++x) {
            for (int y = row.top(); y <= row.bottom(); ++y)
                textPixels += ThemeManager::ContrastRatio(QColor(shot.pixel(x, y)), highlight) > 3.0;
        }
        const QRect plain = view->visualRect(view->model()->index(0, 0));
        // The unhighlighted row must not be painted in the highlight colour.
        otherRow = QColor(shot.pixel(plain.right() - 3, plain.center().y())) == highlight;
        QVERIFY2(textPixels > 20, theme);
        QVERIFY2(!otherRow, theme);
    }
}

void TestSuggest::escapeAndPlainEnter()
{
    type(QStringLiteral("K1"));
    QTRY_VERIFY(list()->isVisible());
    // Escape closes the list and keeps the text.
    QTest::keyClick(m_form->edSearch, Qt::Key_Escape);
    QVERIFY(list()->isHidden());
    QCOMPARE(m_form->edSearch->text(), QStringLiteral("K1"));
    QTest::keyClick(m_form->edSearch, Qt::Key_Down); // a closed list stays closed
    QVERIFY(list()->isHidden());

    // Enter with no entry highlighted is the designed exact search.
    type(QStringLiteral("ABC"));
    QTRY_VERIFY(list()->isVisible());
    QTest::keyClick(m_form->edSearch, Qt::Key_Return);
    QCOMPARE(m_form->lblZelmar->text(), QStringLiteral("1"));
    QVERIFY(list()->isHidden());
    // K1A is no callsign, so an exact search at once brings the no-record message and no list.
    type(QStringLiteral("K1A"));
    QTest::keyClick(m_form->edSearch, Qt::Key_Return); // even before the list has come
    QCOMPARE(m_dialogs->texts(), QStringList({QStringLiteral("No record found for \"K1A\"")}));
    QVERIFY(list()->isHidden());
}

void TestSuggest::clickShowsTheMember()
{
    type(QStringLiteral("ABC"));
    QTRY_COMPARE(shown(), QStringList({"DL1ABCD", "K1ABC", "N0ABC", "VE3ABC", "W1ABC"}));
    QListView *view = list();
    // The third entry is N0ABC, member 6.
    const QRect item = view->visualRect(view->model()->index(2, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    QCOMPARE(m_form->lblZelmar->text(), QStringLiteral("6"));
    QCOMPARE(m_form->lblCallsign->text(), QStringLiteral("N0ABC"));
    QVERIFY(view->isHidden());
    QCOMPARE(QApplication::focusWidget(), m_form->edSearch);
}

void TestSuggest::settingSavedAtOnceAndReadAtStart()
{
    const QString cfg = m_folder->file(QStringLiteral("quib.cfg"));
    // Suggestions are on when quib.cfg has no Suggest key.
    QVERIFY(menuItem()->isChecked()); // no key: on
    QVERIFY(menuItem()->isCheckable());
    const QList<QAction *> options = m_form->Options1->actions();
    QVERIFY(options.indexOf(menuItem()) > options.indexOf(m_form->ShowTimeUTC1));
    type(QStringLiteral("K1"));
    QTRY_VERIFY(list()->isVisible());

    // Turning it off closes the open list and writes Suggest=0 to the file at once.
    menuItem()->trigger();
    QVERIFY(list()->isHidden());
    QVERIFY2(readFile(cfg).contains("Suggest=0"), readFile(cfg).constData());
    type(QStringLiteral("A"));
    QApplication::processEvents();
    QVERIFY(list()->isHidden());

    delete m_form;
    // A new form reads the saved setting at start.
    m_form = new TForm1;
    QVERIFY(!menuItem()->isChecked());
    menuItem()->trigger();
    QVERIFY(readFile(cfg).contains("Suggest=1"));

    // A file that holds other settings but no Suggest key still turns suggestions on.
    writeFile(cfg, "[Settings]\nUTC=1\n");
    delete m_form;
    m_form = new TForm1;
    QVERIFY(menuItem()->isChecked()); // a file without the key: on
}

void TestSuggest::refreshedAfterAnImport()
{
    // Nothing matches ZZ9 in the first roster.
    type(QStringLiteral("ZZ9"));
    QApplication::processEvents();
    QVERIFY(list()->isHidden());
    m_form->edSearch->clear();

    const QString master = m_folder->file(QStringLiteral("zelmarmaster.csv"));
    writeFile(master, masterFileBytes({masterLine("500", "ZZ9NEW", "NEWCOMER", "2031", "1"),
                                       masterLine("501", "K1ABC", "SMITH, JOHN", "2031", "1")}));
    // The import replaces the roster: ZZ9NEW becomes suggested, and K1 then finds only K1ABC,
    // since K1AB, K1XYZ and AK1A are gone.
    m_form->ImportData(master);
    type(QStringLiteral("ZZ9"));
    QTRY_COMPARE(shown(), QStringList({"ZZ9NEW"}));
    m_form->edSearch->clear();
    type(QStringLiteral("K1"));
    QTRY_COMPARE(shown(), QStringList({"K1ABC"})); // the old roster is gone
}

void TestSuggest::nameSearchTooLong_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("kind");
    // With the '!', 49998 letters make a 49999-character text, the longest that is searched and
    // given the no-record dialog; one letter more gets the error box.
    QTest::newRow("the longest the engine takes") << 49998 << QString() << int(ShownDialog::Centered);
    QTest::newRow("one more") << 49999 << "The search text is too long." << int(ShownDialog::ErrorBox);
    QTest::newRow("50,000") << 50000 << "The search text is too long." << int(ShownDialog::ErrorBox);
}

void TestSuggest::nameSearchTooLong()
{
    QFETCH(int, length);
    QFETCH(QString, message);
    QFETCH(int, kind);
    // Longer than the search box takes: as the command line or a paste into
    // a longer box would give it.
    const QString text = QLatin1Char('!') + QString(length, QLatin1Char('A'));
    RunHandler(m_form, [&] { m_form->DoSearch(text); });
    // Each length brings exactly one dialog.
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(int(m_dialogs->shown.first().kind), kind);
    QCOMPARE(m_dialogs->shown.first().text,
             message.isEmpty() ? QStringLiteral("No record found for \"%1\"").arg(text) : message);
}

QTEST_MAIN(TestSuggest)
#include "test_suggest.moc"
