#include "app/Unit1.h"

#include "lookup/SuggestionPopup.h"
#include "platform/Error.h"
#include "platform/ThemeManager.h"
#include "shared/Dialogs.h"
#include "shared/Guide.h"
#include "shared/Placement.h"
#include "shared/Settings.h"
#include "storage/DataUpdateFile.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCollator>
#include <QColorDialog>
#include <QDateTime>
#include <QDesktopServices>
#ifdef Q_OS_WIN
#include <string>
#include <windows.h>
#include <shellapi.h>
#endif
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QLabel>
#include <QFontMetrics>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace {

bool isSystemColor(qint32 value)
{
    return (quint32(value) & 0xFF000000u) == 0xFF000000u;
}

QColor rgbColor(qint32 value)
{
    const quint32 v = quint32(value);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

qint32 colorValue(const QColor &color)
{
    return qint32(color.red() + 256 * color.green() + 65536 * color.blue());
}

// The locale's long time format without its time-zone name ("t"), which the
// clock's own " LCL" or " UTC" replaces.
QString timeFormatWithoutZone(const QString &format)
{
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            result += c;
        } else if (!quoted && c == QLatin1Char('t')) {
            while (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('t'))
                ++i;
            while (result.endsWith(QLatin1Char(' ')))
                result.chop(1);
            if (result.isEmpty()) {
                while (i + 1 < format.size() && format.at(i + 1) == QLatin1Char(' '))
                    ++i;
            }
        } else {
            result += c;
        }
    }
    return result;
}

} // namespace

void TForm1::setupOptions()
{
    // The clock runs from creation on; its first tick comes one interval later.
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { RunHandler(this, [this] { Timer1Timer(); }); });
    Timer1->start();

    connect(BackgroundColor1, &QAction::triggered, this, [this] { RunHandler(this, [this] { BackColorClick(); }); });
    connect(ShowTimeUTC1, &QAction::triggered, this, [this] { RunHandler(this, [this] { ShowTimeUTC1Click(); }); });
    connect(Readme1, &QAction::triggered, this, [this] { RunHandler(this, [this] { Readme1Click(); }); });

    mSettings = std::make_shared<TSettings>();

    StyleList = ThemeManager::StyleNames();
    QCollator collator(QLocale::system());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(StyleList.begin(), StyleList.end(),
              [&collator](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });

    ThemeGroup = new QActionGroup(this);
    ThemeGroup->setExclusive(true);
    for (const QString &name : std::as_const(StyleList)) {
        QAction *item = mnuThemes->addAction(name);
        item->setCheckable(true);
        ThemeGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { RunHandler(this, [this, item] { StyleOnClick(item); }); });
    }

    // The panels show the clock before the window does, not the placeholders,
    // in the zone the settings choose.
    const auto firstTick = qScopeGuard([this] { Timer1Timer(); });
    ReadSetting();
}

void TForm1::ReadSetting()
{
    SetFormTop(mSettings->GetSetting(QStringLiteral("Top"), y()));
    SetFormLeft(mSettings->GetSetting(QStringLiteral("Left"), x()));
    SetColor(mSettings->GetSetting(QStringLiteral("Color"), mColor));
    const QString theme = mSettings->GetSetting(QStringLiteral("Theme"), "Windows");
    if (ThemeManager::IsStyle(theme))
        SetTheme(theme);
    else
        SetTheme(QString::fromLatin1(ThemeManager::kPlatformStyle)); // a name from an older or edited file
    mUTC = mSettings->GetSetting(QStringLiteral("UTC"), false);
    ShowTimeUTC1->setChecked(mUTC);
    m_suggest->setOn(mSettings->GetSetting(QStringLiteral("Suggest"), true));
}

void TForm1::WriteSetting()
{
    if (!mSettings)
        mSettings = std::make_shared<TSettings>();
    mSettings->SaveSetting(QStringLiteral("Left"), mFormLeft);
    mSettings->SaveSetting(QStringLiteral("Top"), mFormTop);
    mSettings->SaveSetting(QStringLiteral("Color"), mColor);
    mSettings->SaveSetting(QStringLiteral("Theme"), mTheme);
}

void TForm1::SetTheme(const QString &stheme)
{
    mTheme = stheme;
    ApplyCurTheme();
}

void TForm1::ApplyCurTheme()
{
    ThemeManager::SetStyle(mTheme);
    SetColor(mColor); // text that reads on the window colour under the new palette
    lblSK->setPalette(ThemeManager::SilentKeyPalette(lblSK->palette(), QApplication::palette()));
    const QList<QAction *> items = mnuThemes->actions();
    for (qsizetype i = 0; i < StyleList.size() && i < items.size(); ++i) {
        if (StyleList.at(i).compare(mTheme, Qt::CaseInsensitive) == 0) {
            items.at(i)->setChecked(true);
            break;
        }
    }
}

void TForm1::StyleOnClick(QAction *Sender)
{
    SetTheme(Sender->text().remove(QLatin1Char('&')));
}

void TForm1::SetColor(qint32 value)
{
    mColor = value;
    if (isSystemColor(value)) {
        // The system's button face: the window follows the theme.
        setPalette(QPalette());
        menuBar()->setPalette(QPalette());
        return;
    }
    // Only these roles are the window's own; the others keep following the theme.
    const QColor background = rgbColor(value);
    const QColor text = ThemeManager::ReadableTextColor(background, QApplication::palette(this).color(QPalette::WindowText));
    QPalette own;
    own.setColor(QPalette::Window, background);
    own.setColor(QPalette::WindowText, text);
    setPalette(own);
    // The menu bar shows the window colour too; its captions are button text.
    QPalette bar;
    bar.setColor(QPalette::ButtonText, text);
    menuBar()->setPalette(bar);
}

