// File > Check Log... in the main window offscreen: the open dialog, the
// log-check window, its table, summary, switch and CSV file.
#include "FullDisk.h"
#include "Roster.h"
#include "TestSupport.h"

#include "app/Unit1.h"
#include "logcheck/LogCheckModel.h"
#include "logcheck/LogCheckWindow.h"
#include "platform/AtomicFile.h"
#include "platform/ThemeManager.h"
#include "storage/DataFolder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <memory>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

// Each test builds the main window TForm1 over a temporary data folder and roster, then drives the
// menu, the dialogs and LogCheckWindow through their widgets.
class TestLogCheckWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void menuItemAfterTheDesignedOnes();
    void checkALogThroughTheMenu();
    void malformedLogShowsTheErrorAndNoRows();
    void fileThatIsNoLogIsRefused();
    void largeLogReadsOnAWorker();
    void closingStopsTheRead();
    void namedPipeIsRefusedAtOnce();
    void sortsBandsByFrequencyAndCallsIgnoringCase();
    void keysReachEverything();
    void saveNeedsARow();
};

namespace {

// Answers a file dialog once it is up: types the name and accepts.
void answerFileDialog(QWidget *owner, const std::function<QFileDialog *()> &dialog, const QString &fileName)
{
    // Parented to owner, so it is deleted with it if never answered. It polls every 5 ms because
    // the dialog runs inside the call that opens it, and only a timer can reach it there.
    auto *timer = new QTimer(owner);
    timer->setInterval(5);
    // The counter is shared so that the lambda, which captures by value, still counts across
    // ticks. 400 tries at 5 ms give the dialog about two seconds to name the file.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [dialog, fileName, timer, tries] {
        QFileDialog *d = dialog();
        if (!d || !d->isVisible())
            return;
        auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (edit) {
            edit->setText(fileName);
            // A dialog opened again still has the last file selected in its
            // list until its folder has loaded, and that selection wins over
            // the typed name: wait until the dialog names the typed file.
            const QStringList chosen = d->selectedFiles();
            const bool named = chosen.size() == 1 && QFileInfo(chosen.first()) == QFileInfo(fileName);
            if (!named && ++*tries < 400)
                return;
        }
        timer->stop();
        timer->deleteLater();
        if (edit)
            QMetaObject::invokeMethod(d, "accept");
        // If accepting did not close the dialog, rejecting it ends the modal loop, so the test
        // fails on its checks instead of hanging.
        if (d->isVisible())
            d->reject();
    });
    timer->start();
}

void makeRoster()
{
    // Status 2 on W1XYZ is what the window shows as Silent Key, while status 1 shows nothing. N2AB
    // is member 5 here.
    createRoster({{3, QStringLiteral("K1ABC"), QStringLiteral("O\\'BRIEN"), QStringLiteral("2030"), 1},
                  {7, QStringLiteral("W1XYZ"), QStringLiteral("SMITH"), QStringLiteral("2020"), 2},
                  {5, QStringLiteral("N2AB"), QStringLiteral("ADAMS"), QStringLiteral("2030"), 1}});
}

// Reads one cell as text: the display text unless another role is asked for.
QString cell(const QAbstractItemModel *model, int row, int column, int role = Qt::DisplayRole)
{
    return model->index(row, column).data(role).toString();
}

QStringList calls(const QAbstractItemModel *model)
{
    // Column 2 holds the callsign, so this gives the calls in the order the view shows now.
    QStringList result;
    for (int r = 0; r < model->rowCount(); ++r)
        result << cell(model, r, 2);
    return result;
}

// File > Check Log..., its open dialog and the log-check window, by their names.
QAction *checkLogItem(const TForm1 &form)
{
    return form.findChild<QAction *>(QStringLiteral("CheckLog1"));
}

QFileDialog *openLogDialog(const TForm1 &form)
{
    return form.findChild<QFileDialog *>(QStringLiteral("OpenLogDialog"));
}

