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
    QApplication::setWindowIcon(ProgramIcon());
    // The start-up style, before any window exists.
    RunHandler(nullptr, [] { ThemeManager::SetStyle(QStringLiteral("Iceberg Classico")); });

    TForm1 form;
    form.show();
    // The About window and the export viewer wait hidden until used; they are
    // made once the main window is up, so that it shows without waiting for them.
    form.AfterStart([&form] {
        if (!form.AboutBox)
            form.AboutBox = new TAboutBox(&form);
        if (!form.Form2)
            form.Form2 = new TForm2(&form);
    });
    return QApplication::exec();
}
