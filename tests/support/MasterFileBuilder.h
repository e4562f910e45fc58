#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One master-file line: the five fields the import reads at their places
// (0, 1, 3, 12, 18), the others filled with filler text, fieldCount fields in all.
QString masterLine(const QString &number, const QString &callsign, const QString &name,
                   const QString &expire, const QString &status, int fieldCount = 19);

// How a test master file is written.
enum class MasterEncoding { Utf8, Utf8Bom, Utf16LeBom, Utf16BeBom, Windows1252 };

// Joins lines with lineEnd (and one more after the last when finalBreak) and
// encodes the text. Windows1252 takes only Latin-1 characters plus the
// code page's own 0x80-0x9F letters.
QByteArray masterFileBytes(const QStringList &lines, MasterEncoding encoding = MasterEncoding::Utf8,
                           const QString &lineEnd = QStringLiteral("\r\n"), bool finalBreak = true);

// A roster of count members in the club's layout, about 88 bytes a line:
// numbers from firstNumber, every tenth a silent key.
QByteArray syntheticRoster(int count, int firstNumber = 1);
