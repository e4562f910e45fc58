#include "app/Unit1.h"

#include "logcheck/LogCheckLauncher.h"
#include "roster/RosterStore.h"

#include <QAction>
#include <QMenu>

void TForm1::setupLogCheck()
{
    m_logCheck = new LogCheckLauncher(this, *m_store);
    // After the designed items, which keep their places and shortcuts, above Exit.
    ImageList11->insertSeparator(N2);
    ImageList11->insertAction(N2, m_logCheck->menuItem());
    addAction(m_logCheck->menuItem());
}