LogCheckWindow *logCheck(const TForm1 &form)
{
    return form.findChild<LogCheckWindow *>(QStringLiteral("LogCheck"));
}

// Opens the log through File > Check Log... and waits for the read to end.
LogCheckWindow *checkThroughTheMenu(TForm1 &form, const QString &log)
{
    // The answerer must be armed before the trigger, since the open dialog runs inside trigger()
    // until it is answered.
    answerFileDialog(&form, [&form] { return openLogDialog(form); }, log);
    checkLogItem(form)->trigger();
    // No window means the dialog was cancelled or none was made; null lets the caller's QVERIFY
    // fail.
    if (!logCheck(form))
        return nullptr;
    // Waits up to 20 seconds for the read to end; on a timeout the caller gets null.
    if (!QTest::qWaitFor([&form] { return !logCheck(form)->reading(); }, 20000))
        return nullptr;
    // Lets events still queued when the read ends reach the window before the caller looks at it.
    QApplication::processEvents();
    return logCheck(form);
}

} // namespace

void TestLogCheckWindow::initTestCase()
{
    QApplication::setApplicationDisplayName(QStringLiteral("Zelmar Member Lookup"));
    // Qt's own file dialog, not the system one, has the fileNameEdit line edit that
    // answerFileDialog types into.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

void TestLogCheckWindow::menuItemAfterTheDesignedOnes()
{
    TempDataFolder folder;
    TForm1 form;
    // ImageList11 holds eight actions: the designed ones, then Check Log, OnAir and call-history
    // export between two separators, and UpdateData2 last.
    const QList<QAction *> items = form.ImageList11->actions();
    QCOMPARE(items.size(), 8);
    QCOMPARE(items[0], form.UpdateData1);
    QCOMPARE(items[1], form.Export1);
    QVERIFY(items[2]->isSeparator());
    QCOMPARE(items[3], checkLogItem(form));
    QCOMPARE(items[4], form.findChild<QAction *>(QStringLiteral("OnAir1")));
    QCOMPARE(items[5], form.findChild<QAction *>(QStringLiteral("ExportCallHistory1")));
    QVERIFY(items[6]->isSeparator());
    QCOMPARE(items[7], form.UpdateData2); // Exit stays last
    QCOMPARE(checkLogItem(form)->text(), QStringLiteral("Check Log..."));
    QCOMPARE(checkLogItem(form)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    // The shortcuts that were already there must stay as they were.
    QCOMPARE(form.UpdateData1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_U));
    QCOMPARE(form.Export1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F1));
    QCOMPARE(form.UpdateData2->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
}

void TestLogCheckWindow::checkALogThroughTheMenu()
{
    TempDataFolder folder;
    makeRoster();
    TForm1 form;
    // Opens the form's connection on quib1.db in the temporary data folder before the check runs.
    form.FDConnection1.Open(DataFolder::file(QStringLiteral("quib1.db")));
    DialogRecorder dialogs;
    const QString log = folder.root() + QStringLiteral("/field day.adi");
    // Five records: VE3/K1ABC, with a prefix, still finds member 3; N0NE finds no member; the
    // last, without a call, is skipped.
    writeFile(log, "<CALL:5>W1XYZ<QSO_DATE:8>20261213<TIME_ON:4>1200<BAND:3>40m<MODE:2>CW<EOR>\n"
                   "<CALL:7>K1ABC/P<QSO_DATE:8>20261212<TIME_ON:4>0800<BAND:3>20m<MODE:3>SSB<EOR>\n"
                   "<CALL:4>N0NE<EOR>\n"
                   "<CALL:9>VE3/K1ABC<QSO_DATE:8>20261214<TIME_ON:4>0700<BAND:3>15m<MODE:2>CW<EOR>\n"
                   "<MODE:2>CW<EOR>\n");

    LogCheckWindow *window = checkThroughTheMenu(form, log);
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(dialogs.shown.isEmpty());
    QCOMPARE(window->lblSummary->text(), QStringLiteral("ADIF: 4 contacts, 3 with members, 2 different members, 1 skipped"));
    // The progress bar is hidden once the read has ended.
    QVERIFY(window->pbRead->isHidden());
    const QAbstractItemModel *model = window->tblContacts->model();
    QCOMPARE(model->columnCount(), 8);
    QCOMPARE(model->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Name"));
    // Only the three contacts with members become rows, in the log's order.
    QCOMPARE(calls(model), (QStringList{"W1XYZ", "K1ABC/P", "VE3/K1ABC"}));
    QCOMPARE(cell(model, 1, 0), QStringLiteral("2026-12-12"));
    QCOMPARE(cell(model, 1, 1), QStringLiteral("08:00"));
    QCOMPARE(cell(model, 1, 5), QStringLiteral("3"));
    QCOMPARE(cell(model, 1, 6), QStringLiteral("O'BRIEN"));
    // Status 1 gives an empty cell, not the number.
    QCOMPARE(cell(model, 1, 7), QString()); // no raw status code
    // The silent key, marked as the main window marks one.
    QCOMPARE(cell(model, 0, 7), QStringLiteral("Silent Key"));
    // Under the default style, the mark is red, bold text.
    QCOMPARE(model->index(0, 7).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    QVERIFY(model->index(0, 7).data(Qt::FontRole).value<QFont>().bold());
    QVERIFY(!model->index(1, 7).data(Qt::ForegroundRole).isValid());
    // A dark theme: the mark on that theme's button face, not a light one.
    for (const char *theme : {"Carbon", "Windows10 Dark", "Smokey Quartz Kamri"}) {
        ThemeManager::SetStyle(QString::fromLatin1(theme));
        const QColor face = ThemeManager::StylePalette(QString::fromLatin1(theme)).color(QPalette::Button);
        QCOMPARE(model->index(0, 7).data(Qt::BackgroundRole).value<QBrush>().color(), face);
        QCOMPARE(model->index(0, 7).data(Qt::ForegroundRole).value<QBrush>().color(), ThemeManager::SilentKeyRed(face));
    }
    // Restores the platform style so that the rest of the test does not run under the last dark
    // theme.
    ThemeManager::SetStyle(QString::fromLatin1(ThemeManager::kPlatformStyle));

    // Sorting by a header click, either way, by date and by member number.
    QHeaderView *header = window->tblContacts->horizontalHeader();
    // A click on the Date header sorts ascending: 12, 13 and 14 December.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    QCOMPARE(calls(model), (QStringList{"K1ABC/P", "W1XYZ", "VE3/K1ABC"}));
    // Descending by member number puts 7 first; the two member-3 rows keep the log's order.
    window->tblContacts->sortByColumn(5, Qt::DescendingOrder);
    QCOMPARE(calls(model), (QStringList{"W1XYZ", "K1ABC/P", "VE3/K1ABC"}));

    // The switch: the first contact with each member, in the chosen order.
    window->chkUnique->click();
    // Sorted by Member descending, K1ABC/P comes before VE3/K1ABC, so VE3/K1ABC is the one
    // dropped.
    QCOMPARE(calls(model), (QStringList{"W1XYZ", "K1ABC/P"}));
    // The switch filters rows only; the summary still counts the whole log.
    QCOMPARE(window->lblSummary->text(), QStringLiteral("ADIF: 4 contacts, 3 with members, 2 different members, 1 skipped"));

    // Save as CSV: what is shown, in the order shown.
    const QString csv = folder.root() + QStringLiteral("/members.csv");
    // Armed before the click, since the save dialog runs inside it.
    answerFileDialog(window, [window] { return window->SaveDialog; }, csv);
    QVERIFY(window->btnSaveCsv->isEnabled());
    window->btnSaveCsv->click();
    QVERIFY(dialogs.shown.isEmpty());
    // The status is written as its text, Silent Key, or as an empty field for status 1, with CR LF
    // line ends.
    const QByteArray saved("Date,Time,Callsign,Band,Mode,Member,Name,Status\r\n"
                           "2026-12-13,12:00,W1XYZ,40m,CW,7,SMITH,Silent Key\r\n"
                           "2026-12-12,08:00,K1ABC/P,20m,SSB,3,O'BRIEN,\r\n");
    QCOMPARE(readFile(csv), saved);
    // A full disk keeps the file that was there.
    if (FileSizeLimit::whyNot().isEmpty()) {
        // While full is in scope, SaveCsv must throw FileWriteError and leave members.csv as it
        // was.
        FileSizeLimit full(16);
        QVERIFY_THROWS_EXCEPTION(FileWriteError, window->SaveCsv(csv));
        QCOMPARE(readFile(csv), saved);
    }

    // Unchecking the switch brings back all three rows.
    window->chkUnique->click();
    QCOMPARE(model->rowCount(), 3);
}

void TestLogCheckWindow::malformedLogShowsTheErrorAndNoRows()
{
    TempDataFolder folder;
    makeRoster();
    TForm1 form;
    form.FDConnection1.Open(DataFolder::file(QStringLiteral("quib1.db")));
    DialogRecorder dialogs;
    const QString log = folder.root() + QStringLiteral("/bad.adi");
    // The second record's length is x, not a number; the first record, 18 bytes long, ends right
    // before it.
    writeFile(log, "<CALL:5>K1ABC<EOR><CALL:x>W1XYZ<EOR>");
    LogCheckWindow *window = checkThroughTheMenu(form, log);
    QVERIFY(window);
    // QTRY waits for the error box, which need not be up yet when checkThroughTheMenu returns.
    QTRY_COMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown[0].kind, ShownDialog::ErrorBox);
    QVERIFY2(dialogs.shown[0].text.contains(QStringLiteral("at byte 18 (record 2)")), qPrintable(dialogs.shown[0].text));
    // A failed read shows no row, not even for the good record before the error.
    QCOMPARE(window->tblContacts->model()->rowCount(), 0);
    QCOMPARE(window->lblSummary->text(), QStringLiteral("No contact checked"));
    QVERIFY(!window->btnSaveCsv->isEnabled());
}

void TestLogCheckWindow::fileThatIsNoLogIsRefused()
{
    TempDataFolder folder;
    makeRoster();
    TForm1 form;
    form.FDConnection1.Open(DataFolder::file(QStringLiteral("quib1.db")));
    DialogRecorder dialogs;
    // A picture chosen by mistake, named as a log.
    const QString picture = folder.root() + QStringLiteral("/contest.adi");
    // The explicit length keeps the embedded zero bytes.
    writeFile(picture, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 24));
    LogCheckWindow *window = checkThroughTheMenu(form, picture);
    QVERIFY(window);
    QTRY_COMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown[0].kind, ShownDialog::ErrorBox);
    // The .adi name does not help: the content is refused, and the path is shown in native
    // separators.
    QCOMPARE(dialogs.shown[0].text,
             QStringLiteral("The file %1 is neither an ADIF nor a Cabrillo log.").arg(QDir::toNativeSeparators(picture)));
    QCOMPARE(window->tblContacts->model()->rowCount(), 0);
    QCOMPARE(window->lblSummary->text(), QStringLiteral("No contact checked"));

    // A Cabrillo log in UTF-16, named like anything, reads.
    const QString log = folder.root() + QStringLiteral("/contest.txt");
    // A little-endian mark, then each ASCII byte followed by a zero byte, which is UTF-16 LE for
    // ASCII text.
    QByteArray utf16("\xFF\xFE");
    for (const char c : QByteArray("# logger 1.0\r\nSTART-OF-LOG: 3.0\r\nQSO: 14042.5 PH 2026-11-28 0001 N2AB 59 05 W1XYZ 59 05\r\n"))
        utf16.append(c).append('\0');
    writeFile(log, utf16);
    QVERIFY(checkThroughTheMenu(form, log));
    // Still only the picture's error: the UTF-16 log raised none, even with no END-OF-LOG line.
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(logCheck(form)->lblSummary->text(), QStringLiteral("Cabrillo: 1 contacts, 1 with members, 1 different members, 0 skipped"));
    // 14042.5 kHz gives 20m.
    QCOMPARE(cell(logCheck(form)->tblContacts->model(), 0, 3), QStringLiteral("20m"));
}

