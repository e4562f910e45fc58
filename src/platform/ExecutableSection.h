#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Reads one named section out of an ELF executable (32 or 64 bit, either byte
// order) through its section header table.
namespace ExecutableSection {

// The section's bytes; empty when the file cannot be read, is not ELF, lacks
// the section, holds it larger than maxSize or is malformed on the way there.
// Never throws.
QByteArray read(const QString &path, QByteArrayView name, qint64 maxSize);

} // namespace ExecutableSection
