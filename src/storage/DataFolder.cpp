/*
 * Resolves the data folder: the in-process override wins, then the environment variable, then a
 * platform default. The result is always absolute, uses native separators and ends in a separator.
 * Since file() appends a name to path(), every call resolves the folder again.
 */
#include "storage/DataFolder.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

QString &overrideFolder()
{
    // A function-local static exists before its first use, so setOverride works at any point of
    // start-up.
    static QString folder;
    return folder;
}

QString withSeparator(QString folder)
{
    folder = QDir::cleanPath(QDir(folder).absolutePath());
    // cleanPath drops a trailing slash, so one is added back; "/" keeps its own and never becomes
    // "//".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return QDir::toNativeSeparators(folder);
}

} // namespace

namespace DataFolder {

QString path()
{
    if (!overrideFolder().isEmpty())
        return withSeparator(overrideFolder());
    const QString env = qEnvironmentVariable("ZELMAR_DATA_DIR");
    if (!env.isEmpty())
        return withSeparator(env);
#ifdef Q_OS_WIN
    return QStringLiteral("C:\\Users\\Public\\Documents\\quib\\");
#else
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = QDir::homePath() + QStringLiteral("/Documents");
    return withSeparator(docs + QStringLiteral("/quib"));
#endif
}

QString file(const QString &name)
{
    return path() + name;
}

bool isWritable()
{
    // Trying is the only test that sees permissions, ACLs and read-only
    // mounts alike.
    QTemporaryFile probe(file(QStringLiteral(".write-test-XXXXXX")));
    // QTemporaryFile removes the probe by default when it goes out of scope.
    return probe.open();
}

void setOverride(const QString &folder)
{
    overrideFolder() = folder;
}

} // namespace DataFolder
