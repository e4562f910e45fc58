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

    // Centred over this window's frame; until it has been shown once the
    // dialog's frame is taken to be as wide as this window's.
    QSize outer = AboutBox->frameGeometry().size();
    if (outer == AboutBox->size()) {
        const QRect frame = frameGeometry();
        const QRect inner = geometry();
        outer = outer.grownBy(QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                                       frame.right() - inner.right(), frame.bottom() - inner.bottom()));
    }
    AboutBox->move(CenteredOrigin(frameGeometry(), outer));
    ApplyWindowColor(AboutBox);

    const auto hide = qScopeGuard([this] { AboutBox->hide(); });
    AboutBox->exec();
}
