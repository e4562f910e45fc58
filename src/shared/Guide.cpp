/*
 * Returns the first existing file among the working folder, the program folder and the installed
 * documentation folder, in that order, or else the working-folder path.
 */
#include "shared/Guide.h"

#include <QDir>
#include <QFileInfo>

#ifndef ZELMAR_GUIDE_FROM_PROGRAM
// Relative to the program folder; cleanPath folds the "..", so /opt/z/bin gives
// /opt/z/share/doc/zelmar/quib.pdf.
#define ZELMAR_GUIDE_FROM_PROGRAM "../share/doc/zelmar"
#endif

QString GuideFile(const QString &workingFolder, const QString &programFolder)
{
    const QString name = QStringLiteral("quib.pdf");
    const QString inWorkingFolder = QDir(workingFolder).absoluteFilePath(name);
    const QString candidates[] = {
        inWorkingFolder,
        QDir(programFolder).absoluteFilePath(name),
        QDir::cleanPath(QDir(programFolder).absoluteFilePath(QStringLiteral(ZELMAR_GUIDE_FROM_PROGRAM "/") + name)),
    };
    for (const QString &file : candidates) {
        if (QFileInfo(file).isFile())
            return file;
    }
    return inWorkingFolder;
}
