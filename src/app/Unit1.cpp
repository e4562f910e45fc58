/*
 * The lookup program's main window. It builds a fixed-size form of labels, a search box, a pick
 * list, a progress bar and a status bar at set pixel positions, then a menu whose shortcuts work
 * from any control, and hands the roster to a RosterStore on the form's connection and query. The
 * start work runs once: opening the roster, filling it on a first run, checking the data folder,
 * showing the last update date, applying the theme and placing the window. It runs on the first
 * activation, or right after the first show when nothing activates the window. FormActivate guards
 * it with IsActive and m_activating, and retries a failed start on a later activation. Work queued
 * with AfterStart runs on the event loop after a completed start. The last update date is kept in
 * step across fDataUpdate, lblUpdate and DataUpdateFile by setDataUpdate.
 */
#include "app/Unit1.h"

#include "app/Fonts.h"
#include "app/Icons.h"
#include "lookup/PickListModel.h"
#include "lookup/SuggestionPopup.h"
#include "platform/ThemeManager.h"
#include "roster/RosterStore.h"
#include "shared/AccentRows.h"
#include "shared/Dialogs.h"
#include "shared/MyFunc.h"
#include "shared/Settings.h"
#include "storage/DataFolder.h"
#include "storage/DataUpdateFile.h"
#include "storage/MemberDatabase.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QItemDelegate>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTimer>
#include <QValidator>

namespace {

// Appended after the title in AfterActivate, followed by the executable's file version.
const char *const kVersionLabel = "  Version: ";

// Turns everything typed or pasted into upper case.
class UpperCaseValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // Every input is accepted, after being upper-cased in place. Upper-casing keeps the length, so
    // the cursor position is left alone.
    State validate(QString &input, int &) const override
    {
        input = input.toUpper();
        return Acceptable;
    }
};

// The menu bar's look: the application's style, with the access-key
// underlines shown only while Alt is held, as on the designed platform.
class MenuBarStyle : public QProxyStyle
{
public:
    // The key names the application style to wrap; the proxy builds its base style from it.
    explicit MenuBarStyle(const QString &key) : QProxyStyle(key) {}
    // Set by TForm1::setAltHeld and read at every underline query, so a repaint is enough to show
    // or hide the underlines.
    bool altHeld = false;

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // A value of 0 hides the access-key underlines and 1 draws them; every other hint goes to
        // the wrapped style.
        if (hint == SH_UnderlineShortcut)
            return altHeld ? 1 : 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Follows the Alt key anywhere in the program, for the menu bar's underlines.
class AltWatch : public QObject
{
public:
    AltWatch(QObject *parent, std::function<void(bool)> held) : QObject(parent), m_held(std::move(held)) {}

    // Alt pressed gives true and Alt released gives false. Any other key without the Alt modifier
    // clears the state, which catches an Alt released while another window had the keys. Alt+F
    // keeps it set. Events are passed on, never consumed.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Alt)
                m_held(event->type() == QEvent::KeyPress);
            else if (!(key->modifiers() & Qt::AltModifier))
                m_held(false);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(bool)> m_held;
};

QFont tahoma(int pixels, bool bold = false)
{
    return DesignFont(pixels, bold);
}

// The width is never below the design width. A label designed 77 wide whose text needs 85 gets 85,
// while the height stays fixed.
QLabel *makeLabel(QWidget *parent, const QString &text, int left, int top, int width, int height,
                  bool bold)
{
    auto *label = new QLabel(text, parent);
    if (bold)
        label->setFont(tahoma(16, true));
    // Labels size themselves to their text, never below their design size.
    label->setGeometry(left, top, qMax(width, label->sizeHint().width()), height);
    return label;
}

} // namespace

// The order matters. The size is fixed only after buildMenu, because the height adds the menu bar.
// The store exists and is connected before any setup step and before activation. FormCreate comes
// last.
TForm1::TForm1(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Form1"));
    LoadDesignFonts();
    setWindowTitle(QString::fromLatin1(kApplicationTitle));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(tahoma(16));
    buildControls();
    buildMenu();
    // The client widget holds kClientHeight minus the status bar, so this covers client, status
    // bar and menu bar.
    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    m_store = new RosterStore(FDConnection1, FDQuery1, this);
    connect(m_store, &RosterStore::replaced, this, &TForm1::followRoster);
    setupUpdate();
    setupExport();
    setupAbout();
    setupSuggest();
    setupLogCheck();
    setupOnAir();
    setupCallHistory();
    setupRosterCheck();
    setupAccessibility();
    RunHandler(this, [this] { FormCreate(); });
}