void TestLogCheckWindow::largeLogReadsOnAWorker()
{
    TempDataFolder folder;
    createNumberedRoster(2000);
    QByteArray bytes;
    bytes.reserve(200000 * 60);
    // 200000 records cycle through calls W1 to W4000, each appearing 50 times. The CALL length is
    // the digit count plus one for the W, and no record needs 60 bytes, so the reserve holds the
    // whole log.
    for (int i = 0; i < 200000; ++i)
        bytes += "<CALL:" + QByteArray::number(QByteArray::number(i % 4000 + 1).size() + 1) + ">W"
            + QByteArray::number(i % 4000 + 1) + "<QSO_DATE:8>20260101<BAND:3>20m<EOR>\n";
    const QString log = folder.root() + QStringLiteral("/big.adi");
    writeFile(log, bytes);

    TForm1 form;
    form.FDConnection1.Open(DataFolder::file(QStringLiteral("quib1.db")));
    DialogRecorder dialogs;
    answerFileDialog(&form, [&form] { return openLogDialog(form); }, log);
    checkLogItem(form)->trigger();
    QVERIFY(logCheck(form));
    // The window's own loop keeps running while the worker reads.
    int ticks = 0;
    QTimer tick;
    // A 1 ms timer on the main thread; it can only tick if that thread's loop stays free during
    // the read.
    connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(1);
    // The read is still running when trigger() returns, with its progress bar up, so the reading
    // happens outside the call.
    QVERIFY(logCheck(form)->reading());
    QVERIFY(logCheck(form)->pbRead->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!logCheck(form)->reading(), 60000);
    QVERIFY(ticks > 0);
    QApplication::processEvents();
    // Half the contacts have a member: 100000 rows for 2000 members.
    QCOMPARE(logCheck(form)->lblSummary->text(),
             QStringLiteral("ADIF: 200000 contacts, 100000 with members, 2000 different members, 0 skipped"));
    QCOMPARE(logCheck(form)->tblContacts->model()->rowCount(), 100000);
    logCheck(form)->chkUnique->click();
    // The switch leaves one row per member.
    QCOMPARE(logCheck(form)->tblContacts->model()->rowCount(), 2000);
    // Closing while a read runs stops it.
    answerFileDialog(&form, [&form] { return openLogDialog(form); }, log);
    checkLogItem(form)->trigger();
    QVERIFY(logCheck(form)->reading());
    // Deleting the window mid-read must not bring up any dialog.
    delete logCheck(form);
    QVERIFY(dialogs.shown.isEmpty());
}

