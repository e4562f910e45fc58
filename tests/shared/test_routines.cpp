// Shared routines: the integer test, dialog centring and the default error text.
#include "TestSupport.h"

#include "shared/Dialogs.h"
#include "shared/MyFunc.h"

#include <QApplication>
#include <QWidget>
#include <QtTest>

class TestRoutines : public QObject
{
    Q_OBJECT

private slots:
    void isInteger_data();
    void isInteger();
    void centredOrigin_data();
    void centredOrigin();
    void centredMessageOverItsOwner_data();
    void centredMessageOverItsOwner();
    void defaultErrorText_data();
    void defaultErrorText();
    void trimControl();
};

void TestRoutines::isInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("integer");
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "123" << true << true << 123;
    QTest::newRow("largest") << "2147483647" << true << true << 2147483647;
    QTest::newRow("one more") << "2147483648" << false << false << 0;
    // The smallest int is written as -2147483647 - 1 because the literal 2147483648 does not fit
    // in an int, so negating it would not give an int value.
    QTest::newRow("smallest") << "-2147483648" << true << true << int(-2147483647 - 1);
    QTest::newRow("one less") << "-2147483649" << false << false << 0;
    QTest::newRow("leading zeros") << "0123" << true << true << 123;
    QTest::newRow("plus") << "+123" << true << true << 123;
    // The rows show that spaces may lead the text but no blank may follow it, follow a sign or be
    // a tab; decimal text must stay within the 32-bit int range at both ends.
    QTest::newRow("leading blanks") << "   42" << true << true << 42;
    QTest::newRow("trailing blank") << "42 " << false << false << 0;
    QTest::newRow("blank after sign") << "- 42" << false << false << 0;
    QTest::newRow("tab before") << "\t42" << false << false << 0;
    QTest::newRow("empty") << "" << false << false << 0;
    QTest::newRow("lone sign") << "-" << false << false << 0;
    QTest::newRow("lone dollar") << "$" << false << false << 0;
    QTest::newRow("lone 0x") << "0x" << false << false << 0;
    // Hex takes a $, x, X, 0x or 0X prefix and an optional minus sign, and counts as an integer
    // but never as a decimal one; eight digits fill the 32 bits, so $FFFFFFFF gives -1 and
    // $80000000 gives the smallest int, while nine digits are rejected.
    QTest::newRow("dollar 1F") << "$1F" << true << false << 31;
    QTest::newRow("dollar eight F") << "$FFFFFFFF" << true << false << -1;
    QTest::newRow("dollar nine digits") << "$100000000" << false << false << 0;
    QTest::newRow("wraps negative") << "$80000000" << true << false << int(-2147483647 - 1);
    // The X here is the hex prefix, so the digits E1 give 0xE1 (225); 12A has no prefix and is
    // rejected as decimal.
    QTest::newRow("XE1") << "XE1" << true << false << 0xE1;
    QTest::newRow("x lower") << "xff" << true << false << 255;
    QTest::newRow("0X") << "0X1a" << true << false << 26;
    QTest::newRow("negative hex") << "-$10" << true << false << -16;
    QTest::newRow("XE1ABC") << "XE1ABC" << true << false << 0xE1ABC;
    QTest::newRow("XE1ABG") << "XE1ABG" << false << false << 0;
    QTest::newRow("12A") << "12A" << false << false << 0;
    QTest::newRow("callsign") << "K1ABC" << false << false << 0;
    // Arabic-Indic digits are rejected for both tests, which accept only ASCII digits.
    QTest::newRow("arabic digits") << QString::fromUtf8("\u0661\u0662") << false << false << 0;
}

void TestRoutines::isInteger()
{
    QFETCH(QString, text);
    QFETCH(bool, integer);
    QFETCH(bool, decimal);
    QFETCH(int, value);
    QCOMPARE(IsInteger(text), integer);
    QCOMPARE(IsDecimalInteger(text), decimal);
    // A value is compared only when IsInteger accepts the text; for every other row StrToIntValue
    // must give an empty result, so the test and the conversion agree.
    if (integer)
        QCOMPARE(*StrToIntValue(text), value);
    else
        QVERIFY(!StrToIntValue(text));
}

