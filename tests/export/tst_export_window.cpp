// File > Export zelmar.txt in the main window offscreen: the save dialog,
// the file, the message and the viewer.
#include "Roster.h"
#include "TestSupport.h"

#include "app/Unit1.h"
#include "export/ExportReader.h"
#include "export/Unit2.h"
#include "export/ViewerGridModel.h"
#include "platform/Error.h"
#include "storage/DataFolder.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstring>

// Each slot builds its own main form on a temporary data folder. Exports go through the Export1
// action, with the save dialog answered by answerSaveDialog's timer.
class TestExportWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exportThroughTheMenu();
    void cancelDoesNothing();
    void errorsEndTheRun_data();
    void errorsEndTheRun();
    void newExportLeavesTheGridUntilExecute();
    void unreadableFileKeepsTheViewer_data();
    void unreadableFileKeepsTheViewer();
};

namespace {

// Where the first export's dialog opens: drive C: on Windows, as designed;
// the home folder elsewhere.
QString firstFolder()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:/");
#else
    return QDir::homePath();
#endif
}

// What the save dialog looked like when it came up.
struct SaveDialogSeen
{
    // Stays false if the dialog never appeared, which each test checks before relying on the other
    // fields.
    bool shown = false;
    QString title;
    QStringList nameFilters;
    QString selectedNameFilter;
    QString defaultSuffix;
    // Starts opposite to what exportThroughTheMenu expects, so a field the timer never filled
    // cannot pass by chance.
    bool confirmsOverwrite = true;
    bool saves = false;
    QString directory;
    QString proposed;
};

// Answers the form's save dialog once it is up: chooses fileName, or cancels
// when fileName is empty. Returns what the dialog showed.
std::shared_ptr<SaveDialogSeen> answerSaveDialog(TForm1 &form, const QString &fileName)
{
    // Shared with the lambda, so the caller can still read what the dialog showed after trigger()
    // returns.
    auto seen = std::make_shared<SaveDialogSeen>();
    // Parented to the form, so the timer goes with the form even if no dialog ever shows.
    auto *timer = new QTimer(&form);
    // Polls every 5 ms. trigger() runs the dialog modally, and the timer fires from inside that
    // dialog's event loop.
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [&form, fileName, seen, timer] {
        QFileDialog *dialog = form.SaveDialog1;
        // SaveDialog1 is null until the first export creates it and is not yet visible on the
        // first ticks; the timer just waits.
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped first so the dialog is answered once. deleteLater is used because the timer is
        // still inside its own timeout handler.
        timer->stop();
        timer->deleteLater();
        seen->shown = true;
        seen->title = dialog->windowTitle();
        seen->nameFilters = dialog->nameFilters();
        seen->selectedNameFilter = dialog->selectedNameFilter();
        seen->defaultSuffix = dialog->defaultSuffix();
        seen->confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        seen->saves = dialog->acceptMode() == QFileDialog::AcceptSave;
        seen->directory = dialog->directory().absolutePath();
        // The first selected file is the name the dialog proposes, or empty when there is none.
        seen->proposed = dialog->selectedFiles().value(0);
        if (fileName.isEmpty()) {
            dialog->reject();
        } else {
            // Typed into the name box, then Save.
            if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
                edit->setText(fileName);
                // Invoked through the meta-object, so the dialog's own accept handling runs as it
                // would for the Save button.
                QMetaObject::invokeMethod(dialog, "accept");
            }
            // A name the dialog did not take fails the test, not hangs it.
            if (dialog->isVisible())
                dialog->reject();
        }
    });
    timer->start();
    return seen;
}

QString databasePath()
{
    // The database file inside the current data folder, opened by each test after the roster is
    // made.
    return DataFolder::file(QString::fromLatin1(DataFolder::kDatabase));
}