namespace {

int threadCount()
{
    // On Linux there is one directory per thread under /proc/self/task. Where that folder does not
    // exist, the count is 0 and the check that uses it holds trivially.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

// Closing the window (not deleting it) while a long read runs: the read stops
// with it, and what it would have found, an error here, is never shown.
void TestLogCheckWindow::closingStopsTheRead()
{
    TempDataFolder folder;
    createNumberedRoster(100);
    QByteArray bytes;
    // 300000 records with two-digit calls W10 to W99, so the read lasts long enough to close the
    // window midway.
    for (int i = 0; i < 300000; ++i)
        bytes += "<CALL:3>W" + QByteArray::number(i % 90 + 10) + "<QSO_DATE:8>20260101<BAND:3>20m<EOR>\n";
    bytes += "<CALL:x>W1<EOR>"; // the end is malformed
    const QString log = folder.root() + QStringLiteral("/big.adi");
    writeFile(log, bytes);
    const QString small = folder.root() + QStringLiteral("/small.adi");
    writeFile(small, "<CALL:2>W1<EOR>\n");

    TForm1 form;
    form.FDConnection1.Open(DataFolder::file(QStringLiteral("quib1.db")));
    DialogRecorder dialogs;
    QVERIFY(checkThroughTheMenu(form, small)); // the dialogs' own threads exist from here on
    // The baseline is taken now, so the worker's thread is the only one expected to come and go.
    const int threads = threadCount();

    answerFileDialog(&form, [&form] { return openLogDialog(form); }, log);
    checkLogItem(form)->trigger();
    QVERIFY(logCheck(form)->reading());
    // close() returns true, and by the time it returns the read has stopped: reading() is already
    // false.
    QVERIFY(logCheck(form)->close());
    QVERIFY(!logCheck(form)->isVisible());
    QVERIFY(!logCheck(form)->reading());
    // The worker's thread must end too, bringing the count back to the baseline.
    QTRY_VERIFY(threadCount() <= threads);
    // Half a second for a late error from the malformed end to appear; none may.
    QTest::qWait(500);
    QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.texts().join('\n')));

