#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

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

// Reads a text file line by line in memory that does not grow with the file:
// the same encoding and line rules as ReadTextLines. The constructor reads
// the file once to count its lines and, without a byte-order mark, to learn
// whether it is UTF-8; the lines then come in a second pass.
class TextLineReader
{
public:
    // Lines longer than maxLineBytes as UTF-8 (counted after decoding, so a
    // line in the ANSI code page counts as its UTF-8 form) come cut to that
    // length, with lineTooLong() set.
    static constexpr qsizetype kDefaultMaxLineBytes = 1 << 20;

    // inspect, when given, sees the file's bytes as stored, piece by piece,
    // during the first pass; it may throw to refuse the file at once.
    explicit TextLineReader(const QString &path, qsizetype maxLineBytes = kDefaultMaxLineBytes,
                            const std::function<void(QByteArrayView raw)> &inspect = {});
    ~TextLineReader();
    TextLineReader(const TextLineReader &) = delete;
    TextLineReader &operator=(const TextLineReader &) = delete;

    qint64 lineCount() const { return m_lineCount; }
    // The next line as UTF-8 without its break; false after the last. The view
    // stays valid until the next call.
    bool next(QByteArrayView &line);
    // 1 for the first line.
    qint64 lineNumber() const { return m_lineNumber; }
    bool lineTooLong() const { return m_tooLong; }

private:
    struct Private;
    Private *d;
    qint64 m_lineCount = 0;
    qint64 m_lineNumber = 0;
    bool m_tooLong = false;
};

// The text with invisible characters (controls, a byte-order mark, NUL and
// other format characters) written as \uXXXX, for quoting outside input.
QString VisibleText(QStringView text);
QString VisibleUtf8(QByteArrayView utf8);
// UTF-8 to text, a leading byte-order mark kept as a character.
QString DecodeUtf8KeepingBom(QByteArrayView utf8);

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool IsValidUtf8(QByteArrayView bytes);
