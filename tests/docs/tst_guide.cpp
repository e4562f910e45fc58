// The user guide: the PDF the build renders, its copy beside the programs,
// and the file Help > Readme asks the desktop to open.
#include "TestSupport.h"

#include "app/Unit1.h"
#include "shared/Guide.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

// Path to the rendered guide, set at build time. The first two checks and the copy check read this
// PDF; the fixture tests render their own PDFs into temporary folders instead.
const QString kPdf = QStringLiteral(ZELMAR_GUIDE_PDF);

// Runs a poppler-utils tool and returns its standard output.
QString poppler(const QString &tool, const QStringList &args)
{
    // Every failure stops the whole run through qFatal rather than failing one case, because no
    // later check could read the output. Failures include not starting, running past 60 seconds,
    // crashing or exiting nonzero.
    QProcess process;
    process.start(tool, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(tool), process.readAllStandardError().constData());
    // Standard error is read only for the fatal message; the caller receives only standard output.
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Used where a phrase may be split across lines in pdftotext output. The page-break test instead
// searches each page's raw text for single tokens.
QString simplified(QString text)
{
    // The guide's typographic marks come out as they went in; line breaks and
    // hyphen-free wrapping only change the white space.
    return text.simplified();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. Each slot ending in _data fills
// the table that the slot of the same name without the suffix reads through QFETCH, one run per
// row.
class TestGuide : public QObject
{
    Q_OBJECT
private slots:
    void pdfHasPagesTitleAndVersion();
    void pdfHoldsEverySection();
    void pagesKeepRowsAndHeadingsWhole();
    void windowPictureInTheGuide_data();
    void windowPictureInTheGuide();
    void picturesAreFoundOrTheGuideFails_data();
    void picturesAreFoundOrTheGuideFails();
    void guideLiesBesideThePrograms();
    void guideFile_data();
    void guideFile();
    void readmeOpens_data();
    void readmeOpens();
};

// Checks three things: pdfinfo's page count, title and A4 size; page 1's text and its single 256
// by 256 image; and that the version appears nowhere after page 1.
void TestGuide::pdfHasPagesTitleAndVersion()
{
    const QString info = poppler(QStringLiteral("pdfinfo"), {kPdf});
    // MultilineOption lets ^ and $ match at each line of pdfinfo's output instead of only at the
    // ends of the whole text.
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"),
                                                             QRegularExpression::MultilineOption).match(info);
    QVERIFY2(pages.hasMatch(), qPrintable(info));
    const int count = pages.captured(1).toInt();
    // Fewer than 4 or more than 40 pages fails; the full pdfinfo output is printed to show why.
    QVERIFY2(count >= 4 && count <= 40, qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("^Title:\\s+Zelmar Member Lookup: User Guide$"),
                                              QRegularExpression::MultilineOption)),
             qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("^Page size:.*\\(A4\\)$"),
                                              QRegularExpression::MultilineOption)),
             qPrintable(info));

    // Page 1: name, version and the icon.
    const QString first = simplified(poppler(QStringLiteral("pdftotext"), {"-f", "1", "-l", "1", kPdf, "-"}));
    // simplified has joined the title lines with single spaces, so name and version read as one
    // phrase.
    QVERIFY2(first.startsWith(QStringLiteral("Zelmar Member Lookup Version " ZELMAR_VERSION)), qPrintable(first));
    const QString images = poppler(QStringLiteral("pdfimages"), {"-list", "-f", "1", "-l", "1", kPdf});
    // Matches a pdfimages -list row whose page column is 1 and whose type is image, with width and
    // height both 256.
    QVERIFY2(images.contains(QRegularExpression(QStringLiteral("^\\s+1\\s+\\d+\\s+image\\s+256\\s+256"),
                                                QRegularExpression::MultilineOption)),
             qPrintable(images));
    // The version only there and in no other page: the second page starts the guide.
    const QString rest = poppler(QStringLiteral("pdftotext"), {"-f", "2", kPdf, "-"});
    // pdftotext is given -f 2 with no -l, so this reads from page 2 to the end.
    QVERIFY(!rest.contains(QStringLiteral(ZELMAR_VERSION)));
}