TForm1::~TForm1() = default;

void TForm1::buildControls()
{
    // The status bar takes the rest of kClientHeight below this widget.
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(kClientWidth, kClientHeight - kStatusBarHeight);
    setCentralWidget(client);

    Label1 = makeLabel(client, QStringLiteral("Enter a Callsign, Zelmar number or !Name"), 16, 16, 331, 19, true);
    Label2 = makeLabel(client, QStringLiteral("Call Sign:"), 16, 88, 77, 19, true);
    Label3 = makeLabel(client, QStringLiteral("Name:"), 37, 128, 53, 19, true);
    Label4 = makeLabel(client, QStringLiteral("Zelmar:"), 18, 168, 75, 19, true);
    Label5 = makeLabel(client, QStringLiteral("Last Data Update"), 360, 168, 142, 19, true);
    // Result labels grow to their text from their design position.
    lblCallsign = makeLabel(client, QStringLiteral("  "), 104, 88, 180, 19, false);
    lblName = makeLabel(client, QStringLiteral(" "), 104, 128, 430, 19, false);
    lblZelmar = makeLabel(client, QStringLiteral(" "), 104, 168, 240, 19, false);
    lblUpdate = makeLabel(client, QStringLiteral("  "), 360, 193, 180, 19, false);

    lblSK = makeLabel(client, QStringLiteral("Silent Key"), 288, 88, 82, 19, true);
    lblSK->setObjectName(QStringLiteral("lblSK"));
    // Red on the theme's button face; each theme switch paints it anew.
    lblSK->setPalette(ThemeManager::SilentKeyPalette(lblSK->palette(), QApplication::palette()));
    lblSK->setAutoFillBackground(true);
    lblSK->hide();

    edSearch = new QLineEdit(client);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    edSearch->setGeometry(16, 41, 129, 27);
    // The validator is parented to the box and goes with it. The filter sends the box's keys
    // through eventFilter for shortcuts and Enter.
    edSearch->setValidator(new UpperCaseValidator(edSearch));
    edSearch->installEventFilter(this);

    Button1 = new QPushButton(QStringLiteral("Search"), client);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(151, 41, 75, 25);
    // Without auto-default, Enter in another control does not press Search; eventFilter clicks it
    // only when it has the focus itself.
    Button1->setAutoDefault(false);
    Button1->installEventFilter(this); // Enter clicks it when it has the focus
    connect(Button1, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { Button1Click(); }); });

    m_pickList = new PickListModel(this);
    cboSearch = new QComboBox(client);
    cboSearch->setObjectName(QStringLiteral("cboSearch"));
    cboSearch->setGeometry(232, 41, 273, 27);
    cboSearch->setEditable(true);
    // With NoInsert, text typed into the editable box never becomes a new item of the model.
    cboSearch->setInsertPolicy(QComboBox::NoInsert);
    cboSearch->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto *view = new QListView(cboSearch);
    // All rows share one height, so the view need not measure each row.
    view->setUniformItemSizes(true);
    cboSearch->setView(view);
    cboSearch->setItemDelegate(new AccentRows<QItemDelegate>(cboSearch));
    cboSearch->setModel(m_pickList);
    cboSearch->hide();
    // activated fires on a user's choice, not when the index changes in code.
    connect(cboSearch, &QComboBox::activated, this,
            [this](int index) { RunHandler(this, [this, index] { cboSearchSelect(index); }); });
    setupPickListKeys();

    setTabOrder(edSearch, Button1);
    setTabOrder(Button1, cboSearch);

    // Hidden at start.
    pb1 = new QProgressBar(client);
    pb1->setObjectName(QStringLiteral("pb1"));
    pb1->setGeometry(0, 192, 347, 17);
    pb1->setTextVisible(false);
    pb1->hide();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFont(tahoma(13, true));
    StatusBar1->setFixedHeight(kStatusBarHeight);
    // Three panels of fixed widths, from kPanelWidths in the same order as these texts.
    const QString texts[3] = {QStringLiteral("11/16/2022"), QStringLiteral("17:25:23 UTC"),
                              QStringLiteral("(C) Zelmar International")};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(texts[i], StatusBar1);
        StatusPanels[i]->setFixedWidth(kPanelWidths[i]);
        StatusBar1->addWidget(StatusPanels[i]);
    }
    setStatusBar(StatusBar1);
}

