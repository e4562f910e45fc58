// The About window: its layout, its labels from a version block, and its
// showing from the main menu.
#include "Roster.h"
#include "TestSupport.h"
#include "VersionFixtures.h"

#include "about/About.h"
#include "app/Icons.h"
#include "app/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

// Whether the widget's text is drawn in Arial or a face of its widths, the
// face the About box was laid out for.
static bool arialWidths(const QWidget &widget)
{
    // QFontInfo reports the face actually used, which can differ from the requested family when
    // that family is not installed.
    const QString face = QFontInfo(widget.font()).family();
    return face == QLatin1String("Arial") || face == QLatin1String("Liberation Sans");
}

class TestAbout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowLayout();
    void labelsFromBlock_data();
    void labelsFromBlock();
    void runningProgram();
    void noIconKeepsDesignedCaptions();
    void missingBlockAtCreation();
    void aboutMenuShowsModally();

private:
    // One fixture maker serves every test, so its files share one temporary folder and their
    // numbers keep rising for the whole run.
    ExecutableFixtures m_fixtures;
};

void TestAbout::initTestCase()
{
    // This name is what the error box's caption is compared with in missingBlockAtCreation.
    QApplication::setApplicationDisplayName(QStringLiteral("Zelmar Member Lookup"));
}

void TestAbout::windowLayout()
{
    const TAboutBox box; // no application icon here: nothing is read
    QCOMPARE(box.windowTitle(), QStringLiteral("About"));
    // Equal minimum and maximum sizes keep the box from being resized.
    QCOMPARE(box.size(), QSize(318, 213));
    QCOMPARE(box.minimumSize(), box.maximumSize());
    QVERIFY(!(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(box.font().family(), QStringLiteral("Arial"));
    QCOMPARE(box.font().pixelSize(), 13);
    QVERIFY(box.font().bold());

    QCOMPARE(box.Panel2->geometry(), QRect(8, 8, 301, 161));
    QCOMPARE(box.Panel2->frameShape(), QFrame::Box);
    QCOMPARE(box.Panel2->frameShadow(), QFrame::Sunken);
    QCOMPARE(box.ProgramIcon->parentWidget(), box.Panel2);
    QCOMPARE(box.ProgramIcon->geometry(), QRect(8, 8, 60, 60));
    QVERIFY(box.ProgramIcon->hasScaledContents());
    QVERIFY(!box.ProgramIcon->pixmap().isNull());

    // Each label with its designed position and caption.
    const std::tuple<QLabel *, QPoint, const char *> labels[] = {
        {box.ProductName, {88, 16}, "Product Name"}, {box.Version, {88, 40}, "Version"},
        {box.Copyright, {8, 80}, "Copyright"},       {box.Comments, {8, 99}, "Comments"},
        {box.LabelOS, {8, 118}, "LabelOS"},
    };
    for (const auto &[label, pos, caption] : labels) {
        QCOMPARE(label->parentWidget(), box.Panel2);
        QCOMPARE(label->pos(), pos);
        QCOMPARE(label->text(), QString::fromLatin1(caption));
        // Each label is exactly as large as its own text.
        QCOMPARE(label->size(), label->sizeHint());
        QVERIFY(!label->autoFillBackground()); // shows the panel's colour
    }
    QVERIFY(!box.Panel2->autoFillBackground());

    QCOMPARE(box.OKButton->geometry(), QRect(127, 180, 75, 25));
    QCOMPARE(box.OKButton->text(), QStringLiteral("OK"));
    QVERIFY(box.OKButton->isDefault());
}

void TestAbout::labelsFromBlock_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QStringList>("captions"); // product, version, comments, copyright

    QTest::newRow("every string")
        << usEnglishBlock()
        << QStringList{"Zelmar Member Lookup", "Versiom: 2.1.5.35", "Club roster", "(C) Zelmar"};
    // A missing FileVersion leaves only the prefix in the version caption, and a missing Comments
    // empties that label instead of keeping its designed caption.
    QTest::newRow("no FileVersion, no Comments")
        << usEnglishBlock(without(without(allStrings(), QStringLiteral("FileVersion")), QStringLiteral("Comments")))
        << QStringList{"Zelmar Member Lookup", "Versiom: ", "", "(C) Zelmar"};
}

void TestAbout::labelsFromBlock()
{
    QFETCH(QByteArray, block);
    QFETCH(QStringList, captions);

    // The labels are filled only while the application has an icon (noIconKeepsDesignedCaptions
    // shows the other case); the guard takes it away again so later tests start without one.
    QApplication::setWindowIcon(ProgramIcon());
    const auto restore = qScopeGuard([] { QApplication::setWindowIcon(QIcon()); });
    DialogRecorder dialogs;
    const TAboutBox box(nullptr, m_fixtures.make(block));
    // Reading a good block reports nothing in any dialog.
    QCOMPARE(dialogs.texts(), QStringList());

    QCOMPARE(box.ProductName->text(), captions.at(0));
    QCOMPARE(box.Version->text(), captions.at(1));
    QCOMPARE(box.Comments->text(), captions.at(2));
    QCOMPARE(box.Copyright->text(), captions.at(3));
    QCOMPARE(box.LabelOS->text(), QStringLiteral("Operating System: ") + GetOS());
    QVERIFY(!GetOS().isEmpty());
    QCOMPARE(box.VersioData.ProductVersion, QStringLiteral("2.1"));
    for (QLabel *label : {box.ProductName, box.Version, box.Comments, box.Copyright})
        QCOMPARE(label->size(), label->sizeHint()); // sized to the new text
    // Other faces may be wider than the one the layout was made for, so containment is only
    // required with Arial widths.
    if (arialWidths(*box.LabelOS)) // what fits is measured in the designed face
        QVERIFY(box.Panel2->contentsRect().contains(box.LabelOS->geometry()));
    // The operating-system label is tall enough for its text wrapped at its own width.
    QVERIFY(box.LabelOS->height() >= box.LabelOS->heightForWidth(box.LabelOS->width()));

    // The icon replaced the designed picture.
    const QImage shown = box.ProgramIcon->pixmap().toImage();
    QVERIFY(shown.hasAlphaChannel());
    // The expected image is drawn at the shown size and converted to the shown format, so only the
    // pixels are compared.
    const QImage expected = ProgramIcon().pixmap(shown.size()).toImage().convertToFormat(shown.format());
    QCOMPARE(shown, expected);
}

void TestAbout::runningProgram()
{
    // This test carries the build's own version block.
    QApplication::setWindowIcon(ProgramIcon());
    const auto restore = qScopeGuard([] { QApplication::setWindowIcon(QIcon()); });
    DialogRecorder dialogs;
    const TAboutBox box;
    QCOMPARE(dialogs.texts(), QStringList());
    // The expected version is a literal from the build, joined to the prefix at compile time.
    QCOMPARE(box.Version->text(), QStringLiteral("Versiom: " ZELMAR_EXPECTED_FILE_VERSION));
    QCOMPARE(box.ProductName->text(), QStringLiteral("Zelmar Member Lookup"));
    QVERIFY(!box.Comments->text().isEmpty());
    QVERIFY(!box.Copyright->text().isEmpty());
    // Every line stays inside the panel, a long system name on two lines.
    if (!arialWidths(*box.Copyright))
        QSKIP("no Arial nor a face of its widths here (Wine's offscreen Qt has no fonts)");
    // Each label outside the panel is listed with its text and width, so a failure says which one
    // spilled over.
    QStringList outside;
    for (QLabel *label : {box.ProductName, box.Version, box.Comments, box.Copyright, box.LabelOS})
        if (!box.Panel2->contentsRect().contains(label->geometry()))
            outside << QStringLiteral("%1 (%2 px)").arg(label->text()).arg(label->width());
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1String(", "))));
}