    // Opened again, it reads the next log as usual.
    QVERIFY(checkThroughTheMenu(form, small));
    // small.adi's single W1 record gives one row.
    QCOMPARE(logCheck(form)->tblContacts->model()->rowCount(), 1);
}

void TestLogCheckWindow::namedPipeIsRefusedAtOnce()
{
    TempDataFolder folder;
    makeRoster();
    const QString fifo = folder.root() + QStringLiteral("/pipe.adi");
#ifdef Q_OS_WIN
    QSKIP("named pipes in the file system (FIFOs) are POSIX; Windows has none");
#else
    // Opening a named pipe for reading waits for a writer, so the window has to refuse it by its
    // type instead of opening it.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
#endif
    DialogRecorder dialogs;
    {
        // The form is destroyed at the closing brace, inside the test, so a wait on the pipe would
        // hang the test here.
        TForm1 form;
        form.FDConnection1.Open(DataFolder::file(QStringLiteral("quib1.db")));
        LogCheckWindow *window = checkThroughTheMenu(form, fifo);
        QVERIFY(window);
        QTRY_COMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown[0].text, QStringLiteral("Cannot open the log %1: it is not a regular file.").arg(fifo));
        QCOMPARE(window->tblContacts->model()->rowCount(), 0);
    } // and the program ends without waiting for the pipe
}

