/*
 * Gives tests their helpers. TempDataFolder redirects DataFolder to a throwaway folder for the
 * life of one object. DialogRecorder records and answers message dialogs through a hook.
 * WindowWatcher is an application-wide event filter that logs shown windows and rejects dialogs.
 * The file helpers write, read and normalize line ends. TempDataFolder and DialogRecorder each set
 * process-wide state when constructed and clear it when destroyed, so destroying one of two
 * overlapping objects also undoes the other.
 */
#include "TestSupport.h"

#include "storage/DataFolder.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

TempDataFolder::TempDataFolder()
{
    QVERIFY2(m_dir.isValid(), "cannot create a temporary folder");
    // The override points at a quib subfolder, not at the temporary folder itself, so the data
    // folder does not exist until create() or the program makes it.
    DataFolder::setOverride(m_dir.path() + QStringLiteral("/quib"));
}

TempDataFolder::~TempDataFolder()
{
    // An empty override gives DataFolder back its usual location.
    DataFolder::setOverride(QString());
}

QString TempDataFolder::folder() const
{
    return DataFolder::path();
}

QString TempDataFolder::file(const QString &name) const
{
    return DataFolder::file(name);
}

void TempDataFolder::create() const
{
    QDir().mkpath(folder());
}

DialogRecorder::DialogRecorder(int answer) : m_answer(answer)
{
    // The hook runs for each dialog the program would show. It records the dialog, lets onShown
    // look first, then returns m_answer as the button the dialog would have given.
    SetDialogHook([this](const ShownDialog &dialog) {
        shown.append(dialog);
        if (onShown)
            onShown(dialog);
        return m_answer;
    });
}

DialogRecorder::~DialogRecorder()
{
    // Clearing the hook means no later dialog reaches the destroyed recorder.
    SetDialogHook({});
}

QStringList DialogRecorder::texts() const
{
    QStringList result;
    for (const ShownDialog &d : shown)
        result << d.text;
    return result;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A file that cannot be written ends the whole run, so no test continues on missing input.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

WindowWatcher::WindowWatcher()
{
    qApp->installEventFilter(this);
}

WindowWatcher::~WindowWatcher()
{
    qApp->removeEventFilter(this);
}

bool WindowWatcher::eventFilter(QObject *watched, QEvent *event)
{
    // Only ShowToParent on a widget counts: by then the window has the geometry it opens with.
    // Returning false everywhere lets every event go on as usual.
    if (event->type() != QEvent::ShowToParent || !watched->isWidgetType())
        return false;
    auto *window = static_cast<QWidget *>(watched);
    if (!window->isWindow() || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip
        || window->testAttribute(Qt::WA_DontShowOnScreen))
        return false;
    if (onShown)
        onShown(window);
    seen.append({QString::fromLatin1(window->metaObject()->className()), window->windowTitle(),
                 window->frameGeometry()});
    // reject() is queued, so the dialog finishes showing, and any exec() it runs in has started,
    // before it is rejected.
    if (answer && qobject_cast<QDialog *>(window)
        && qstrcmp(window->metaObject()->className(), "TfrmFileDownload") != 0)
        QMetaObject::invokeMethod(window, "reject", Qt::QueuedConnection);
    return false;
}

QByteArray platformLines(const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    QByteArray lines;
    lines.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // A CR LF pair becomes LF by skipping the CR, so "a\r\nb" gives "a\nb". A bare LF is
        // marked, so "a\nb" gives "a[bare LF]\nb".
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            lines.append("[bare LF]"); // shown, so that a comparison fails on it
        lines.append(bytes[i]);
    }
    return lines;
#else
    return bytes;
#endif
}

QString platformText(const QByteArray &bytes)
{
    return QString::fromUtf8(platformLines(bytes));
}

QByteArray readTextFile(const QString &path)
{
    return platformLines(readFile(path));
}

QString openFailure(const QString &path, bool forWriting)
{
    QFile file(path);
    // If the open succeeds, the test's premise is wrong, so the run stops. ExistingOnly keeps the
    // write attempt from creating the file.
    if (file.open(forWriting ? QIODevice::WriteOnly | QIODevice::ExistingOnly : QIODevice::ReadOnly))
        qFatal("%s can be opened", qPrintable(path));
    return file.errorString();
}