void TestGuide::pdfHoldsEverySection()
{
    // Compares the guide's source with the rendered text: each line starting with '#', at any
    // heading level, must have its heading text somewhere in the PDF.
    QFile source(QStringLiteral(ZELMAR_GUIDE_SOURCE));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(source.readAll()).split(QLatin1Char('\n'));
    const QString text = simplified(poppler(QStringLiteral("pdftotext"), {kPdf, "-"}));
    int headings = 0;
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1Char('#')))
            continue;
        // section(' ', 1) keeps everything after the first space; for example, "## Members on the
        // air" becomes "Members on the air".
        const QString heading = line.section(QLatin1Char(' '), 1).trimmed();
        QVERIFY2(text.contains(heading), qPrintable(heading));
        ++headings;
    }
    // Requiring at least ten headings keeps an empty or cut-short source from passing by having
    // nothing to check.
    QVERIFY(headings >= 10);
    // Examples in code spans and tables come through as text.
    for (const char *sample : {"!SMITH", "zelmar update --from FILE", "ZELMAR_CA_FILE", "Data import is complete"})
        QVERIFY2(text.contains(QLatin1String(sample)), sample);
}

// A guide long enough for many page breaks: sections of growing length, and
// a table whose rows wrap to several lines. No row may start on one page and
// end on the next, and no heading may end a page without what follows it.
// The pictures the PDF holds: width and height of each, in pixels.
static QList<QSize> pdfPictures(const QString &pdf)
{
    // Only rows of pdfimages -list whose type column is image are kept. Header and separator lines
    // have no leading numbers, so they never match.
    QList<QSize> sizes;
    const QStringList lines = poppler(QStringLiteral("pdfimages"), {"-list", pdf}).split(QLatin1Char('\n'));
    const QRegularExpression row(QStringLiteral("^\\s*\\d+\\s+\\d+\\s+image\\s+(\\d+)\\s+(\\d+)\\s"));
    for (const QString &line : lines)
        if (const QRegularExpressionMatch m = row.match(line); m.hasMatch())
            sizes << QSize(m.captured(1).toInt(), m.captured(2).toInt());
    return sizes;
}

// Each row pairs a level-two heading of the guide with the picture file that section must show.
void TestGuide::windowPictureInTheGuide_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("file");
    QTest::newRow("members on the air") << "Members on the air" << "onair-window.png";
    QTest::newRow("members you still need") << "Members you still need" << "needed-window.png";
}

// "Members on the air" shows the real window, drawn at build time with
// members heard from both of the demo's sources, and the PDF carries it;
// "Members you still need" the same window with the Needed column filled.
void TestGuide::windowPictureInTheGuide()
{
    QFETCH(QString, part);
    QFETCH(QString, file);
    QFile source(QStringLiteral(ZELMAR_GUIDE_SOURCE));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QString guide = QString::fromUtf8(source.readAll());
    // The pattern needs a newline before "## ", so a match always has at > 0, and that is checked.
    // In the last section the next indexOf returns -1, the length turns negative, and mid returns
    // the rest of the guide.
    const qsizetype at = guide.indexOf(QStringLiteral("\n## %1\n").arg(part));
    QVERIFY(at > 0);
    const QString text = guide.mid(at, guide.indexOf(QStringLiteral("\n## "), at + 1) - at);
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\n!\\[[^\\]]+\\]\\(images/%1\\)\\n")
                                                  .arg(QRegularExpression::escape(file)))),
             qPrintable(text));

    // The picture file is read from the folder the build gives, not from inside the PDF.
    const QImage picture(QStringLiteral(ZELMAR_GUIDE_PICTURES "/images/") + file);
    QVERIFY(!picture.isNull());
    // The window at twice its size, for print: wider than tall, and not blank.
    QVERIFY2(picture.width() >= 1200 && picture.width() > picture.height(), qPrintable(QString::number(picture.width())));
    // Samples every seventh pixel both ways: a 1400 by 800 picture gives 200 × 115 = 23000
    // samples. More than 20 distinct colours rules out a blank or flat fill.
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 7)
        for (int x = 0; x < picture.width(); x += 7)
            colours.insert(picture.pixel(x, y));
    QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));
    // A PDF picture is identified by its size in pixels, so the window's exact width and height
    // must appear in the list.
    QVERIFY2(pdfPictures(kPdf).contains(picture.size()), "the PDF lacks the window's picture");
}

void TestGuide::picturesAreFoundOrTheGuideFails_data()
{
    // The empty folder in the "nowhere" row means no picture is written at all. "given" decides
    // whether the pictures folder is passed to the generator.
    QTest::addColumn<QString>("folder"); // where the picture is, beside the guide or in a folder given
    QTest::addColumn<bool>("given");
    QTest::addColumn<bool>("ok");
    QTest::newRow("beside the guide") << "guide" << false << true;
    QTest::newRow("in a folder given") << "pictures" << true << true;
    QTest::newRow("in a folder not given") << "pictures" << false << false;
    QTest::newRow("nowhere") << "" << true << false;
}

