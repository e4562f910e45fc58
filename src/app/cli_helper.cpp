// zelmar update and zelmar watch, as zelmar itself runs them: the commands
// that need the network live in the helper zelmar-update, which links Qt
// Network; zelmar hands the whole command line over to it and ends with its
// exit status. An update from a local file needs no network and runs here,
// without a second program start.
#include "app/CliUpdate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>
#else
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_WIN
// On Windows the helper is a process of its own: ended from outside (a
// script's time-out, the Task Manager), zelmar would leave it updating on
// alone. zelmar joins a job that ends every process in it once its last
// handle closes, which is when zelmar ends, however it ends; the helper,
// started after, belongs to the job too. The handle stays open for good.
void endHelperWithThisProcess()
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)
        || !AssignProcessToJobObject(job, GetCurrentProcess()))
        CloseHandle(job); // a job of the caller's that allows none within: the helper runs as before
}
#endif

// Beside zelmar (the build tree), else where the installation puts it.
QString helperPath()
{
    const QString dir = QCoreApplication::applicationDirPath();
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("zelmar-update.exe");
#else
    const QString name = QStringLiteral("zelmar-update");
#endif
    const QString beside = QDir(dir).filePath(name);
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QDir::cleanPath(QDir(dir).filePath(QStringLiteral(ZELMAR_HELPER_FROM_BIN "/") + name));
}

int runHelper(CliStreams &io)
{
    const QString helper = helperPath();
    // What was written so far comes before the helper's own output.
    cliFlushOut(io);
    io.err.flush();
#ifdef Q_OS_UNIX
    // The words as given, byte for byte.
    const QByteArray program = QFile::encodeName(helper);
    const CliCommandLine line = cliCommandLine();
    std::vector<char *> argv{const_cast<char *>(program.constData())};
    for (int i = 1; i < line.argc; ++i)
        argv.push_back(line.argv[i]);
    argv.push_back(nullptr);
    ::execv(program.constData(), argv.data());
    return cliFail(io, QStringLiteral("cannot run %1: %2").arg(QDir::toNativeSeparators(helper),
                                                               QString::fromLocal8Bit(std::strerror(errno))));
#else
    endHelperWithThisProcess();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start(helper, QCoreApplication::arguments().mid(1));
    if (!process.waitForStarted(-1))
        return cliFail(io, QStringLiteral("cannot run %1: %2").arg(QDir::toNativeSeparators(helper),
                                                                   process.errorString()));
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        return cliFail(io, QStringLiteral("%1 ended abnormally").arg(QDir::toNativeSeparators(helper)));
    return process.exitCode();
#endif
}

} // namespace

int cliUpdate(const QStringList &args, CliStreams &io)
{
    if (!args.isEmpty() && args.first() == QLatin1String("--from"))
        return cliUpdateFromFile(args, io);
    return runHelper(io);
}

int cliWatch(const QStringList &, CliStreams &io)
{
    return runHelper(io);
}