void TForm1::buildMenu()
{
    // With WindowShortcut the key works anywhere in this window. An image of −1 means no icon, as
    // for ShowTimeUTC1.
    const auto addItem = [this](QMenu *menu, const char *name, const char *caption, QKeySequence shortcut, int image) {
        QAction *action = menu->addAction(QString::fromLatin1(caption));
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        if (image >= 0)
            action->setIcon(MenuImage(image));
        return action;
    };
    // Access keys Alt+F, Alt+O and Alt+H.
    ImageList11 = menuBar()->addMenu(QStringLiteral("&File"));
    ImageList11->setObjectName(QStringLiteral("ImageList11"));
    UpdateData1 = addItem(ImageList11, "UpdateData1", "Update Data", QKeySequence(Qt::CTRL | Qt::Key_U), 1);
    Export1 = addItem(ImageList11, "Export1", "Export zelmar.txt", QKeySequence(Qt::CTRL | Qt::Key_F1), 5);
    // Items added later go above this separator, so Exit stays last.
    N2 = ImageList11->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    // The Exit item, named UpdateData2, closes the window and so goes through closeEvent.
    UpdateData2 = addItem(ImageList11, "UpdateData2", "Exit", QKeySequence(Qt::CTRL | Qt::Key_E), 0);
    connect(UpdateData2, &QAction::triggered, this, [this] { RunHandler(this, [this] { FileExitClick(); }); });

    Options1 = menuBar()->addMenu(QStringLiteral("&Options"));
    BackgroundColor1 = addItem(Options1, "BackgroundColor1", "Background Color", QKeySequence(Qt::CTRL | Qt::Key_B), 2);
    mnuThemes = Options1->addMenu(QStringLiteral("Themes"));
    // The submenu's own action gets Ctrl+T; its trigger is connected just below.
    mnuThemes->menuAction()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    mnuThemes->menuAction()->setShortcutContext(Qt::WindowShortcut);
    // Its shortcut opens the submenu, where the keyboard can pick a theme.
    connect(mnuThemes->menuAction(), &QAction::triggered, this, [this] { OpenThemesMenu(); });
    Options1->addSeparator();
    ShowTimeUTC1 = addItem(Options1, "ShowTimeUTC1", "ShowTime (UTC)", QKeySequence(Qt::CTRL | Qt::Key_S), -1);
    // Checkable, without an image.
    ShowTimeUTC1->setCheckable(true);

    Options2 = menuBar()->addMenu(QStringLiteral("&Help"));
    Readme1 = addItem(Options2, "Readme1", "Readme", QKeySequence(Qt::CTRL | Qt::Key_R), 4);
    About1 = addItem(Options2, "About1", "About", QKeySequence(Qt::CTRL | Qt::Key_A), 3);

    // Menu shortcuts work from every control, the search box included.
    for (QAction *action : {UpdateData1, Export1, UpdateData2, BackgroundColor1, mnuThemes->menuAction(),
                            ShowTimeUTC1, Readme1, About1})
        addAction(action);

    // The proxy style must exist before AltWatch can report the first Alt key.
    updateMenuBarStyle();
    // Installed on the application, the filter sees key events for every widget. Its parent is the
    // window, so it is deleted with it.
    qApp->installEventFilter(new AltWatch(this, [this](bool held) { setAltHeld(held); }));
}

void TForm1::updateMenuBarStyle()
{
    // A fresh proxy wraps the current application style. Its parent is the menu bar, so it lives
    // as long as the bar does.
    auto *style = new MenuBarStyle(QApplication::style()->name());
    style->setParent(menuBar());
    QStyle *old = menuBar()->style();
    menuBar()->setStyle(style);
    // Only a style this window made, recognised by its parent, is deleted, and that is deferred
    // because it may still be in use by the event in progress.
    if (old && old->parent() == menuBar())
        old->deleteLater();
    m_menuBarStyle = style;
}

