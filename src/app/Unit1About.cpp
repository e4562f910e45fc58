/*
 * Opens the About window modally, creating it on first use and giving it this window's colour.
 */
#include "app/Unit1.h"

#include "about/About.h"
#include "shared/Dialogs.h"

#include <QAction>
#include <QScopeGuard>

void TForm1::setupAbout()
{
    connect(About1, &QAction::triggered, this, [this] { RunHandler(this, [this] { About1Click(); }); });
}

void TForm1::About1Click()
{
    if (!AboutBox)
        AboutBox = new TAboutBox(this);

    // It centres itself over this window when shown.
    ApplyWindowColor(AboutBox);

    // Hides the box however exec ends, whether it returns or throws.
    const auto hide = qScopeGuard([this] { AboutBox->hide(); });
    AboutBox->exec();
}