// The origin is the owner's top-left plus half the size difference on each axis, truncated toward
// zero: (301-200)/2 gives 50, (199-200)/2 gives 0 and keeps 10, (197-200)/2 gives -1 and so 9, and
// (100-205)/2 gives -52.
void TestRoutines::centredOrigin_data()
{
    QTest::addColumn<QRect>("owner");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QPoint>("origin");
    QTest::newRow("smaller dialog") << QRect(100, 50, 400, 300) << QSize(200, 100) << QPoint(200, 150);
    QTest::newRow("odd difference") << QRect(0, 0, 301, 201) << QSize(200, 100) << QPoint(50, 50);
    QTest::newRow("one pixel narrower owner") << QRect(10, 10, 199, 100) << QSize(200, 100) << QPoint(10, 10);
    QTest::newRow("three pixels narrower owner") << QRect(10, 10, 197, 97) << QSize(200, 100) << QPoint(9, 9);
    QTest::newRow("much narrower owner") << QRect(0, 0, 100, 100) << QSize(205, 100) << QPoint(-52, 0);
    QTest::newRow("owner off screen") << QRect(-500, -400, 300, 200) << QSize(100, 100) << QPoint(-400, -350);
}

void TestRoutines::centredOrigin()
{
    QFETCH(QRect, owner);
    QFETCH(QSize, dialog);
    QFETCH(QPoint, origin);
    QCOMPARE(CenteredOrigin(owner, dialog), origin);
}

void TestRoutines::centredMessageOverItsOwner_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("caption");
    QTest::newRow("warning") << int(mtWarning) << "Warning";
    QTest::newRow("error") << int(mtError) << "Error";
    QTest::newRow("information") << int(mtInformation) << "Information";
    QTest::newRow("confirmation") << int(mtConfirmation) << "Confirm";
}

void TestRoutines::centredMessageOverItsOwner()
{
    QFETCH(int, type);
    QFETCH(QString, caption);
    QWidget owner;
    owner.setGeometry(120, 80, 543, 260);
    owner.show();
    // Waiting until the window is exposed lets the frame geometry read below describe a window
    // that is really shown.
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    // Built with mrOk, the recorder is expected to make the call return mrOk and to keep one
    // record per dialog.
    DialogRecorder recorder(mrOk);
    QCOMPARE(ShowCenteredMessage(&owner, QStringLiteral("Hello"), type, mbOKOnly), mrOk);
    QCOMPARE(recorder.shown.size(), 1);
    const ShownDialog &shown = recorder.shown.first();
    QCOMPARE(shown.caption, caption);
    QCOMPARE(shown.text, QStringLiteral("Hello"));
    QCOMPARE(shown.type, type);
    QCOMPARE(shown.owner, &owner);
    const QRect frame = owner.frameGeometry();
    // Centring is checked against the frame geometry, including decorations, and uses the recorded
    // dialog size, so the check holds whatever size the message box takes; the odd owner width
    // makes the halving truncate.
    QCOMPARE(shown.geometry.topLeft(), CenteredOrigin(frame, shown.geometry.size()));
}

// A full stop is added after a letter or a question mark, but not after a full stop, a closing
// bracket or a comma, and empty text stays empty.
void TestRoutines::defaultErrorText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "no such table: members" << "no such table: members.";
    QTest::newRow("full stop") << "Done." << "Done.";
    QTest::newRow("closing quote") << "'X' is not a valid integer value"
                                   << "'X' is not a valid integer value.";
    QTest::newRow("question mark") << "Why?" << "Why?.";
    QTest::newRow("closing bracket") << "failed (5)" << "failed (5)";
    QTest::newRow("comma") << "a," << "a,";
    QTest::newRow("empty") << "" << "";
}

void TestRoutines::defaultErrorText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(DefaultErrorText(message), shown);
}

// Blanks and control characters such as tab, CR, LF and \x01 are trimmed from both ends while
// inner blanks stay; all-blank text becomes empty, and U+00A0 is kept at both ends.
void TestRoutines::trimControl()
{
    QCOMPARE(TrimControl(QStringLiteral(" \t\r\n K1 ABC \x01")), QStringLiteral("K1 ABC"));
    QCOMPARE(TrimControl(QStringLiteral("   ")), QString());
    QCOMPARE(TrimControl(QString::fromUtf8("\u00a0X\u00a0")), QString::fromUtf8("\u00a0X\u00a0"));
}

// QTEST_MAIN makes a QApplication, which the widget and dialog test needs.
QTEST_MAIN(TestRoutines)
#include "test_routines.moc"