// Bands by frequency, not as text; names that give no wave after the known
// bands; callsigns without regard to case; the status column by the mark.
void TestLogCheckWindow::sortsBandsByFrequencyAndCallsIgnoringCase()
{
    TempDataFolder folder;
    makeRoster();
    TForm1 form;
    form.FDConnection1.Open(DataFolder::file(QStringLiteral("quib1.db")));
    const QString log = folder.root() + QStringLiteral("/bands.adi");
    QByteArray bytes;
    // Twelve contacts that mix case and suffixes, each call with one band; XYZ is no band name.
    const char *contacts[][2] = {{"n2ab", "20m"},   {"K1ABC", "70cm"},   {"w1xyz", "160m"}, {"N2AB", "2m"},
                                 {"k1abc/p", "1.25m"}, {"W1XYZ/M", "23cm"}, {"K1ABC", "40M"},  {"N2AB", "6m"},
                                 {"W1XYZ", "XYZ"},   {"n2ab/qrp", "10m"},  {"K1ABC", "2190m"}, {"W1XYZ", "3cm"}};
    for (const auto &c : contacts)
        bytes += "<CALL:" + QByteArray::number(qstrlen(c[0])) + ">" + c[0] + "<BAND:" + QByteArray::number(qstrlen(c[1]))
            + ">" + c[1] + "<EOR>\n";
    writeFile(log, bytes);
    LogCheckWindow *window = checkThroughTheMenu(form, log);
    QVERIFY(window);
    const QAbstractItemModel *model = window->tblContacts->model();
    const auto column = [model](int c) {
        QStringList values;
        for (int r = 0; r < model->rowCount(); ++r)
            values << cell(model, r, c);
        return values;
    };

    // Ascending runs from the longest wave to the shortest, 2190m down to 3cm, that is, by rising
    // frequency. XYZ, which has no wave, comes after them all.
    window->tblContacts->sortByColumn(3, Qt::AscendingOrder);
    QCOMPARE(column(3), (QStringList{"2190m", "160m", "40M", "20m", "10m", "6m", "2m", "1.25m", "70cm", "23cm", "3cm",
                                     "XYZ"}));
    // Descending reverses the whole order, unknown names included, so XYZ comes first.
    window->tblContacts->sortByColumn(3, Qt::DescendingOrder);
    QCOMPARE(column(3).first(), QStringLiteral("XYZ"));
    QCOMPARE(column(3).last(), QStringLiteral("2190m"));

    // Equal calls but for case keep the log's order.
    window->tblContacts->sortByColumn(2, Qt::AscendingOrder);
    // Ties fall back to the log's order, not to the band order just shown: n2ab, logged first,
    // leads the N2AB rows.
    QCOMPARE(column(2), (QStringList{"K1ABC", "K1ABC", "K1ABC", "k1abc/p", "n2ab", "N2AB", "N2AB", "n2ab/qrp", "w1xyz",
                                     "W1XYZ", "W1XYZ", "W1XYZ/M"}));

    // The status says "Silent Key" or nothing; sorted, the marked rows come last.
    window->tblContacts->sortByColumn(7, Qt::AscendingOrder);
    QStringList status = column(7);
    // Eight rows are blank; the four Silent Key rows, every one a W1XYZ call with member 7, come
    // last.
    QCOMPARE(status.count(QString()), 8);
    QCOMPARE(status.mid(8), QStringList(4, QStringLiteral("Silent Key")));
    QCOMPARE(column(5).mid(8), QStringList(4, QStringLiteral("7")));

    // Every band name of the ADIF list and the frequency-derived ones have a
    // wave, in frequency order.
    const char *adifBands[] = {"2190m", "630m", "560m", "160m", "80m", "60m", "40m", "30m", "20m", "17m", "15m",
                               "12m", "10m", "8m", "6m", "5m", "4m", "2m", "1.25m", "70cm", "33cm", "23cm", "13cm",
                               "9cm", "6cm", "3cm", "1.25cm", "6mm", "4mm", "2.5mm", "2mm", "1mm", "submm"};
    // Starts above any wave so that the first band passes. Each later band must have a positive
    // wave shorter than the one before it.
    double previous = 1e9;
    for (const char *band : adifBands) {
        const double wave = LogCheckModel::bandWavelength(band);
        QVERIFY2(wave > 0 && wave < previous, band);
        previous = wave;
    }
    // Empty, a unit alone, a number alone, a malformed number, an unknown unit, a negative value
    // or a mode all give 0.0, the value that means no wave.
    for (const char *notABand : {"", "m", "20", "1.2.5m", "20km", "-20m", "SSB"})
        QCOMPARE(LogCheckModel::bandWavelength(notABand), 0.0);
}

