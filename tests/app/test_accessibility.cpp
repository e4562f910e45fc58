// What screen readers get from the windows: names, relations, roles and the
// line said after each search, read through Qt's accessibility interfaces.
#include "HttpsServer.h"
#include "MasterFileBuilder.h"
#include "Roster.h"
#include "TestSupport.h"
#include "ZipBuilder.h"

#include "about/About.h"
#include "app/Icons.h"
#include "app/Unit1.h"
#include "shared/Accessibility.h"

#include <httplib.h>

#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTableView>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

namespace {

// Labels an accessible node in fault messages by class name, object name and numeric role. Nodes
// with no QObject behind them show "?" and an empty object name.
QString describe(QAccessibleInterface *iface)
{
    QObject *object = iface->object();
    return QStringLiteral("%1 \"%2\" (role %3)")
        .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("?"),
             object ? object->objectName() : QString())
        .arg(int(iface->role()));
}

// Too long for the window: shown cut short, read whole.
const char *const kLongName = "MAXIMILIANO ALEJANDRO DE LA SANTISIMA TRINIDAD GUTIERREZ-FERNANDEZ Y ORTEGA";

// Tables, lists and trees are treated as item views: they need a name even when they cannot take
// focus, and their cells are not walked.
bool isItemView(QAccessible::Role role)
{
    return role == QAccessible::Table || role == QAccessible::List || role == QAccessible::Tree;
}

// What a screen reader could not name or would misread in a window: focusable
// controls and item views without a name, checkable menu items not said to
// be checkable.
QStringList faultsIn(QAccessibleInterface *iface, QStringList &checkable, bool namedByParent = false)
{
    // Walks the accessible tree depth first. Each list of faults returned by a child is appended,
    // and the checkable menu texts it finds are gathered into the caller's list.
    QStringList faults;
    const QAccessible::Role role = iface->role();
    // A node needs a name if a screen reader can land on it, which means it is focusable or an
    // item view. A name made only of spaces counts as no name.
    const bool needsName = iface->state().focusable || isItemView(role);
    if (needsName && !namedByParent && iface->text(QAccessible::Name).trimmed().isEmpty())
        faults << QStringLiteral("no name: ") + describe(iface);
    // For a menu, every checkable action must carry the checkable state. Those that do are
    // recorded so the caller can confirm which items were seen.
    if (qobject_cast<QMenu *>(iface->object())) {
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface *item = iface->child(i);
            auto *action = item ? qobject_cast<QAction *>(item->object()) : nullptr;
            if (action && action->isCheckable()) {
                if (item->state().checkable)
                    checkable << action->text();
                else
                    faults << QStringLiteral("not said to be checkable: ") + action->text();
            }
        }
    }
    if (isItemView(role))
        return faults; // their items are data, named by what they hold
    // A combo box's drop-down list goes by the combo box's name.
    const bool namesItsList = role == QAccessible::ComboBox && !iface->text(QAccessible::Name).trimmed().isEmpty();
    // A name is passed down only to item-view children of a combo box that is itself named, so an
    // unnamed combo box still fails on its list.
    for (int i = 0; i < iface->childCount(); ++i) {
        if (QAccessibleInterface *child = iface->child(i))
            faults << faultsIn(child, checkable, namesItsList && isItemView(child->role()));
    }
    return faults;
}

// Windows are windows to a screen reader, dialogs dialogs.
QStringList faultsInWindow(QWidget *window, QStringList &checkable)
{
    // Checks the window's own node as well as its controls. A window with no accessible interface
    // gives a single fault, and nothing beneath it is checked.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(window);
    if (!iface)
        return {QStringLiteral("no interface: ") + QString::fromLatin1(window->metaObject()->className())};
    QStringList faults = faultsIn(iface, checkable);
    const QAccessible::Role role = iface->role();
    const bool dialog = qobject_cast<QDialog *>(window);
    // Dialogs may present as Dialog or AlertMessage. Any other top-level widget must present as
    // Window.
    if (dialog ? role != QAccessible::Dialog && role != QAccessible::AlertMessage : role != QAccessible::Window)
        faults << QStringLiteral("not a window: ") + describe(iface);
    if (iface->text(QAccessible::Name).trimmed().isEmpty())
        faults << QStringLiteral("window without a name: ") + describe(iface);
    return faults;
}