std::vector<RosterRow> sampleRoster()
{
    // Member 2 has a null callsign; the export writes its number instead, as the "2" record in
    // exportThroughTheMenu's bytes shows.
    return {{1, QStringLiteral("W1AW"), QStringLiteral("A"), QStringLiteral("E"), 1},
            {2, QVariant(), QStringLiteral("B"), QStringLiteral("E"), 1},
            {7, QStringLiteral("Q1AB"), QStringLiteral("C"), QStringLiteral("E"), 2}};
}

QStringList gridRows(const TForm2 &viewer)
{
    QStringList rows;
    for (int r = 0; r < viewer.Cells()->rowCount(); ++r)
        rows << viewer.Cells()->cell(0, r) + QLatin1Char('|') + viewer.Cells()->cell(1, r);
    return rows;
}

} // namespace

void TestExportWindow::initTestCase()
{
    QApplication::setApplicationDisplayName(QStringLiteral("Zelmar Member Lookup"));
    // The dialog Qt draws itself, so the test can answer it.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

void TestExportWindow::exportThroughTheMenu()
{
    // The folder and the roster database exist before the form is built, so the connection opens
    // an existing file.
    TempDataFolder folder;
    createRoster(sampleRoster());
    TForm1 form;
    form.FDConnection1.Open(databasePath());
    DialogRecorder dialogs;

    // A name typed without an extension gets .txt.
    const QString typed = folder.root() + QStringLiteral("/zelmar");
    const QString written = typed + QStringLiteral(".txt");
    // No file dialog exists before the first export; it is made then, by its name.
    QVERIFY(!form.findChild<QFileDialog *>());
    auto seen = answerSaveDialog(form, typed);
    // trigger() returns only after the dialog has closed and the file, the message and the viewer
    // are done.
    form.Export1->trigger();

    QVERIFY(seen->shown);
    QCOMPARE(form.findChild<QFileDialog *>(QStringLiteral("SaveDialog1")), form.SaveDialog1);
    QCOMPARE(seen->title, QStringLiteral("Locate the zelmar.txt file in your WinZelmar folder"));
    QCOMPARE(seen->nameFilters, (QStringList{QStringLiteral("Text file (*.txt)"), QStringLiteral("All Files (*.*)")}));
    QCOMPARE(seen->selectedNameFilter, QStringLiteral("Text file (*.txt)"));
    QCOMPARE(seen->defaultSuffix, QStringLiteral("txt"));
    QVERIFY(!seen->confirmsOverwrite);
    QVERIFY(seen->saves);
    QCOMPARE(seen->directory, firstFolder());

    const QByteArray bytes = readFile(written);
    // 85000 records of six bytes each make 510000 bytes, although the roster has only three
    // members.
    QCOMPARE(bytes.size(), 510000);
    // The first four records: member 1's callsign, a number for member 2, whose callsign is null,
    // a lowercase callsign, and a number again.
    QCOMPARE(bytes.left(24), QByteArray("W1AW  2     q1ab  4     "));
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.shown.first().kind, ShownDialog::Centered);
    QCOMPARE(dialogs.shown.first().text, QStringLiteral("File export is complete"));
    // An information message owned by the main form and centred over it.
    QCOMPARE(dialogs.shown.first().type, int(mtInformation));
    QCOMPARE(dialogs.shown.first().owner, &form);

    QVERIFY(form.Form2);
    QVERIFY(form.Form2->isVisible());
    // The viewer holds the file just written: 85000 records, first and last checked.
    QCOMPARE(form.Form2->Data()->count(), 85000);
    QCOMPARE(form.Form2->Data()->record(1), QStringLiteral("W1AW  "));
    QCOMPARE(form.Form2->Data()->record(85000), QStringLiteral("85000 "));
    // The grid waits for Execute.
    QCOMPARE(gridRows(*form.Form2), QStringList(ViewerGridModel::kInitialRows, QStringLiteral("|")));

    // An existing file is replaced without a question, and the dialog
    // proposes the last name chosen.
    writeFile(written, QByteArray(600000, 'x'));
    form.Form2->hide();
    dialogs.clear();
    seen = answerSaveDialog(form, written);
    form.Export1->trigger();
    // The second dialog proposes the full name chosen before, extension included.
    QCOMPARE(seen->proposed, written);
    QCOMPARE(dialogs.texts(), QStringList{QStringLiteral("File export is complete")});
    QCOMPARE(readFile(written), bytes);
    QVERIFY(form.Form2->isVisible());
}