void TestGuide::picturesAreFoundOrTheGuideFails()
{
    QFETCH(QString, folder);
    QFETCH(bool, given);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    // Both shots folders exist in every row, so the rows differ only in where the picture file is
    // placed and whether a folder is passed.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("guide/shots")) && QDir(dir.path()).mkpath(QStringLiteral("pictures/shots")));
    const QString source = dir.filePath(QStringLiteral("guide/fixture.md"));
    // The reference shots/window.png is relative; the test expects it found beside the source or
    // under the folder passed as the fifth argument.
    writeFile(source, "# Fixture\n\nBefore.\n\n![A window](shots/window.png)\n\nAfter.\n");
    // A flat 1500 by 700 fill is enough here; only its size is looked for in the PDF.
    QImage picture(1500, 700, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    if (!folder.isEmpty())
        QVERIFY(picture.save(dir.filePath(folder + QStringLiteral("/shots/window.png"))));
    const QString pdf = dir.filePath(QStringLiteral("fixture.pdf"));
    // The generator's arguments are: mode, markdown source, output PDF, version text, then an
    // optional pictures folder.
    QStringList args{"guide", source, pdf, "1.0"};
    if (given)
        args << dir.filePath(QStringLiteral("pictures"));
    QProcess docgen;
    docgen.start(QStringLiteral(ZELMAR_DOCGEN), args);
    QVERIFY(docgen.waitForFinished(120000));
    const QString err = QString::fromUtf8(docgen.readAllStandardError());
    // When the picture is missing, the generator must exit with 1 and name the path exactly as
    // written in the markdown.
    if (!ok) {
        QCOMPARE(docgen.exitCode(), 1);
        QVERIFY2(err.contains(QStringLiteral("shots/window.png")), qPrintable(err));
        return;
    }
    QVERIFY2(docgen.exitCode() == 0, qPrintable(err));
    // On success the picture is embedded at its own size, and the text on both sides of it
    // survives.
    QVERIFY(pdfPictures(pdf).contains(picture.size()));
    const QString text = simplified(poppler(QStringLiteral("pdftotext"), {pdf, "-"}));
    QVERIFY2(text.contains(QStringLiteral("Before.")) && text.contains(QStringLiteral("After.")), qPrintable(text));
}

void TestGuide::pagesKeepRowsAndHeadingsWhole()
{
    QString markdown = QStringLiteral("# Fixture\n\n");
    // Section lengths vary with section * 13 % 170 filler words. Section 13 gets 169 words and
    // section 14 only 12, so headings fall at many different heights on the page.
    for (int section = 1; section <= 40; ++section) {
        markdown += QStringLiteral("## Heading %1\n\nStart%1 ").arg(section);
        for (int word = 0; word < section * 13 % 170; ++word)
            markdown += QStringLiteral("filler ");
        markdown += QStringLiteral("\n\n");
        // Sections 5, 15, 25 and 35 also get a 30-row table.
        if (section % 10 == 5) {
            markdown += QStringLiteral("| key | value |\n|---|---|\n");
            for (int row = 1; row <= 30; ++row) {
                const QString id = QStringLiteral("S%1R%2").arg(section).arg(row);
                // Each row carries tokens for its first cell and for the start and end of its
                // second cell, so the test can find which page each part landed on. Row 5 gets 35
                // words of wrapping, and row 6 gets only 2.
                markdown += QStringLiteral("| %1first | %1begin ").arg(id);
                for (int word = 0; word < row * 7 % 40; ++word)
                    markdown += QStringLiteral("wrapping ");
                markdown += QStringLiteral("%1end |\n").arg(id);
            }
            markdown += QStringLiteral("\nAfter%1 the table.\n\n").arg(section);
        }
    }
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("fixture.md"));
    const QString pdf = dir.filePath(QStringLiteral("fixture.pdf"));
    writeFile(source, markdown.toUtf8());
    QProcess docgen;
    docgen.start(QStringLiteral(ZELMAR_DOCGEN), {"guide", source, pdf, "1.0"});
    QVERIFY(docgen.waitForFinished(120000));
    QVERIFY2(docgen.exitCode() == 0, docgen.readAllStandardError().constData());

    const QString info = poppler(QStringLiteral("pdfinfo"), {pdf});
    const int pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
    // With at least eight pages, many page breaks fall somewhere inside the fixture.
    QVERIFY(pages >= 8);
    QStringList text;
    // One pdftotext call per page keeps each page's text separate for pageOf.
    for (int page = 1; page <= pages; ++page)
        text << poppler(QStringLiteral("pdftotext"), {"-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
    // pageOf returns the zero-based index of the first page holding the word, or -1. The \b
    // boundaries stop "Heading 1" from matching "Heading 10", since the 0 after the 1 is a word
    // character.
    const auto pageOf = [&text](const QString &word) {
        for (int page = 0; page < text.size(); ++page) {
            if (text.at(page).contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(word))))
                return page;
        }
        return -1;
    };
    for (int section = 1; section <= 40; ++section) {
        const int heading = pageOf(QStringLiteral("Heading %1").arg(section));
        QVERIFY2(heading >= 0, qPrintable(QString::number(section)));
        // A heading and the first word of its paragraph on the same page means no heading was left
        // alone at the foot of a page.
        QCOMPARE(pageOf(QStringLiteral("Start%1").arg(section)), heading);
        if (section % 10 != 5)
            continue;
        for (int row = 1; row <= 30; ++row) {
            const QString id = QStringLiteral("S%1R%2").arg(section).arg(row);
            const int first = pageOf(id + QStringLiteral("first"));
            QVERIFY2(first >= 0, qPrintable(id));
            // All three tokens of a row on one page means no row was split across a page break.
            QCOMPARE(pageOf(id + QStringLiteral("begin")), first);
            QCOMPARE(pageOf(id + QStringLiteral("end")), first);
        }
    }
    // Every page is numbered at its foot.
    for (int page = 0; page < pages; ++page)
        QVERIFY2(text.at(page).trimmed().endsWith(QString::number(page + 1)), qPrintable(text.at(page).right(40)));
}