// Every menu item that opens something: Exit ends the walk's window and the
// themes only restyle it.
QList<QAction *> walkableActions(QMenu *menu)
{
    // Collects actions recursively from submenus. Exclusive-group actions are skipped, so
    // triggering never switches the checked choice of a radio-style group.
    QList<QAction *> found;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator() || action->text() == QLatin1String("Exit"))
            continue;
        if (action->menu()) {
            // The Themes submenu is matched by object name or by text, so it is skipped if either
            // one matches.
            if (action->menu()->objectName() != QLatin1String("mnuThemes") && action->text() != QLatin1String("Themes"))
                found << walkableActions(action->menu());
            continue;
        }
        if (action->actionGroup() && action->actionGroup()->isExclusive())
            continue;
        found << action;
    }
    return found;
}

QAccessibleInterface *accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// Compares the QObjects behind the interfaces, not the interface pointers, so a relation counts
// whichever interface stands for the same widget.
bool relates(QAccessibleInterface *from, QAccessible::Relation relation, QAccessibleInterface *to)
{
    const auto relations = from->relations(relation);
    return std::any_of(relations.begin(), relations.end(),
                       [to](const auto &pair) { return pair.first->object() == to->object(); });
}

// A dialog's lines that belong to no control are read when it opens, each
// from three words on (Orca leaves shorter ones out as likely captions).
bool readAsALooseLine(const QString &name)
{
    // Counts space-separated words, ignoring runs of spaces. For example, "Program version: 1.0"
    // splits into three words and passes.
    return name.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() >= 3;
}

// Stands in for a screen reader's key echo: Qt's accessibility bridge reads
// each key in an application event filter, ahead of filters installed before
// it, before any widget sees the key.
class KeyEcho : public QObject
{
public:
    // Installed when constructed. Qt calls the most recently installed application filter first,
    // so an echo made after the window's own filters sees each key before they do.
    KeyEcho() { qApp->installEventFilter(this); }

    QStringList echoed;

    // Returns false so every key still reaches its widget; the echo only watches.
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Only spontaneous presses are recorded, as a keyboard's would be. Key events the
        // application sends on its own are left out.
        if (event->type() == QEvent::KeyPress && event->spontaneous())
            echoed << static_cast<QKeyEvent *>(event)->text();
        return false;
    }
};

// Unlike walkableActions, keeps every checkable action, including the Themes submenu and
// exclusive-group items, and skips nothing by text.
QList<QAction *> checkableMenuItems(QMenu *menu)
{
    QList<QAction *> found;
    for (QAction *action : menu->actions()) {
        if (action->menu())
            found << checkableMenuItems(action->menu());
        else if (action->isCheckable())
            found << action;
    }
    return found;
}

} // namespace

// The first slots share one server and folder setup for a full first start. The slots after init
// get a fresh data folder, roster and main window for each test function.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyWindowNamesItsControls();

    void init();
    void cleanup();
    void captionsLabelWhatTheyCaption_data();
    void captionsLabelWhatTheyCaption();
    void searchIsSaidOnce_data();
    void searchIsSaidOnce();
    void choiceFromThePickListIsSaid();
    void pickListIsNamedAndSaysEachMember();
    void suggestionsAreSaidWhenTheyAppear();
    void typingInUpperCaseKeepsTheEdits_data();
    void typingInUpperCaseKeepsTheEdits();
    void keysAreEchoedAsTheBoxShowsThem();
    void aboutBoxLinesAreAllRead();
    void uncheckedMenuItemsSayNotChecked();

