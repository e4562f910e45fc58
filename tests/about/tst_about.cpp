// The About window: its layout and its labels from a version block.
#include "TestSupport.h"
#include "VersionFixtures.h"

#include "about/About.h"
#include "app/Icons.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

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

private:
    ElfFixtures m_fixtures;
};

void TestAbout::initTestCase()
{
    QApplication::setApplicationDisplayName(QStringLiteral("Zelmar Member Lookup"));
}

void TestAbout::windowLayout()
{
    const TAboutBox box; // no application icon here: nothing is read
    QCOMPARE(box.windowTitle(), QStringLiteral("About"));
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

    const std::tuple<QLabel *, QPoint, const char *> labels[] = {
        {box.ProductName, {88, 16}, "Product Name"}, {box.Version, {88, 40}, "Version"},
        {box.Copyright, {8, 80}, "Copyright"},       {box.Comments, {8, 99}, "Comments"},
        {box.LabelOS, {8, 118}, "LabelOS"},
    };
    for (const auto &[label, pos, caption] : labels) {
        QCOMPARE(label->parentWidget(), box.Panel2);
        QCOMPARE(label->pos(), pos);
        QCOMPARE(label->text(), QString::fromLatin1(caption));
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
    QTest::newRow("no FileVersion, no Comments")
        << usEnglishBlock(without(without(allStrings(), QStringLiteral("FileVersion")), QStringLiteral("Comments")))
        << QStringList{"Zelmar Member Lookup", "Versiom: ", "", "(C) Zelmar"};
}

void TestAbout::labelsFromBlock()
{
    QFETCH(QByteArray, block);
    QFETCH(QStringList, captions);

    QApplication::setWindowIcon(ProgramIcon());
    const auto restore = qScopeGuard([] { QApplication::setWindowIcon(QIcon()); });
    DialogRecorder dialogs;
    const TAboutBox box(nullptr, m_fixtures.make(block));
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
    QVERIFY(box.Panel2->contentsRect().contains(box.LabelOS->geometry()));
    QVERIFY(box.LabelOS->height() >= box.LabelOS->heightForWidth(box.LabelOS->width()));

    // The icon replaced the designed picture.
    const QImage shown = box.ProgramIcon->pixmap().toImage();
    QVERIFY(shown.hasAlphaChannel());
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
    QCOMPARE(box.Version->text(), QStringLiteral("Versiom: " ZELMAR_EXPECTED_FILE_VERSION));
    QCOMPARE(box.ProductName->text(), QStringLiteral("Zelmar Member Lookup"));
    QVERIFY(!box.Comments->text().isEmpty());
    QVERIFY(!box.Copyright->text().isEmpty());
    // Every line stays inside the panel, a long system name on two lines.
    QStringList outside;
    for (QLabel *label : {box.ProductName, box.Version, box.Comments, box.Copyright, box.LabelOS})
        if (!box.Panel2->contentsRect().contains(label->geometry()))
            outside << QStringLiteral("%1 (%2 px)").arg(label->text()).arg(label->width());
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1String(", "))));
}

void TestAbout::noIconKeepsDesignedCaptions()
{
    QApplication::setWindowIcon(QIcon());
    DialogRecorder dialogs;
    const QString withBlock = m_fixtures.make(usEnglishBlock());
    const TAboutBox designed;
    const TAboutBox box(nullptr, withBlock);
    QCOMPARE(dialogs.texts(), QStringList());
    QCOMPARE(box.ProductName->text(), QStringLiteral("Product Name"));
    QCOMPARE(box.Version->text(), QStringLiteral("Version"));
    QCOMPARE(box.Comments->text(), QStringLiteral("Comments"));
    QCOMPARE(box.Copyright->text(), QStringLiteral("Copyright"));
    QCOMPARE(box.LabelOS->text(), QStringLiteral("LabelOS"));
    QCOMPARE(box.VersioData.FileVersion, QString());
    QCOMPARE(box.ProgramIcon->pixmap().toImage(), designed.ProgramIcon->pixmap().toImage());
}

void TestAbout::missingBlockAtCreation()
{
    QApplication::setWindowIcon(QIcon());
    const TAboutBox designed;
    QApplication::setWindowIcon(ProgramIcon());
    const auto restore = qScopeGuard([] { QApplication::setWindowIcon(QIcon()); });

    DialogRecorder dialogs;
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

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
