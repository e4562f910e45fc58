#include "app/Unit1.h"

#include "logcheck/MemberRoster.h"
#include "onair/OnAirSettings.h"
#include "onair/OnAirSettingsDialog.h"
#include "onair/OnAirWindow.h"
#include "platform/Error.h"
#include "shared/Dialogs.h"
#include "shared/Placement.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

void TForm1::setupOnAir()
{
    // After Check Log and after the designed options, which keep their places.
    OnAir1 = ImageList11->addAction(QStringLiteral("Members on the Air..."));
    OnAir1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    OnAir1->setShortcutContext(Qt::WindowShortcut);
    addAction(OnAir1);
    connect(OnAir1, &QAction::triggered, this, [this] { RunHandler(this, [this] { OnAir1Click(); }); });
    OnAirSettings1 = Options1->addAction(QStringLiteral("On the Air Settings..."));
    connect(OnAirSettings1, &QAction::triggered, this, [this] { RunHandler(this, [this] { OnAirSettings1Click(); }); });
}

void TForm1::OnAir1Click()
{
    if (!FDConnection1.Connected())
        throw ZelmarError(QStringLiteral("The member database is not open"));
    // Read afresh each time, so that an update since is seen.
    auto roster = MemberRoster::load(FDConnection1);
    if (!OnAir) {
        OnAir = new OnAirWindow(this);
        PlaceCenteredWhenShown(OnAir, this);
        connect(OnAir, &OnAirWindow::memberChosen, this, [this](qint64 zelmar) {
            edSearch->setText(QString::number(zelmar));
            RunHandler(this, [this] { DoSearch(edSearch->text()); });
            raise();
            activateWindow();
        });
        connect(OnAir, &OnAirWindow::keepWatchingChanged, this, [this](bool on) {
            RunHandler(this, [on] {
                OnAirSettings settings = OnAirSettings::read();
                settings.keepWatching = on;
                settings.save();
            });
        });
    }
    if (OnAir->watching())
        OnAir->setRoster(std::move(roster));
    else
        OnAir->startWatching(std::move(roster), OnAirSettings::read());
    OnAir->show();
    OnAir->raise();
    OnAir->activateWindow();
}

void TForm1::OnAirSettings1Click()
{
    OnAirSettingsDialog dialog(this);
    PlaceCenteredWhenShown(&dialog, this);
    dialog.setSettings(OnAirSettings::read());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Sources that run take the new values at once.
    if (OnAir && OnAir->watching())
        OnAir->applySettings(dialog.settings());
}