private:
    QWidget *child(const char *name) const;
    void search(const QString &typed);

    // Serves the zipped master file from initTestCase to the first-start download.
    HttpsServer m_server;
    QTemporaryDir m_dir;
    // Help > Readme hands the guide (here one in the working folder) to
    // xdg-open: here a script that notes it.
    QTemporaryDir m_opener;
    // The PATH found at start, restored in cleanupTestCase after the script folder has been put in
    // front of it.
    QByteArray m_path;
    // The folder that was current before the tests switched into m_opener, put back at cleanup.
    QString m_workingFolder;
    // Created in init and deleted in cleanup for each test function; these stay null during
    // initTestCase and everyWindowNamesItsControls.
    TempDataFolder *m_folder = nullptr;
    DialogRecorder *m_dialogs = nullptr;
    TForm1 *m_form = nullptr;
};

void TestAccessibility::initTestCase()
{
    QApplication::setApplicationDisplayName(QStringLiteral("Zelmar Member Lookup"));
    // A two-member master file: member 1 K1ABC and member 2 W2XYZ.
    const QStringList lines = {
        masterLine(QStringLiteral("1"), QStringLiteral("K1ABC"), QStringLiteral("JOHN SMITH"),
                   QStringLiteral("2030-01-01"), QStringLiteral("2")),
        masterLine(QStringLiteral("2"), QStringLiteral("W2XYZ"), QStringLiteral("ANNA JONES"),
                   QStringLiteral("2030-01-01"), QStringLiteral("1")),
    };
    const QString zip = m_dir.filePath(QStringLiteral("archive.zip"));
    writeZip(zip, {{QStringLiteral("zelmarmaster.csv"), masterFileBytes(lines)}});
    const std::string archive = readFile(zip).toStdString();
    // Copies the archive's bytes into the handler so it can answer every request without reading
    // the file again.
    m_server.routes().Get("/download/zelmarmaster.csv.zip",
                          [archive](const httplib::Request &, httplib::Response &res) {
                              res.set_content(archive, "application/zip");
                          });
    m_server.start();
    // Sets the CA file, the download URL and a ping host that all point at the local HTTPS server
    // started above.
    qputenv("ZELMAR_CA_FILE", QFile::encodeName(m_server.caFile()));
    qputenv("ZELMAR_MASTER_URL", m_server.url(QStringLiteral("/download/zelmarmaster.csv.zip")).toUtf8());
    qputenv("ZELMAR_PING_HOST", "localhost");
    const QString script = m_opener.filePath(QStringLiteral("xdg-open"));
    // The script appends its first argument as one line to "opened", so the line count tells how
    // many times something was opened.
    writeFile(script, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(m_opener.filePath(QStringLiteral("opened"))).toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_path = qgetenv("PATH");
    // Prepended so that this xdg-open is found before the system's own.
    qputenv("PATH", QFile::encodeName(m_opener.path()) + ':' + m_path);
    writeFile(m_opener.filePath(QStringLiteral("quib.pdf")), "%PDF-");
    m_workingFolder = QDir::currentPath();
    QDir::setCurrent(m_opener.path());
}

void TestAccessibility::cleanupTestCase()
{
    // Undoes both process-wide changes from initTestCase so they do not leak beyond this test.
    qputenv("PATH", m_path);
    QDir::setCurrent(m_workingFolder);
}

void TestAccessibility::everyWindowNamesItsControls()
{
    // A two-contact log in which K1ABC is a member and W9NOT is not, so the log check's summary is
    // expected to contain a 1.
    const QString log = m_dir.filePath(QStringLiteral("contest.adi"));
    writeFile(log, "<CALL:5>K1ABC<QSO_DATE:8>20261213<TIME_ON:4>1200<BAND:3>40m<MODE:2>CW<EOR>\n"
                   "<CALL:5>W9NOT<QSO_DATE:8>20261213<TIME_ON:4>1201<BAND:3>40m<MODE:2>CW<EOR>\n");

    QStringList faults;
    QStringList opened;
    QStringList checkable;
    WindowWatcher watcher;
    watcher.answer = false;
    // Each window is checked as it is shown, because most dialogs are closed at once and would be
    // gone before the later sweep over visible windows.
    watcher.onShown = [&](QWidget *window) {
        const QString kind = QString::fromLatin1(window->metaObject()->className());
        opened << kind;
        for (const QString &fault : faultsInWindow(window, checkable))
            faults << kind + QStringLiteral(": ") + fault;
        // Open a log, save where asked, close every other dialog; the
        // download window closes itself.
        if (auto *files = qobject_cast<QFileDialog *>(window)) {
            // Open dialogs get the contest log, and save dialogs get a path in the temporary
            // folder, so no step writes outside it.
            files->selectFile(files->acceptMode() == QFileDialog::AcceptOpen
                                  ? log : m_dir.filePath(QStringLiteral("saved.txt")));
            // Queued so that accept runs from the event loop once the dialog is showing, not
            // inside this show callback.
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
        } else if (qobject_cast<QDialog *>(window) && kind != QLatin1String("TfrmFileDownload")) {
            QMetaObject::invokeMethod(window, "reject", Qt::QueuedConnection);
        }
    };

    // A first start: the download window and the import.
    TempDataFolder folder;
    DialogRecorder dialogs;
    TForm1 form;
    form.show();
    // The long timeout allows for a first start that downloads, unpacks and imports the master
    // file.
    QTRY_VERIFY_WITH_TIMEOUT(form.activationCompleted(), 60000);

    QList<QAction *> all;
    for (QAction *top : form.menuBar()->actions()) {
        if (top->menu())
            all << walkableActions(top->menu());
    }
    QVERIFY(!all.isEmpty());
    // Every reachable menu item is triggered. A checkable one is triggered a second time, so the
    // walk leaves settings unchanged.
    for (QAction *action : std::as_const(all)) {
        action->trigger();
        if (action->isCheckable())
            action->trigger(); // as it was
        // A short wait lets the queued accept and reject calls run and close what the item opened
        // before the next item is triggered.
        QTest::qWait(10);
    }
    // Windows that stay open, the main window among them, as they are now.
    auto *logCheck = form.findChild<QWidget *>(QStringLiteral("LogCheck"));
    QVERIFY(logCheck);
    auto *contacts = logCheck->findChild<QTableView *>(QStringLiteral("tblContacts"));
    auto *summary = logCheck->findChild<QLabel *>(QStringLiteral("lblSummary"));
    // Waits for the log check to finish reading, so its summary and table are final before they
    // are checked.
    QTRY_VERIFY_WITH_TIMEOUT(!summary->text().startsWith(QLatin1String("Reading")), 20000);
    // Windows still open after the walk, the main window and the log check among them, are checked
    // in their present state.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            for (const QString &fault : faultsInWindow(window, checkable))
                faults << QString::fromLatin1(window->metaObject()->className()) + QStringLiteral(": ") + fault;
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

    for (const char *kind : {"TfrmFileDownload", "TAboutBox", "TForm2", "LogCheckWindow", "QColorDialog"})
        QVERIFY2(opened.contains(QLatin1String(kind)), kind);
    // The Readme item has handed exactly one path to the fake xdg-open.
    QTRY_COMPARE(readFile(m_opener.filePath(QStringLiteral("opened"))).count('\n'), 1);
    // The walk has met these checkable menu items, each with the checkable state.
    for (const char *item : {"ShowTime (UTC)", "Suggest Callsigns", "Windows"})
        QVERIFY2(checkable.contains(QLatin1String(item)), item);

    // The log check's table is named and described by the summary.
    QAccessibleInterface *table = accessible(contacts);
    QCOMPARE(accessible(logCheck)->role(), QAccessible::Window);
    QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Contacts with members"));
    QVERIFY(summary->text().contains(QLatin1Char('1')));
    // The table's description follows the summary text, so a screen reader hears the count with
    // the table.
    QCOMPARE(table->text(QAccessible::Description), summary->text());
}

void TestAccessibility::init()
{
    // Six members. Member 2's name is stored with a backslash before its apostrophe and must be
    // read as plain "O'NEIL". Member 5 has a null name, and member 6 has kLongName.
    m_folder = new TempDataFolder;
    createRoster({
        {1, QStringLiteral("K1ABC"), QStringLiteral("JOHN SMITH"), QStringLiteral("2030"), 2},
        {2, QStringLiteral("W2XYZ"), QStringLiteral("ANNA O\\'NEIL"), QStringLiteral("2030"), 1},
        {3, QStringLiteral("N3AAA"), QStringLiteral("MARY SMITHERS"), QStringLiteral("2030"), 1},
        {4, QStringLiteral("N4BBB"), QStringLiteral("PAUL GOLDSMITH"), QStringLiteral("2030"), 1},
        {5, QStringLiteral("N0NAME"), QVariant(), QStringLiteral("2030"), 1},
        {6, QStringLiteral("K4LONG"), QString::fromLatin1(kLongName), QStringLiteral("2030"), 1},
    });
    m_dialogs = new DialogRecorder;
    m_form = new TForm1;
    m_form->show();
    // Each test starts only after the window has finished its activation steps.
    QTRY_VERIFY(m_form->activationCompleted());
}

void TestAccessibility::cleanup()
{
    // Deleted in the reverse order of creation: the window goes before the recorder and the data
    // folder it may use.
    delete m_form;
    delete m_dialogs;
    delete m_folder;
}

QWidget *TestAccessibility::child(const char *name) const
{
    return m_form->findChild<QWidget *>(QLatin1String(name));
}

void TestAccessibility::search(const QString &typed)
{
    // The cast assumes edSearch is a QLineEdit; findChild returning null would crash here.
    auto *box = static_cast<QLineEdit *>(child("edSearch"));
    box->setFocus();
    // Cleared first so the typed text replaces the previous search rather than adding to it.
    box->clear();
    QTest::keyClicks(box, typed);
    // Return runs the search, which makes the announcement the tests spy on.
    QTest::keyClick(box, Qt::Key_Return);
}

void TestAccessibility::captionsLabelWhatTheyCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("control");
    // Each row pairs a caption label with the control it captions.
    QTest::newRow("search box") << "Label1" << "edSearch";
    QTest::newRow("callsign") << "Label2" << "lblCallsign";
    QTest::newRow("name") << "Label3" << "lblName";
    QTest::newRow("number") << "Label4" << "lblZelmar";
    QTest::newRow("last update") << "Label5" << "lblUpdate";
}