// The copy in the build's program folder and the one beside this test program must both match the
// rendered PDF byte for byte.
void TestGuide::guideLiesBesideThePrograms()
{
    QFile rendered(kPdf);
    QVERIFY(rendered.open(QIODevice::ReadOnly));
    const QByteArray bytes = rendered.readAll();
    // Checking the %PDF- header ensures a non-PDF file cannot pass just because its copies are
    // identical.
    QVERIFY(bytes.startsWith("%PDF-"));
    for (const QString &folder : {QStringLiteral(ZELMAR_PROGRAM_DIR), QCoreApplication::applicationDirPath()}) {
        QFile copy(folder + QStringLiteral("/quib.pdf"));
        QVERIFY2(copy.open(QIODevice::ReadOnly), qPrintable(copy.fileName()));
        QVERIFY(copy.readAll() == bytes);
    }
}

void TestGuide::guideFile_data()
{
    QTest::addColumn<bool>("inWorkingFolder");
    QTest::addColumn<bool>("besideProgram");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("expected");
    // cleanPath removes any . and .. parts, so this expected path can compare equal to what
    // GuideFile returns.
    const QString installedGuide = QDir::cleanPath(QStringLiteral("prefix/bin/" ZELMAR_GUIDE_FROM_PROGRAM "/quib.pdf"));
    // The rows give the order of preference: working folder, then beside the program, then the
    // installed place. When none exists, the working folder's path is returned anyway.
    QTest::newRow("working folder first") << true << true << true << "work/quib.pdf";
    QTest::newRow("beside the program") << false << true << true << "prefix/bin/quib.pdf";
    QTest::newRow("installed") << false << false << true << installedGuide;
    QTest::newRow("nowhere: the working folder's") << false << false << false << "work/quib.pdf";
}

void TestGuide::guideFile()
{
    QFETCH(bool, inWorkingFolder);
    QFETCH(bool, besideProgram);
    QFETCH(bool, installed);
    QFETCH(QString, expected);
    QTemporaryDir root;
    const QDir dir(root.path());
    const QString program = dir.filePath(QStringLiteral("prefix/bin"));
    QDir().mkpath(dir.filePath(QStringLiteral("work")));
    QDir().mkpath(program);
    // Each placeholder holds only the five-byte PDF header; the lookup is expected to go by the
    // file's existence alone.
    if (inWorkingFolder)
        writeFile(dir.filePath(QStringLiteral("work/quib.pdf")), "%PDF-");
    if (besideProgram)
        writeFile(dir.filePath(QStringLiteral("prefix/bin/quib.pdf")), "%PDF-");
    if (installed)
        writeFile(QDir::cleanPath(program + QStringLiteral("/" ZELMAR_GUIDE_FROM_PROGRAM "/quib.pdf")), "%PDF-");
    // A folder of that name is no guide.
    QDir().mkpath(dir.filePath(QStringLiteral("work/sub/quib.pdf")));
    // The first argument is the working folder and the second is the program's folder; expected is
    // relative to the temporary root.
    QCOMPARE(GuideFile(dir.filePath(QStringLiteral("work")), program), dir.filePath(expected));
    // work/sub holds a directory named quib.pdf. Its path comes back only when neither of the
    // other places has a file, and only as the fallback, so the directory does not count as found.
    QCOMPARE(GuideFile(dir.filePath(QStringLiteral("work/sub")), program).endsWith(QStringLiteral("sub/quib.pdf")),
             !besideProgram && !installed);
}

