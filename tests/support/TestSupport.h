#pragma once

#include "shared/Dialogs.h"

#include <QList>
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