void TestExportWindow::cancelDoesNothing()
{
    TempDataFolder folder;
    createRoster(sampleRoster());
    TForm1 form;
    form.FDConnection1.Open(databasePath());
    DialogRecorder dialogs;

    // An empty name makes answerSaveDialog reject the dialog.
    auto seen = answerSaveDialog(form, QString());
    form.Export1->trigger();
    QVERIFY(seen->shown);
    QVERIFY(dialogs.shown.isEmpty());
    // The query never became active, so cancel returns before the database is touched.
    QVERIFY(!form.FDQuery1.Active()); // no query ran
    QVERIFY(!form.Form2 || !form.Form2->isVisible());
    // No file of any name is left in the temporary folder.
    QCOMPARE(QDir(folder.root()).entryList(QDir::Files), QStringList());

    // A cancelled name is not remembered.
    seen = answerSaveDialog(form, QString());
    form.Export1->trigger();
    // Nothing was chosen, so the next dialog opens at the first folder again.
    QCOMPARE(seen->directory, firstFolder());
}

void TestExportWindow::errorsEndTheRun_data()
{
    QTest::addColumn<bool>("withTable");
    QTest::addColumn<QString>("target"); // relative to the temporary folder
    QTest::addColumn<QString>("error"); // %1 is the temporary folder

    // With no roster the members table is missing, and the database's own message is shown, ended
    // with a full stop.
    QTest::newRow("no members table") << false << QStringLiteral("zelmar.txt")
                                      << QStringLiteral("no such table: members.");
    // %1: the target; %2: what the system says of it, ended with a full stop
    QTest::newRow("missing folder") << true << QStringLiteral("WinZelmar/zelmar.txt")
                                    << QStringLiteral("Cannot create file \"%1\". %2");
}