void TForm1::setAltHeld(bool held)
{
    // Only MenuBarStyle objects are stored here. Returning when nothing changed avoids a repaint
    // on every key.
    auto *style = static_cast<MenuBarStyle *>(m_menuBarStyle.data());
    if (!style || style->altHeld == held)
        return;
    style->altHeld = held;
    menuBar()->update();
}

void TForm1::OpenThemesMenu()
{
    // As from the menu: Options open, Themes open beside it.
    menuBar()->setActiveAction(Options1->menuAction());
    Options1->setActiveAction(mnuThemes->menuAction());
    // Opened at the window's top-left corner, and only when it is not already showing.
    if (!mnuThemes->isVisible())
        mnuThemes->popup(mapToGlobal(QPoint(0, 0)));
}

void TForm1::FormCreate()
{
    // Cleared so that the first activation runs the start work.
    IsActive = false;
    setupOptions(); // settings object, Themes submenu, ReadSetting
}

bool TForm1::event(QEvent *event)
{
    // Rebuilt only when the application style's name differs from the proxy's base; otherwise the
    // menu bar would keep the previous theme's look.
    if (event->type() == QEvent::StyleChange && m_menuBarStyle
        && m_menuBarStyle->baseStyle()->name() != QApplication::style()->name())
        updateMenuBarStyle(); // the theme changed the application's style
    // The Alt release may go to another window, so leaving this one clears the underlines.
    if (event->type() == QEvent::WindowDeactivate)
        setAltHeld(false);
    if (event->type() == QEvent::WindowActivate) {
        FormActivate();
        // An update by another program since the window was last used.
        if (IsActive)
            RunHandler(this, [this] { m_store->checkReplaced(); });
    }
    else if (event->type() == QEvent::Show && !IsActive)
        // Without a window manager nothing activates the window: start anyway.
        QTimer::singleShot(0, this, [this] {
            // The window may have been hidden before the queued call runs. FormActivate's own
            // guards stop a second start if a real activation also arrives.
            if (isVisible())
                FormActivate();
        });
    return QMainWindow::event(event);
}

void TForm1::FormActivate()
{
    // m_activating stops re-entry, for example from a message box shown during the start that
    // activates the window again.
    if (IsActive || m_activating)
        return;
    // A start that failed is retried at the next real activation, not at the
    // one its own error box causes when it closes.
    if (m_failedActivation.isValid() && m_failedActivation.elapsed() < 500)
        return;
    m_activating = true;
    // The flag is cleared on every way out of this function.
    const auto done = qScopeGuard([this] { m_activating = false; });
    const bool completed = RunHandler(this, [this] {
        fDataUpdate.clear();
        // open reports a first run, and only then is the roster filled.
        const bool firstRun = m_store->open();
        if (firstRun)
            FirstRunFill();
        // Runs before setDataUpdate, so a read-only folder is known before the date would be
        // written.
        CheckFolderWritable();
        // Without the file, today's date becomes the last update date and is written to the file
        // when the folder allows.
        if (DataUpdateFile::exists())
            setDataUpdate(DataUpdateFile::read());
        else
            setDataUpdate(FormatShortDate(QDate::currentDate()));
        ApplyCurTheme();
        AfterActivate();
        IsActive = true;
    });
    // A failure records its time for the check above. A completed start runs the queued AfterStart
    // work on the next turn of the event loop.
    if (!completed)
        m_failedActivation.start();
    else
        QTimer::singleShot(0, this, [this] { runAfterStart(); });
}

void TForm1::AfterStart(std::function<void()> work)
{
    // Before the start completes, the work waits for FormActivate to run it. After the start, each
    // call queues its own run. A run that finds the list already emptied does nothing.
    m_afterStart.push_back(std::move(work));
    if (IsActive)
        QTimer::singleShot(0, this, [this] { runAfterStart(); });
}

void TForm1::runAfterStart()
{
    // Behind the first paint, which is already waiting in the queue.
    const auto work = std::exchange(m_afterStart, {});
    // The list was taken and emptied first, so work that calls AfterStart again starts a new round
    // instead of changing this loop.
    for (const auto &run : work)
        RunHandler(this, run);
}

