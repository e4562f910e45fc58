#pragma once

// What the fuzz targets share: a scratch file for readers that want a path,
// and a check that stops the run when an invariant fails.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fuzz {

// A file in a folder made for this process, holding exactly these bytes.
QString scratchFile(const QByteArray &bytes, const char *name = "input");

// Ends the process with the message when the condition is false: an
// invariant the code promises, not merely "did not crash".
void check(bool condition, const char *what);

} // namespace fuzz