void TestAccessibility::captionsLabelWhatTheyCaption()
{
    QFETCH(QString, caption);
    QFETCH(QString, control);
    QAccessibleInterface *label = accessible(child(caption.toLatin1().constData()));
    QAccessibleInterface *value = accessible(child(control.toLatin1().constData()));
    QVERIFY(label && value);
    // The relation must hold in both directions, label to control and control back to label.
    QVERIFY(relates(label, QAccessible::Labelled, value));
    QVERIFY(relates(value, QAccessible::Label, label));
    if (value->state().focusable) // the box is named by its caption
        QCOMPARE(value->text(QAccessible::Name), label->text(QAccessible::Name));
}

void TestAccessibility::searchIsSaidOnce_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("callsignDescription");
    QTest::addColumn<QString>("nameRead");
    // The columns are what is typed, the single announcement, the callsign's description, and the
    // name as read; an empty name column skips that check.
    QTest::newRow("silent key") << "k1abc" << "K1ABC, JOHN SMITH, member 1, silent key" << "Silent Key"
                                << "JOHN SMITH";
    QTest::newRow("by number, apostrophe") << "2" << "W2XYZ, ANNA O'NEIL, member 2" << "" << "ANNA O'NEIL";
    QTest::newRow("no name") << "N0NAME" << "N0NAME, member 5" << "" << "";
    QTest::newRow("long name") << "K4LONG" << QStringLiteral("K4LONG, %1, member 6").arg(QLatin1String(kLongName))
                               << "" << kLongName;
    QTest::newRow("none") << "NOBODY" << "No record found" << "" << "";
    QTest::newRow("several") << "!smith" << "3 members found, pick list" << "" << "";
}