void TestAbout::noIconKeepsDesignedCaptions()
{
    // With no application icon the block is read neither for captions nor for the picture.
    QApplication::setWindowIcon(QIcon());
    DialogRecorder dialogs;
    const QString withBlock = m_fixtures.make(usEnglishBlock());
    // A designed box, made the same way, gives the picture to compare with.
    const TAboutBox designed;
    const TAboutBox box(nullptr, withBlock);
    QCOMPARE(dialogs.texts(), QStringList());
    QCOMPARE(box.ProductName->text(), QStringLiteral("Product Name"));
    QCOMPARE(box.Version->text(), QStringLiteral("Version"));
    QCOMPARE(box.Comments->text(), QStringLiteral("Comments"));
    QCOMPARE(box.Copyright->text(), QStringLiteral("Copyright"));
    QCOMPARE(box.LabelOS->text(), QStringLiteral("LabelOS"));
    // An empty FileVersion shows the block was not read at all.
    QCOMPARE(box.VersioData.FileVersion, QString());
    QCOMPARE(box.ProgramIcon->pixmap().toImage(), designed.ProgramIcon->pixmap().toImage());
}

void TestAbout::missingBlockAtCreation()
{
    QApplication::setWindowIcon(QIcon());
    // Made while there is no icon, so its picture is the designed one.
    const TAboutBox designed;
    QApplication::setWindowIcon(ProgramIcon());
    const auto restore = qScopeGuard([] { QApplication::setWindowIcon(QIcon()); });

    DialogRecorder dialogs;
    // An empty block makes an executable without any version data.
    const TAboutBox box(nullptr, m_fixtures.make({}));
    // Reported in the default error box; the window exists with its designed captions.
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown.at(0).kind, ShownDialog::ErrorBox);
    QCOMPARE(dialogs.shown.at(0).caption, QStringLiteral("Zelmar Member Lookup"));
    QCOMPARE(dialogs.shown.at(0).text,
             QStringLiteral("System Error.  Code: 1813.\nThe specified resource type cannot be found in the image file."));
    QCOMPARE(box.ProductName->text(), QStringLiteral("Product Name"));
    QCOMPARE(box.Version->text(), QStringLiteral("Version"));
    QCOMPARE(box.LabelOS->text(), QStringLiteral("LabelOS"));
    // The icon was copied before the block was read.
    QVERIFY(box.ProgramIcon->pixmap().toImage() != designed.ProgramIcon->pixmap().toImage());
}

