#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

// Text files as the club writes them. A byte-order mark selects UTF-8,
// UTF-16 LE or UTF-16 BE; without one the text is UTF-8 when it is valid
// UTF-8 and otherwise in the ANSI code page. Lines end with CR LF, LF or CR;
// a line break after the last line adds no line; an empty line in between is
// a line.

// The lines of the file. Throws ZelmarError (path and reason) when it cannot
// be read.
QStringList ReadTextLines(const QString &path);

// A text file's contents as UTF-8 without a byte-order mark, mapped rather
// than copied when the file already is UTF-8. Throws like ReadTextLines.
class Utf8TextFile
{
public:
    explicit Utf8TextFile(const QString &path);
    Utf8TextFile(const Utf8TextFile &) = delete;
    Utf8TextFile &operator=(const Utf8TextFile &) = delete;

    // Valid while this object lives.
    QByteArrayView text() const { return m_text; }

private:
    QFile m_file;
    QByteArray m_storage;
    QByteArrayView m_text;
};

// Splits UTF-8 (or any ASCII-compatible) text into lines; the views point
// into text.
QList<QByteArrayView> SplitTextLines(QByteArrayView text);

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool IsValidUtf8(QByteArrayView bytes);