void TForm1::AfterActivate()
{
    setWindowTitle(QString::fromLatin1(kApplicationTitle) + QString::fromLatin1(kVersionLabel)
                   + GetFileVersionText(QCoreApplication::applicationFilePath()));
    // The top is set first and the left second, each keeping the other coordinate. KeepOnScreen
    // then runs on the resulting position.
    move(x(), mFormTop);
    move(mFormLeft, y());
    KeepOnScreen();
}

// Connected to the store's replaced signal.
void TForm1::followRoster()
{
    // Our own update sets the date itself; another program's left it in data.t.
    if (!IsActive || !DataUpdateFile::exists())
        return;
    RunHandler(this, [this] {
        const QString date = DataUpdateFile::read();
        // Relabels only when the file holds a different date from the one shown.
        if (date != fDataUpdate)
            setDataUpdate(date);
    });
}

void TForm1::setDataUpdate(const QString &value)
{
    // The field, the label and the file are changed together. adjustSize lets a longer date widen
    // the label.
    fDataUpdate = value;
    lblUpdate->setText(value);
    lblUpdate->adjustSize();
    // With a read-only folder, only the field and the label change.
    if (!mReadOnlyFolder)
        DataUpdateFile::write(value);
}

void TForm1::CheckFolderWritable()
{
    // Said once; the program then serves look-ups and keeps nothing.
    if (mReadOnlyFolder || DataFolder::isWritable())
        return;
    // Set before the message box, so every later call returns at once. Disabling Update Data
    // leaves only the look-ups.
    mReadOnlyFolder = true;
    if (mSettings)
        mSettings->setReadOnly(true);
    UpdateData1->setEnabled(false);
    ShowCenteredMessage(this,
                        QStringLiteral("The data folder %1 cannot be written to: the roster cannot be updated "
                                       "and settings cannot be saved. Searches work as usual.")
                            .arg(DataFolder::path()),
                        mtWarning, mbOKOnly);
}

void TForm1::SetFormTop(int intTop)
{
    mFormTop = intTop;
    // Only the top changes; the left stays where it is.
    move(x(), intTop);
}

void TForm1::SetFormLeft(int intLeft)
{
    mFormLeft = intLeft;
    // Only the left changes; the top stays where it is.
    move(intLeft, y());
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A failed save is reported; the program still closes.
    RunHandler(this, [this] { FormClose(); });
    // Always accepted, whatever FormClose did.
    event->accept();
}

void TForm1::FormClose()
{
    // The position is taken before WriteSetting.
    mFormTop = y();
    mFormLeft = x();
    WriteSetting();
}

void TForm1::FileExitClick()
{
    close();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Button1 && event->type() == QEvent::KeyPress) {
        // A focused button is clicked by Enter; it is still not the default button.
        const auto *key = static_cast<QKeyEvent *>(event);
        // Auto-repeated presses are ignored, so holding Enter clicks once.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat()) {
            Button1->click();
            return true;
        }
    }
    if (watched == edSearch) {
        if (event->type() == QEvent::ShortcutOverride) {
            // The line edit claims some Ctrl keys for editing; the menu's win.
            auto *key = static_cast<QKeyEvent *>(event);
            const QKeySequence pressed(key->keyCombination());
            // Compares against the actions added in buildMenu. Ctrl+A, for example, would
            // otherwise select the box's text instead of opening About.
            for (QAction *action : actions()) {
                if (action->shortcut() == pressed)
                    return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // Marks an Enter that began in this box; the release below needs it.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                m_enterPressedInSearch = true;
        } else if (event->type() == QEvent::KeyRelease) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (!key->isAutoRepeat()) {
                int code = key->key();
                if (code == Qt::Key_Return || code == Qt::Key_Enter) {
                    // Only an Enter pressed here: the release of the Enter
                    // that closed a message must not search the emptied box.
                    if (!m_enterPressedInSearch)
                        return false;
                    m_enterPressedInSearch = false;
                    // Both Enter keys reach edSearchKeyUp as 13; every other key keeps its Qt key
                    // code.
                    code = 13;
                }
                const auto modifiers = key->modifiers();
                // Handled on release; repeated releases are skipped, so a held key runs the
                // handler once. The event still goes on to the box.
                RunHandler(this, [this, code, modifiers] { edSearchKeyUp(code, modifiers); });
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
