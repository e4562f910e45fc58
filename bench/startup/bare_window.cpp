// bare_window WIDTH HEIGHT: a Qt main window of that fixed size and nothing
// else, the baseline for the program's start-up time.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    QMainWindow window;
    window.setFixedSize(args.size() > 2 ? args.at(1).toInt() : 543, args.size() > 2 ? args.at(2).toInt() : 259);
    window.show();
    return QApplication::exec();
}