// Help > Readme hands the guide to the desktop's opener (xdg-open, here a
// script on PATH that notes its argument and answers as told); when nothing
// opens PDF files, or the guide is missing, a message gives the guide's path.
void TestGuide::readmeOpens_data()
{
    QTest::addColumn<bool>("inWorkingFolder");
    // openerExit is the exit code the fake xdg-open returns; message, when not empty, is a
    // template whose %1 becomes the guide's path.
    QTest::addColumn<int>("openerExit"); // -1: no opener at all
    QTest::addColumn<QString>("message");
    QTest::newRow("guide in the working folder") << true << 0 << QString();
    QTest::newRow("none there: the guide beside the program") << false << 0 << QString();
    QTest::newRow("no program for PDF files") << true << 3
        << QStringLiteral("No program to show PDF files was found. The user guide is %1");
    QTest::newRow("no opener at all") << false << -1
        << QStringLiteral("No program to show PDF files was found. The user guide is %1");
}

void TestGuide::readmeOpens()
{
    QFETCH(bool, inWorkingFolder);
    QFETCH(int, openerExit);
    QFETCH(QString, message);
    TempDataFolder folder;
    QTemporaryDir work, bin;
    if (inWorkingFolder)
        writeFile(work.filePath(QStringLiteral("quib.pdf")), "%PDF-");
    const QString opened = bin.filePath(QStringLiteral("opened"));
    if (openerExit >= 0) {
        const QString script = bin.filePath(QStringLiteral("xdg-open"));
        // The fake opener writes its first argument, with no newline, to the file "opened" and
        // then exits with the code from the row.
        writeFile(script, QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n").arg(opened).arg(openerExit).toUtf8());
        // Making the script executable by its owner lets it be found and run from PATH.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The scope guard restores PATH even if a check returns early. Setting PATH to the temporary
    // bin folder alone means only the fake opener can be found, or nothing in the "no opener" row.
    const QByteArray path = qgetenv("PATH");
    const auto restore = qScopeGuard([path] { qputenv("PATH", path); });
    qputenv("PATH", QFile::encodeName(bin.path()));
    const QString before = QDir::currentPath();
    // The form looks for the guide in the working folder. That folder is changed back right after
    // the trigger, before any check can return early.
    QDir::setCurrent(work.path());
    DialogRecorder dialogs;
    {
        // The form lives in this block, so it is destroyed before the dialog recorder and the PATH
        // guard.
        TForm1 form;
        form.Readme1->trigger();
        QDir::setCurrent(before);
        // With no guide in the working folder, the path beside the test program is expected;
        // guideLiesBesideThePrograms checks that a copy is there.
        const QString expected = inWorkingFolder ? QDir(work.path()).absoluteFilePath(QStringLiteral("quib.pdf"))
                                                 : QCoreApplication::applicationDirPath() + QStringLiteral("/quib.pdf");
        if (openerExit >= 0) {
            // Polled with QTRY, since the opener may still be running after trigger returns.
            QTRY_VERIFY(QFile::exists(opened));
            // The script writes the path's raw bytes, so the comparison uses the same file-name
            // encoding.
            QTRY_COMPARE(readFile(opened), QFile::encodeName(expected));
        }
        if (message.isEmpty()) {
            // Waiting a short time lets a late message show up before checking that none was
            // shown.
            QTest::qWait(300);
            QCOMPARE(dialogs.texts(), QStringList());
        } else {
            QTRY_COMPARE(dialogs.texts(), QStringList{message.arg(expected)});
            // The message must belong to the main window.
            QCOMPARE(dialogs.shown.first().owner, &form);
        }
    }
}

// QTEST_MAIN supplies main, and the .moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_MAIN(TestGuide)
#include "tst_guide.moc"
