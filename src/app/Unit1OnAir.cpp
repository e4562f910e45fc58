/*
 * Adds the Members on the Air items to the File and Options menus and looks up any member chosen
 * there.
 */
#include "app/Unit1.h"

#include "onair/OnAirLauncher.h"
#include "roster/RosterStore.h"
#include "shared/Dialogs.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

void TForm1::setupOnAir()
{
    m_onAir = new OnAirLauncher(this, *m_store);
    // After Check Log and after the designed options, which keep their places.
    ImageList11->insertAction(N2, m_onAir->menuItem());
    addAction(m_onAir->menuItem());
    Options1->addAction(m_onAir->settingsItem());
    connect(m_onAir, &OnAirLauncher::memberChosen, this, [this](qint64 zelmar) {
        // The number goes into the search box and is searched like a typed entry. Then this window
        // comes to the front.
        edSearch->setText(QString::number(zelmar));
        RunHandler(this, [this] { DoSearch(edSearch->text()); });
        raise();
        activateWindow();
    });
}