void TestAccessibility::searchIsSaidOnce()
{
    QFETCH(QString, typed);
    QFETCH(QString, said);
    QFETCH(QString, callsignDescription);
    QFETCH(QString, nameRead);
    // A silent key is shown first, so rows with an empty callsign description prove that the next
    // search clears "Silent Key".
    search(QStringLiteral("k1abc")); // a silent key on show before
    auto *announcer = child("announcer");
    QVERIFY(announcer);
    // The spy is attached after the first search, so only the announcement from the row's own
    // search is counted.
    QSignalSpy spy(announcer, SIGNAL(announced(QString)));

    search(typed);

    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().first().toString(), said);
    QAccessibleInterface *iface = accessible(announcer);
    QCOMPARE(iface->role(), QAccessible::Notification);
    QCOMPARE(iface->text(QAccessible::Name), said);
    // A focus policy of zero is Qt::NoFocus: the announcer never takes focus away from the search
    // box.
    QVERIFY(!announcer->focusPolicy());
    QTRY_COMPARE(QApplication::focusWidget(), child("edSearch")); // the designed focus stays
    QCOMPARE(accessible(child("lblCallsign"))->text(QAccessible::Description), callsignDescription);
    if (!nameRead.isEmpty())
        QCOMPARE(accessible(child("lblName"))->text(QAccessible::Name), nameRead);
}

