/*
 * Starts the command-line tool as a child process with an environment derived from the test's own.
 * It waits for the tool to finish and returns its exit code and its output, converted by
 * platformText.
 */
#include "CliRunner.h"

#include "TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

CliRun runCli(const QString &path, const QStringList &args, const QMap<QString, QString> &env)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed before the overrides are applied, so only an explicit env entry can set it.
    environment.remove(QStringLiteral("ZELMAR_DATA_DIR"));
    for (auto it = env.cbegin(); it != env.cend(); ++it) {
        if (it.value().isEmpty())
            environment.remove(it.key());
        else
            environment.insert(it.key(), it.value());
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(path, args);
    // After 120000 ms (two minutes), qFatal aborts the whole test run rather than a single test.
    if (!process.waitForFinished(120000))
        qFatal("%s did not finish", qPrintable(path));
    CliRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.outBytes = process.readAllStandardOutput();
    run.out = platformText(run.outBytes);
    run.err = platformText(process.readAllStandardError());
    return run;
}