void TestAbout::aboutMenuShowsModally()
{
    // A temporary data folder with an empty roster lets the main form open.
    TempDataFolder folder;
    createRoster({});
    DialogRecorder dialogs;
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // On failure the message lists the dialogs recorded while the form activated.
    QTRY_VERIFY2(form.activationCompleted(), qPrintable(dialogs.texts().join(" / ")));
    // A known position lets the box's centring be checked.
    form.move(140, 90);

    QApplication::setWindowIcon(ProgramIcon());
    const auto restore = qScopeGuard([] { QApplication::setWindowIcon(QIcon()); });

    struct Seen
    {
        bool visible = false;
        bool modal = false;
        QRect frame;
        QColor colour;
        QString version;
    };
    // Looks at the open About window, then ends it the given way.
    auto showAndEnd = [&](const std::function<void(TAboutBox *)> &end) {
        Seen seen;
        // trigger() below runs the box modally and returns only when it closes, so the inspection
        // is queued first and runs inside the box's event loop.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<TAboutBox *>(QApplication::activeModalWidget());
            if (!box) { // not modal: end whatever runs so the test can fail
                if (form.AboutBox)
                    form.AboutBox->reject();
                return;
            }
            seen.visible = box->isVisible();
            // True when the active modal window is the form's own box.
            seen.modal = box == form.AboutBox;
            seen.frame = box->frameGeometry();
            seen.colour = box->palette().color(QPalette::Window);
            seen.version = box->Version->text();
            end(box);
        });
        // When this returns the box has closed and seen holds what was looked at.
        form.About1->trigger();
        return seen;
    };

    // Made on first use from the running program (which carries a version block).
    QVERIFY(!form.AboutBox);
    Seen first = showAndEnd([](TAboutBox *box) { QTest::keyClick(box, Qt::Key_Return); });
    QVERIFY(first.visible);
    QVERIFY(first.modal);
    QCOMPARE(first.version, QStringLiteral("Versiom: " ZELMAR_EXPECTED_FILE_VERSION));
    QCOMPARE(first.colour, form.windowColor());
    QCOMPARE(first.frame.topLeft(), CenteredOrigin(form.frameGeometry(), first.frame.size()));
    QVERIFY(!form.AboutBox->isVisible());
    QCOMPARE(form.AboutBox->result(), int(QDialog::Accepted));
    QCOMPARE(dialogs.texts(), QStringList());

    // A new colour and a new place: the next showing follows both; Escape
    // ends it too.
    TAboutBox *made = form.AboutBox;
    // The low byte of the value is red: 0x00336699 gives red 0x99, green 0x66 and blue 0x33, as
    // the comparison below expects.
    form.SetColor(0x00336699);
    form.move(300, 200);
    Seen second = showAndEnd([](TAboutBox *box) { QTest::keyClick(box, Qt::Key_Escape); });
    // The same pointer: the box was made once and shown again.
    QCOMPARE(form.AboutBox, made); // filled once, shown again
    QVERIFY(second.modal);
    QCOMPARE(form.AboutBox->result(), int(QDialog::Rejected));
    QCOMPARE(second.colour, QColor(0x99, 0x66, 0x33));
    QCOMPARE(second.colour, form.windowColor());
    QCOMPARE(second.frame.topLeft(), CenteredOrigin(form.frameGeometry(), second.frame.size()));
    QVERIFY(!form.AboutBox->isVisible());

    // OK by mouse.
    Seen third = showAndEnd([](TAboutBox *box) { QTest::mouseClick(box->OKButton, Qt::LeftButton); });
    QVERIFY(third.visible);
    QVERIFY(!form.AboutBox->isVisible());
    QCOMPARE(form.AboutBox->result(), int(QDialog::Accepted));
}

// QTEST_MAIN makes the QApplication the widgets need before the tests run.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"