void TestAccessibility::choiceFromThePickListIsSaid()
{
    // "!SMITH" finds JOHN SMITH, MARY SMITHERS and PAUL GOLDSMITH, so index 2 in the drop-down is
    // N4BBB.
    search(QStringLiteral("!SMITH"));
    auto *list = static_cast<QComboBox *>(child("cboSearch"));
    QVERIFY(list->isVisible());
    QSignalSpy spy(child("announcer"), SIGNAL(announced(QString)));
    list->setFocus();
    list->showPopup();
    QTRY_VERIFY(list->view()->isVisible());
    list->view()->setCurrentIndex(list->model()->index(2, 0));
    QTest::keyClick(list->view(), Qt::Key_Return);
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.first().first().toString(), QStringLiteral("N4BBB, PAUL GOLDSMITH, member 4"));
}

void TestAccessibility::pickListIsNamedAndSaysEachMember()
{
    search(QStringLiteral("!SMITH"));
    auto *list = static_cast<QComboBox *>(child("cboSearch"));
    QSignalSpy spy(child("announcer"), SIGNAL(announced(QString)));
    // Each member reached with the arrows is said as a search says it.
    list->setFocus();
    // Two presses of Down reach the first two members in order, each announced as a search would
    // announce it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).first().toString(), QStringLiteral("K1ABC, JOHN SMITH, member 1, silent key"));
    QCOMPARE(spy.at(1).first().toString(), QStringLiteral("N3AAA, MARY SMITHERS, member 3"));
    QVERIFY(list->isVisible());

    // Its drop-down, a window of its own to a screen reader, has the list's name.
    list->showPopup();
    QTRY_VERIFY(list->view()->isVisible());
    // The popup is a top-level window of its own, separate from the main form, so both it and its
    // view must carry the name.
    QWidget *popup = list->view()->window();
    QVERIFY(popup != m_form);
    for (QObject *part : {static_cast<QObject *>(popup), static_cast<QObject *>(list->view())})
        QCOMPARE(accessible(part)->text(QAccessible::Name), QStringLiteral("Pick list"));
    list->hidePopup();
}