// Escape closes the window; Tab leaves the table for the switch and the
// button; Alt+U and Alt+S are their access keys.
void TestLogCheckWindow::keysReachEverything()
{
    TempDataFolder folder;
    makeRoster();
    TForm1 form;
    form.FDConnection1.Open(DataFolder::file(QStringLiteral("quib1.db")));
    DialogRecorder dialogs;
    const QString log = folder.root() + QStringLiteral("/keys.adi");
    // K1ABC is logged twice, so the switch takes the table from 3 rows to 2.
    writeFile(log, "<CALL:5>K1ABC<EOR><CALL:5>W1XYZ<EOR><CALL:5>K1ABC<EOR>\n");
    LogCheckWindow *window = checkThroughTheMenu(form, log);
    QVERIFY(window);
    // Key events go to the focus widget of the active window, so the window is made active first.
    QApplication::setActiveWindow(window);
    window->tblContacts->setFocus();
    QTRY_VERIFY(window->tblContacts->hasFocus());

    QTest::keyClick(window->tblContacts, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->chkUnique);
    QTest::keyClick(window->chkUnique, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->btnSaveCsv);
    QTest::keyClick(window->btnSaveCsv, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), window->chkUnique);

    QTest::keyClick(window, Qt::Key_U, Qt::AltModifier);
    QTRY_VERIFY(window->chkUnique->isChecked()); // an access key clicks after a short press
    QCOMPARE(window->tblContacts->model()->rowCount(), 2);

    const QString csv = folder.root() + QStringLiteral("/keys.csv");
    answerFileDialog(window, [window] { return window->SaveDialog; }, csv);
    // Alt+S starts the save; the answerer armed just before fills in the save dialog it opens.
    QTest::keyClick(window, Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(QFileInfo::exists(csv));
    // The switch is still on, so K1ABC appears once. With no date, time, band or mode in the log,
    // those fields are empty.
    QCOMPARE(readFile(csv), QByteArray("Date,Time,Callsign,Band,Mode,Member,Name,Status\r\n"
                                       ",,K1ABC,,,3,O'BRIEN,\r\n"
                                       ",,W1XYZ,,,7,SMITH,Silent Key\r\n"));

    QApplication::setActiveWindow(window);
    // Escape pressed on the table hides the window.
    QTest::keyClick(window->tblContacts, Qt::Key_Escape);
    QVERIFY(!window->isVisible());
    QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.texts().join('\n')));
}

