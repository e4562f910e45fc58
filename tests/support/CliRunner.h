#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// One run of the zelmar command-line tool.
struct CliRun
{
    int exitCode = -1; // -1 when the process crashed
    QString out; // with the platform's line ends made "\n"
    QString err;
    QByteArray outBytes; // standard output as written, for formats with line ends of their own (CSV)
};

// Runs the tool at path with args and waits for it; env adds to (or, with an
// empty value, removes from) the test's own environment. ZELMAR_DATA_DIR is
// never inherited.
CliRun runCli(const QString &path, const QStringList &args, const QMap<QString, QString> &env = {});
