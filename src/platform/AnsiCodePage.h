#pragma once

#include <QByteArray>
#include <QString>

// Text in the system's ANSI code page: the active code page on Windows,
// Windows-1252 elsewhere (the code page the club's files are written in).
QString DecodeAnsi(const QByteArray &bytes);

// Windows-1252 to text, whatever the system: 0x80-0x9F by the code page's own
// table (the five unassigned bytes map to the C1 controls of the same value,
// as Windows does), every other byte to the code point of the same value.
QString DecodeWindows1252(const QByteArray &bytes);