// A log without a contact with a member shows no row: nothing to save.
void TestLogCheckWindow::saveNeedsARow()
{
    TempDataFolder folder;
    makeRoster();
    TForm1 form;
    form.FDConnection1.Open(DataFolder::file(QStringLiteral("quib1.db")));
    const QString none = folder.root() + QStringLiteral("/none.adi");
    // N0NE and K9ZZ are not in the roster.
    writeFile(none, "<CALL:4>N0NE<EOR><CALL:4>K9ZZ<EOR>\n");
    const QString some = folder.root() + QStringLiteral("/some.adi");
    writeFile(some, "<CALL:5>K1ABC<EOR>\n");

    LogCheckWindow *window = checkThroughTheMenu(form, none);
    QVERIFY(window);
    QCOMPARE(window->lblSummary->text(), QStringLiteral("ADIF: 2 contacts, 0 with members, 0 different members, 0 skipped"));
    // With no row there is nothing to save.
    QVERIFY(!window->btnSaveCsv->isEnabled());
    // The menu reuses the same window, so window now shows the newer log's results.
    QVERIFY(checkThroughTheMenu(form, some));
    QCOMPARE(window->lblSummary->text(), QStringLiteral("ADIF: 1 contacts, 1 with members, 1 different members, 0 skipped"));
    QVERIFY(window->btnSaveCsv->isEnabled());
    QVERIFY(checkThroughTheMenu(form, none));
    // Back to no row, the button is disabled again: it follows each read, not only the first.
    QVERIFY(!window->btnSaveCsv->isEnabled());
}

QTEST_MAIN(TestLogCheckWindow)
#include "tst_logcheck_window.moc"
