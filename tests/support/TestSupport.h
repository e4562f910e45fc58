#pragma once

#include "shared/Dialogs.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <functional>

// A fresh, empty temporary folder used as the data folder for one test.
// The data folder itself (quib/) is not created, so a start sees a first run.
class TempDataFolder
{
public:
    TempDataFolder();
    ~TempDataFolder();

    QString root() const { return m_dir.path(); }
    // The data folder path (with a trailing separator), possibly not yet existing.
    QString folder() const;
    QString file(const QString &name) const;
    // Creates the data folder.
    void create() const;

private:
    QTemporaryDir m_dir;
};

// Records every message dialog the program would show and answers it.
class DialogRecorder
{
public:
    explicit DialogRecorder(int answer = mrOk);
    ~DialogRecorder();

    QList<ShownDialog> shown;
    // Called for each dialog before it is answered (may inspect the window state).
    std::function<void(const ShownDialog &)> onShown;

    QStringList texts() const;
    void clear() { shown.clear(); }

private:
    int m_answer;
};

// Writes bytes to a file, creating folders on the way.
void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// Text with the platform's line ends made "\n": on Windows every line of a
// program's output and of a new quib.cfg ends in CR LF, and a bare LF there
// is marked "[bare LF]", so that a comparison shows it.
QByteArray platformLines(const QByteArray &bytes);
QString platformText(const QByteArray &bytes);
// readFile with the platform's line ends made "\n".
QByteArray readTextFile(const QString &path);

// The system's reason, in Qt's words, why the file at path cannot be opened
// for reading (or for writing): what the program's messages carry. Linux says
// "No such file or directory" where Windows says "File not found." or
// "Path not found.".
QString openFailure(const QString &path, bool forWriting = false);

// Watches every window the program shows (after its show event, so with the
// place and size it really opens at) and answers each dialog by rejecting it,
// except the download window, which closes itself.
class WindowWatcher : public QObject
{
public:
    struct Seen
    {
        QString kind; // the class name
        QString caption;
        QRect frame;
    };
    QList<Seen> seen;
    // Called for each window as it is shown, before it is answered.
    std::function<void(QWidget *)> onShown;
    bool answer = true;

    WindowWatcher();
    ~WindowWatcher() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
