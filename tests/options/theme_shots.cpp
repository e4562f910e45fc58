// theme_shots OUTDIR: shows the main window with a member on show and its
// Options ▸ Themes menu open under every theme and saves a screenshot of the
// whole screen for each, for a person to look at. Run it on a real display,
// e.g. xvfb-run -a -s "-screen 0 1280x800x24" theme_shots /tmp/shots
#include "Roster.h"
#include "TestSupport.h"

#include "app/Unit1.h"
#include "platform/ThemeManager.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QtTest>

namespace {

void settle(int ms = 150)
{
    QTest::qWait(ms);
}

void shoot(const QString &file)
{
    QGuiApplication::primaryScreen()->grabWindow(0).save(file);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        qCritical("usage: theme_shots OUTDIR");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    ThemeManager::SetStyle(QStringLiteral("Iceberg Classico"));

    TempDataFolder folder;
    createRoster({{7, QStringLiteral("K7ABC"), QStringLiteral("JOHN SEVEN"), QStringLiteral("2025-01-01"), 2}});
    TForm1 form;
    form.show();
    form.activateWindow(); // no window manager on a bare X server
    for (int i = 0; i < 50 && !form.activationCompleted(); ++i)
        settle(100);
    form.move(680, 250);
    form.edSearch->setText(QStringLiteral("K7ABC"));
    form.Button1Click();
    form.pb1->setRange(0, 100);
    form.pb1->setValue(60);
    form.pb1->show();
    form.Timer1Timer();

    int n = 0;
    const auto shootTheme = [&](const QString &name, const QString &suffix) {
        form.SetTheme(name);
        settle();
        // The Options menu and its Themes submenu, beside the window.
        form.Options1->popup(QPoint(20, 20));
        settle();
        form.Options1->setActiveAction(form.mnuThemes->menuAction());
        QTest::keyClick(form.Options1, Qt::Key_Right);
        settle(300);
        shoot(QStringLiteral("%1/%2-%3%4.png").arg(out).arg(n++, 2, 10, QLatin1Char('0')).arg(name, suffix));
        form.mnuThemes->hide();
        form.Options1->hide();
        settle();
    };
    for (const QAction *theme : form.mnuThemes->actions())
        shootTheme(theme->text(), QString());

    // A colour of the user's own, dark under a light theme and light under a dark one.
    form.SetColor(0x402010);
    shootTheme(QStringLiteral("Light"), QStringLiteral(" own colour"));
    form.SetColor(0xc0f0ff);
    shootTheme(QStringLiteral("Windows10 Dark"), QStringLiteral(" own colour"));
    return 0;
}