void TestAccessibility::suggestionsAreSaidWhenTheyAppear()
{
    auto *box = static_cast<QLineEdit *>(child("edSearch"));
    auto *list = m_form->findChild<QWidget *>(QStringLiteral("lstSuggest"));
    QVERIFY(list);
    box->setFocus();
    QSignalSpy spy(child("announcer"), SIGNAL(announced(QString)));
    QTest::keyClicks(box, QStringLiteral("n"));
    QTest::keyClicks(box, QStringLiteral("*"));
    QTRY_VERIFY(list->isVisible());
    QTRY_COMPARE(spy.size(), 1);
    // N3AAA, N4BBB, N0NAME, then K4LONG that holds an N further in.
    QCOMPARE(spy.first().first().toString(), QStringLiteral("4 suggestions, Down to choose"));
    // Said when it appears, not again at every key while it stays.
    QTest::keyClicks(box, QStringLiteral("A"));
    // A fixed wait is needed here because QTRY would pass at once; the check is that no second
    // announcement arrives.
    QTest::qWait(50);
    QVERIFY(list->isVisible());
    QCOMPARE(spy.size(), 1);
    // Gone and back: said again, one member now.
    QTest::keyClick(box, Qt::Key_Escape);
    QVERIFY(!list->isVisible());
    box->clear();
    QTest::keyClicks(box, QStringLiteral("K1"));
    QTRY_COMPARE(spy.size(), 2);
    QCOMPARE(spy.last().first().toString(), QStringLiteral("1 suggestion, Down to choose"));
}

void TestAccessibility::typingInUpperCaseKeepsTheEdits_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // Each row is what is typed and what the box must show: letters in upper case, with '!' and
    // digits unchanged.
    QTest::newRow("lower case") << "k1abc" << "K1ABC";
    QTest::newRow("mixed") << "!Smi" << "!SMI";
    QTest::newRow("accented") << "é" << "É";
}

void TestAccessibility::typingInUpperCaseKeepsTheEdits()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    auto *box = static_cast<QLineEdit *>(child("edSearch"));
    box->setFocus();
    // Each key is sent with the upper-case key code and the character as typed in its text, as a
    // keyboard sends a lower-case or accented letter.
    for (const QChar c : typed) // as a keyboard sends them, accented letters included
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
    QCOMPARE(box->text(), shown);
    // Each key added its letter; a text rewritten whole would have lost the
    // undo steps (and been said again whole by a screen reader).
    QVERIFY(box->isUndoAvailable());
    // A single undo empties the box, so the typed text went into the box's undo history.
    box->undo();
    QCOMPARE(box->text(), QString());

    // Pasted text is turned into upper case as well.
    QApplication::clipboard()->setText(typed);
    box->paste();
    QCOMPARE(box->text(), shown);
}

void TestAccessibility::keysAreEchoedAsTheBoxShowsThem()
{
    auto *box = static_cast<QLineEdit *>(child("edSearch"));
    box->setFocus();
    // Made after the focus is set and after the window's filters, so its filter runs first.
    KeyEcho echo; // a screen reader that starts listening now, its filter first
    QTest::keyClicks(box, QStringLiteral("k1a!"));
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_Eacute, QStringLiteral("é"), Qt::NoModifier);
    QCOMPARE(box->text(), QStringLiteral("K1A!É"));
    // The echo hears "K", not "k", even though its filter runs first, so the keys themselves are
    // changed and not only the box's text.
    QCOMPARE(echo.echoed, QStringList({"K", "1", "A", "!", "É"}));

    // Keys for other controls are left as typed.
    auto *list = static_cast<QComboBox *>(child("cboSearch"));
    search(QStringLiteral("!SMITH"));
    list->setFocus();
    echo.echoed.clear();
    // With the pick list focused, 'p' is echoed in lower case, so the change applies only to keys
    // meant for the search box.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::NoModifier);
    QCOMPARE(echo.echoed, QStringList({"p"}));
}

void TestAccessibility::aboutBoxLinesAreAllRead()
{
    QApplication::setWindowIcon(ProgramIcon()); // the box is filled only then
    // The guard clears the application icon whatever happens, so later tests start without it.
    const auto restore = qScopeGuard([] { QApplication::setWindowIcon(QIcon()); });
    QStringList names;
    QString shownVersion;
    // Queued with zero delay so it runs inside the modal loop that triggering About starts below.
    // It reads the box, then closes it with Escape so that trigger returns; if no About box is
    // modal, names stays empty and the count check fails.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<TAboutBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        shownVersion = box->Version->text();
        for (QLabel *line : {box->ProductName, box->Version, box->Copyright, box->Comments, box->LabelOS}) {
            QAccessibleInterface *iface = accessible(line);
            // Only lines that are plain text and tied to no control count as loose lines, which
            // are read when the box opens.
            if (iface->relations().isEmpty() && iface->role() == QAccessible::StaticText)
                names << iface->text(QAccessible::Name);
        }
        QTest::keyClick(box, Qt::Key_Escape);
    });
    m_form->About1->trigger();
    // All five lines must be loose, unlabelled static text.
    QCOMPARE(names.size(), 5);
    QCOMPARE(shownVersion, QStringLiteral("Versiom: " ZELMAR_EXPECTED_FILE_VERSION));
    QVERIFY2(names.contains(QStringLiteral("Program version: " ZELMAR_EXPECTED_FILE_VERSION)),
             qPrintable(names.join(QLatin1String(" | "))));
    for (const QString &name : std::as_const(names))
        QVERIFY2(readAsALooseLine(name), qPrintable(name));
}

