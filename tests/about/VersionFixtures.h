#pragma once

#include "about/VersionData.h"
#include "platform/VersionResource.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <utility>

using Strings = QList<std::pair<QString, QString>>;

// A full string table and the record it reads as.
Strings allStrings();
TEXEVersionData allStringsData();
Strings without(Strings strings, const QString &name);

// A version block with these tables and translations.
QByteArray versionBlock(const QList<VersionResource::StringTable> &tables,
                        const QList<VersionResource::Translation> &translations);
// The usual block: table 040904E4 with the strings, translation 0409/04E4.
QByteArray usEnglishBlock(const Strings &strings = allStrings());

// Writes executables that carry a version block where the platform keeps it:
// the .zelmar_version section of an ELF file (made by objcopy), or on Windows
// the version resource of a program (written with the resource-update calls).
class ExecutableFixtures
{
public:
    // An executable with the block; with an empty block, one without any.
    QString make(const QByteArray &block);
    QString missing() const; // a path where no file is

private:
    QTemporaryDir m_dir;
    int m_count = 0;
};
