#include "about/About.h"
#include "app/Icons.h"
#include "app/Unit1.h"
#include "platform/ThemeManager.h"
#include "shared/Dialogs.h"
#include "export/Unit2.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zelmar-lookup"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zelmar Member Lookup"));
    QApplication::setWindowIcon(ProgramIcon());
    // --- options: the start-up style goes here, before any window ---
    RunHandler(nullptr, [] { ThemeManager::SetStyle(QStringLiteral("Iceberg Classico")); });

    TForm1 form;
    // --- about and export viewer windows are created here, hidden ---
    form.AboutBox = new TAboutBox(&form);
    form.Form2 = new TForm2(&form);
    form.show();
    return QApplication::exec();
}