QColor TForm1::windowColor() const
{
    return palette().color(QPalette::Window);
}

void TForm1::ApplyWindowColor(QWidget *window) const
{
    const QPalette theme = QApplication::palette(window);
    const QColor background = isSystemColor(mColor) ? theme.color(QPalette::Window) : rgbColor(mColor);
    QPalette own = window->palette();
    own.setColor(QPalette::Window, background);
    own.setColor(QPalette::WindowText,
                 ThemeManager::ReadableTextColor(background, theme.color(QPalette::WindowText)));
    window->setPalette(own);
}

QStringList TForm1::ClockTexts(qint64 msecsSinceEpoch, bool utc)
{
    // UTC mode shows true UTC, also in the hour repeated when daylight saving ends.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, utc ? Qt::UTC : Qt::LocalTime);
    const QLocale locale = QLocale::system();
    const QString format = timeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat));
    return {FormatShortDate(t.date()),
            locale.toString(t.time(), format) + (utc ? QStringLiteral(" UTC") : QStringLiteral(" LCL"))};
}

void TForm1::Timer1Timer()
{
    const QStringList texts = ClockTexts(QDateTime::currentMSecsSinceEpoch(), mUTC);
    StatusPanels[0]->setText(texts.at(0));
    StatusPanels[1]->setText(texts.at(1));
    fitClockPanel(0);
    fitClockPanel(1);
}

void TForm1::fitClockPanel(int index)
{
    QLabel *panel = StatusPanels[index];
    const QFontMetrics metrics(panel->font());
    // Measured with every digit at its widest, so the panel does not twitch
    // from one second to the next in a font with proportional digits.
    QChar widestDigit = QLatin1Char('0');
    for (char c = '1'; c <= '9'; ++c)
        if (metrics.horizontalAdvance(QLatin1Char(c)) > metrics.horizontalAdvance(widestDigit))
            widestDigit = QLatin1Char(c);
    QString widest = panel->text();
    for (QChar &c : widest)
        if (c.isDigit())
            c = widestDigit;
    const int frame = panel->sizeHint().width() - metrics.horizontalAdvance(panel->text());
    const int width = std::max(kPanelWidths[index], frame + metrics.horizontalAdvance(widest));
    if (panel->width() != width || panel->minimumWidth() != width)
        panel->setFixedWidth(width);
}

void TForm1::ShowTimeUTC1Click()
{
    mUTC = ShowTimeUTC1->isChecked();
    mSettings->SaveSetting(QStringLiteral("UTC"), mUTC);
}

void TForm1::BackColorClick()
{
    if (!ColorDialog1) {
        // Made at the first use, not before the window shows.
        ColorDialog1 = new QColorDialog(this);
        ColorDialog1->setObjectName(QStringLiteral("ColorDialog1"));
        // Qt's own dialog: one the desktop draws could not be placed.
        ColorDialog1->setOption(QColorDialog::DontUseNativeDialog, true);
        PlaceCenteredWhenShown(ColorDialog1, this);
    }
    const QColor offered = windowColor();
    ColorDialog1->setCurrentColor(offered);
    // OK on the colour offered is no choice: a window that follows the theme
    // keeps following it.
    if (ColorDialog1->exec() == QDialog::Accepted && ColorDialog1->selectedColor().rgb() != offered.rgb())
        SetColor(colorValue(ColorDialog1->selectedColor()));
}

void TForm1::Readme1Click()
{
    const QString guide = GuideFile(QDir::currentPath(), QCoreApplication::applicationDirPath());
    const auto noViewer = [this, guide] {
        ShowCenteredMessage(this,
                            QStringLiteral("No program to show PDF files was found. The user guide is %1")
                                .arg(QDir::toNativeSeparators(guide)),
                            mtInformation, mbOK);
    };
    if (!QFileInfo(guide).isFile()) {
        ShowCenteredMessage(this,
                            QStringLiteral("The user guide %1 cannot be found.").arg(QDir::toNativeSeparators(guide)),
                            mtWarning, mbOK);
        return;
    }
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Qt starts xdg-open detached and calls that success; its exit code is
    // what tells whether anything opens PDF files here. It is not waited for:
    // with some desktops it lasts as long as the viewer.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        noViewer();
        return;
    }
    // Not owned by the window: a viewer still open when the program ends
    // stays open (a QProcess that is destroyed ends its process).
    auto *process = new QProcess;
    process->setProgram(opener);
    process->setArguments({guide});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QPointer<TForm1> self(this);
    QElapsedTimer started;
    started.start();
    connect(process, &QProcess::finished, process,
            [process, self, noViewer, started](int code, QProcess::ExitStatus status) {
                process->deleteLater();
                // A late failure is the viewer's own, after it had shown the guide.
                if (self && (status != QProcess::NormalExit || code != 0) && started.elapsed() < 15000)
                    noViewer();
            });
    connect(process, &QProcess::errorOccurred, process, [process, self, noViewer](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        if (self)
            noViewer();
    });
    process->start();
#elif defined(Q_OS_WIN)
    // The shell's "OPEN" verb, as Explorer's double click; it answers at once
    // whether anything opens PDF files (a result of 32 or less is a failure).
    const std::wstring file = QDir::toNativeSeparators(guide).toStdWString();
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"OPEN", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32)
        noViewer();
#else
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(guide)))
        noViewer();
#endif
}

void TForm1::KeepOnScreen()
{
    // A position saved on a screen that is gone (an undocked monitor) would
    // leave the window, and every message centred over it, out of reach.
    const QRect frame = OuterFrame(this);
    const QPoint to = KeepOnSomeScreen(frame, ScreenAreas());
    if (to != frame.topLeft())
        move(to);
}
