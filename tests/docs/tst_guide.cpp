// The user guide: the PDF the build renders, its copy beside the programs,
// and the file Help > Readme asks the desktop to open.
#include "TestSupport.h"

#include "app/Unit1.h"
#include "shared/Guide.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

const QString kPdf = QStringLiteral(ZELMAR_GUIDE_PDF);

// Runs a poppler-utils tool and returns its standard output.
QString poppler(const QString &tool, const QStringList &args)
{
    QProcess process;
    process.start(tool, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(tool), process.readAllStandardError().constData());
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString simplified(QString text)
{
    // The guide's typographic marks come out as they went in; line breaks and
    // hyphen-free wrapping only change the white space.
    return text.simplified();
}

} // namespace

class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

class TestGuide : public QObject
{
    Q_OBJECT
private slots:
    void pdfHasPagesTitleAndVersion();
    void pdfHoldsEverySection();
    void guideLiesBesideThePrograms();
    void guideFile_data();
    void guideFile();
    void readmeOpens_data();
    void readmeOpens();
};

void TestGuide::pdfHasPagesTitleAndVersion()
{
    const QString info = poppler(QStringLiteral("pdfinfo"), {kPdf});
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"),
                                                             QRegularExpression::MultilineOption).match(info);
    QVERIFY2(pages.hasMatch(), qPrintable(info));
    const int count = pages.captured(1).toInt();
    QVERIFY2(count >= 4 && count <= 40, qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("^Title:\\s+Zelmar Member Lookup: User Guide$"),
                                              QRegularExpression::MultilineOption)),
             qPrintable(info));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("^Page size:.*\\(A4\\)$"),
                                              QRegularExpression::MultilineOption)),
             qPrintable(info));

    // Page 1: name, version and the icon.
    const QString first = simplified(poppler(QStringLiteral("pdftotext"), {"-f", "1", "-l", "1", kPdf, "-"}));
    QVERIFY2(first.startsWith(QStringLiteral("Zelmar Member Lookup Version " ZELMAR_VERSION)), qPrintable(first));
    const QString images = poppler(QStringLiteral("pdfimages"), {"-list", "-f", "1", "-l", "1", kPdf});
    QVERIFY2(images.contains(QRegularExpression(QStringLiteral("^\\s+1\\s+\\d+\\s+image\\s+256\\s+256"),
                                                QRegularExpression::MultilineOption)),
             qPrintable(images));
    // The version only there and in no other page: the second page starts the guide.
    const QString rest = poppler(QStringLiteral("pdftotext"), {"-f", "2", kPdf, "-"});
    QVERIFY(!rest.contains(QStringLiteral(ZELMAR_VERSION)));
}

void TestGuide::pdfHoldsEverySection()
{
    QFile source(QStringLiteral(ZELMAR_GUIDE_SOURCE));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(source.readAll()).split(QLatin1Char('\n'));
    const QString text = simplified(poppler(QStringLiteral("pdftotext"), {kPdf, "-"}));
    int headings = 0;
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1Char('#')))
            continue;
        const QString heading = line.section(QLatin1Char(' '), 1).trimmed();
        QVERIFY2(text.contains(heading), qPrintable(heading));
        ++headings;
    }
    QVERIFY(headings >= 10);
    // Examples in code spans and tables come through as text.
    for (const char *sample : {"!SMITH", "zelmar update --from FILE", "ZELMAR_CA_FILE", "Data import is complete"})
        QVERIFY2(text.contains(QLatin1String(sample)), sample);
}

void TestGuide::guideLiesBesideThePrograms()
{
    QFile rendered(kPdf);
    QVERIFY(rendered.open(QIODevice::ReadOnly));
    const QByteArray bytes = rendered.readAll();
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
    const QString installedGuide = QDir::cleanPath(QStringLiteral("prefix/bin/" ZELMAR_GUIDE_FROM_PROGRAM "/quib.pdf"));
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
    if (inWorkingFolder)
        writeFile(dir.filePath(QStringLiteral("work/quib.pdf")), "%PDF-");
    if (besideProgram)
        writeFile(dir.filePath(QStringLiteral("prefix/bin/quib.pdf")), "%PDF-");
    if (installed)
        writeFile(QDir::cleanPath(program + QStringLiteral("/" ZELMAR_GUIDE_FROM_PROGRAM "/quib.pdf")), "%PDF-");
    // A folder of that name is no guide.
    QDir().mkpath(dir.filePath(QStringLiteral("work/sub/quib.pdf")));
    QCOMPARE(GuideFile(dir.filePath(QStringLiteral("work")), program), dir.filePath(expected));
    QCOMPARE(GuideFile(dir.filePath(QStringLiteral("work/sub")), program).endsWith(QStringLiteral("sub/quib.pdf")),
             !besideProgram && !installed);
}

void TestGuide::readmeOpens_data()
{
    QTest::addColumn<bool>("inWorkingFolder");
    QTest::newRow("guide in the working folder") << true;
    QTest::newRow("none there: the guide beside the program") << false;
}

void TestGuide::readmeOpens()
{
    QFETCH(bool, inWorkingFolder);
    TempDataFolder folder;
    QTemporaryDir work;
    if (inWorkingFolder)
        writeFile(work.filePath(QStringLiteral("quib.pdf")), "%PDF-");
    const QString before = QDir::currentPath();
    QDir::setCurrent(work.path());
    DialogRecorder dialogs;
    TForm1 form;
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    form.Readme1->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QDir::setCurrent(before);
    const QString expected = inWorkingFolder ? QDir(work.path()).absoluteFilePath(QStringLiteral("quib.pdf"))
                                             : QCoreApplication::applicationDirPath() + QStringLiteral("/quib.pdf");
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(expected)});
    QCOMPARE(dialogs.texts(), QStringList());
}

QTEST_MAIN(TestGuide)
#include "tst_guide.moc"