void TestExportWindow::errorsEndTheRun()
{
    QFETCH(bool, withTable);
    QFETCH(QString, target);
    QFETCH(QString, error);

    TempDataFolder folder;
    if (withTable)
        createRoster(sampleRoster());
    else
        folder.create();
    TForm1 form;
    form.FDConnection1.Open(databasePath());
    DialogRecorder dialogs;

    auto seen = answerSaveDialog(form, folder.root() + QLatin1Char('/') + target);
    form.Export1->trigger();
    QVERIFY(seen->shown);
    const QString path = folder.root() + QLatin1Char('/') + target;
    // openFailure gives the system's text for the same failing path. A full stop is added when
    // missing, to match the %2 part of the expected message.
    QString reason = openFailure(path, true);
    if (!reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    QCOMPARE(dialogs.texts(),
             QStringList{error.contains(QLatin1String("%1")) ? error.arg(QDir::toNativeSeparators(path), reason) : error});
    QCOMPARE(dialogs.shown.first().kind, ShownDialog::ErrorBox);
    QVERIFY(!form.Form2 || !form.Form2->isVisible());
    // A failed run leaves no file behind, not even a partial one.
    QVERIFY(!QFile::exists(folder.root() + QLatin1Char('/') + target));
}

void TestExportWindow::newExportLeavesTheGridUntilExecute()
{
    TempDataFolder folder;
    createRoster(sampleRoster());
    TForm1 form;
    form.FDConnection1.Open(databasePath());
    DialogRecorder dialogs;
    const QString file = folder.root() + QStringLiteral("/zelmar.txt");

    answerSaveDialog(form, file);
    form.Export1->trigger();
    // Kept so the second export can be shown to reuse this same viewer.
    TForm2 *viewer = form.Form2;
    QVERIFY(viewer && viewer->isVisible());
    viewer->edstart->setText(QStringLiteral("1"));
    viewer->edstop->setText(QStringLiteral("3"));
    QTest::mouseClick(viewer->Button1, Qt::LeftButton);
    const QStringList before{QStringLiteral("1|W1AW  "), QStringLiteral("2|2     "), QStringLiteral("3|q1ab  ")};
    QCOMPARE(gridRows(*viewer), before);

    viewer->close(); // closing only hides it
    // Changes member 1's callsign, so the second export's record 1 differs from what the grid
    // shows.
    form.FDQuery1.ExecSQL(QStringLiteral("update members set callsign='K9ZZ' where zelmar=1"));
    answerSaveDialog(form, file);
    form.Export1->trigger();
    QCOMPARE(form.Form2, viewer);
    QVERIFY(viewer->isVisible());
    QCOMPARE(viewer->Data()->record(1), QStringLiteral("K9ZZ  "));
    // The grid still shows the old callsign: a new export replaces the data, and the rows change
    // only on Execute.
    QCOMPARE(gridRows(*viewer), before);
    QCOMPARE(viewer->edstart->text(), QStringLiteral("1"));

    QTest::mouseClick(viewer->Button1, Qt::LeftButton);
    // Execute reads the new data, so row 1 now shows the changed callsign.
    QCOMPARE(gridRows(*viewer).first(), QStringLiteral("1|K9ZZ  "));
    // Two exports, two completion messages, and no error boxes.
    QCOMPARE(dialogs.texts(), QStringList(2, QStringLiteral("File export is complete")));
}

void TestExportWindow::unreadableFileKeepsTheViewer_data()
{
    QTest::addColumn<QByteArray>("bytes"); // empty: no file
    QTest::addColumn<QString>("error"); // %1 is the file

    // One byte more than 85000 six-byte records; reading it fails with a stream error.
    QTest::newRow("510001 bytes") << QByteArray(510001, ' ') << QStringLiteral("Stream read error");
    // An empty byte array writes no file, so opening it fails.
    QTest::newRow("missing file") << QByteArray() << QStringLiteral("Cannot open file \"%1\". %2");
}

void TestExportWindow::unreadableFileKeepsTheViewer()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);

    TempDataFolder folder;
    // No database is opened, because DisplayZelmarX only reads a file.
    TForm1 form;
    const QString good = folder.root() + QStringLiteral("/good.txt");
    const QString bad = folder.root() + QStringLiteral("/bad.txt");
    if (!bytes.isEmpty())
        writeFile(bad, bytes);
    if (error.contains(QLatin1String("%1")))
        error = error.arg(QDir::toNativeSeparators(bad), openFailure(bad));

    // Before any viewer exists: no viewer comes up.
    try {
        // A failing read throws ZelmarError; QFAIL runs only if the call returns normally.
        form.DisplayZelmarX(bad);
        QFAIL("the file was read");
    } catch (const ZelmarError &e) {
        QCOMPARE(e.message(), error);
    }
    // With no viewer yet, a failed read creates none, or leaves any it made hidden.
    QVERIFY(!form.Form2 || !form.Form2->isVisible());

    writeFile(good, QByteArray("W1AW  K2XX  "));
    // A valid two-record file creates and shows the viewer.
    form.DisplayZelmarX(good);
    QVERIFY(form.Form2->isVisible());
    form.Form2->hide();
    try {
        // The viewer is hidden, and a failed read must not show it again.
        form.DisplayZelmarX(bad);
        QFAIL("the file was read");
    } catch (const ZelmarError &e) {
        QCOMPARE(e.message(), error);
    }
    QVERIFY(!form.Form2->isVisible());
    // The data still holds the good file's two records, so a failed read replaces nothing.
    QCOMPARE(form.Form2->Data()->count(), 2);
    QCOMPARE(form.Form2->Data()->record(2), QStringLiteral("K2XX  "));
}

QTEST_MAIN(TestExportWindow)
#include "tst_export_window.moc"
