// bare_window WIDTH HEIGHT [text]: a Qt main window of that fixed size and
// nothing else, the baseline for the program's start-up time. With "text" it
// also has a menu bar and one label, so it loads fonts and lays out text as
// every window with words in it must; the bare one never touches fontconfig.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    QMainWindow window;
    window.setFixedSize(args.size() > 2 ? args.at(1).toInt() : 543, args.size() > 2 ? args.at(2).toInt() : 259);
    if (args.size() > 3 && args.at(3) == QLatin1String("text")) {
        window.menuBar()->addMenu(QStringLiteral("&File"));
        auto *label = new QLabel(QStringLiteral("Callsign"), &window);
        label->move(16, 48);
    }
    window.show();
    return QApplication::exec();
}