void TestAccessibility::uncheckedMenuItemsSayNotChecked()
{
    QList<QAction *> items;
    // Gathers every checkable item under the menu bar, with themes and exclusive groups included.
    for (QAction *top : m_form->menuBar()->actions()) {
        if (top->menu())
            items << checkableMenuItems(top->menu());
    }
    QStringList texts;
    for (QAction *item : std::as_const(items))
        texts << item->text();
    for (const char *text : {"ShowTime (UTC)", "Suggest Callsigns", "Windows", "Windows10 Dark"})
        QVERIFY2(texts.contains(QLatin1String(text)), text);

    // "no interface" can never equal an expected description, so a missing interface fails the
    // comparison rather than crashing.
    auto said = [](QAction *item) {
        QAccessibleInterface *iface = accessible(item);
        return iface ? iface->text(QAccessible::Description) : QStringLiteral("no interface");
    };
    QAction *chosenTheme = nullptr;
    QAction *otherTheme = nullptr;
    for (QAction *item : std::as_const(items)) {
        QAccessibleInterface *iface = accessible(item);
        QVERIFY2(iface, qPrintable(item->text()));
        // Still the menu item Qt makes, to a screen reader and to the keyboard.
        QCOMPARE(iface->role(), QAccessible::MenuItem);
        // The name drops the '&' mnemonic markers, for example "&Windows" is read as "Windows".
        QCOMPARE(iface->text(QAccessible::Name), QString(item->text()).remove(QLatin1Char('&')));
        QCOMPARE(iface->text(QAccessible::Accelerator), item->shortcut().toString());
        QVERIFY(iface->state().checkable);
        auto *menu = qobject_cast<QMenu *>(iface->parent()->object());
        QVERIFY(menu && menu->actions().contains(item));
        // Unchecked items carry NotCheckedDescription, and checked ones carry an empty
        // description.
        QCOMPARE(said(item), item->isChecked() ? QString() : NotCheckedDescription());
        // Group items are not pressed here, since pressing a checked item in an exclusive group
        // leaves it checked. Only the checked one and one unchecked one are kept for the check
        // below.
        if (item->actionGroup()) {
            (item->isChecked() ? chosenTheme : otherTheme) = item;
            continue;
        }
        // Changed by the menu or by a screen reader's own action, it says so.
        const bool was = item->isChecked();
        // The press goes through the accessible action, as a screen reader would make it, not
        // through the menu.
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(item->isChecked(), !was);
        QCOMPARE(iface->state().checked, !was);
        QCOMPARE(said(item), was ? NotCheckedDescription() : QString());
        // Triggering again restores the setting, and the description follows it back.
        item->trigger(); // as it was
        QCOMPARE(said(item), was ? QString() : NotCheckedDescription());
    }

    // Another theme chosen: the one before now says it is not checked.
    QVERIFY(chosenTheme && otherTheme);
    // Pressing another theme moves the exclusive group's check, so the description has to move
    // with it.
    accessible(otherTheme)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(said(otherTheme), QString());
    QCOMPARE(said(chosenTheme), NotCheckedDescription());
    // The original theme is chosen again, and the other one reports that it is not checked once
    // more.
    chosenTheme->trigger();
    QCOMPARE(said(otherTheme), NotCheckedDescription());
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
