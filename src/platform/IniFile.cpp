#include "platform/IniFile.h"

#include "platform/AtomicFile.h"
#include "platform/Error.h"

#include <QDir>
#include <QFile>
#include <QStringConverter>
#include <QStringList>

#include <optional>

namespace {

// The file's text split into lines, with what is needed to write it back the
// same way: its encoding, its byte-order mark and its line ends.
struct Content
{
    QStringList lines;
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    bool bom = false;
    QString newline;
};

QString nativeNewline()
{
#ifdef Q_OS_WIN
    return QStringLiteral("\r\n");
#else
    return QStringLiteral("\n");
#endif
}

Content decode(const QByteArray &bytes)
{
    Content content;
    content.newline = nativeNewline();
    if (const auto encoding = QStringConverter::encodingForData(bytes)) {
        content.encoding = *encoding;
        content.bom = true;
    }
    QStringDecoder decoder(content.encoding);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        // An ANSI file: Latin-1 gives every byte back unchanged when written.
        content.encoding = QStringConverter::Latin1;
        text = QString::fromLatin1(bytes);
    }
    if (text.isEmpty())
        return content;
    if (text.contains(QLatin1String("\r\n")))
        content.newline = QStringLiteral("\r\n");
    else if (text.contains(QLatin1Char('\n')))
        content.newline = QStringLiteral("\n");
    content.lines = text.split(QLatin1Char('\n'));
    if (content.lines.last().isEmpty())
        content.lines.removeLast(); // the line end of the last line
    for (QString &line : content.lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return content;
}

// Reads the whole file; nothing when it cannot be opened (missing, a folder).
std::optional<QByteArray> readBytes(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The name of the section a line opens, if it is a section header.
std::optional<QString> sectionName(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')))
        return std::nullopt;
    qsizetype end = trimmed.indexOf(QLatin1Char(']'));
    if (end < 0)
        end = trimmed.size();
    return trimmed.mid(1, end - 1).trimmed();
}

struct KeyLine
{
    QString key;
    QString value;
};

std::optional<KeyLine> keyLine(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    return KeyLine{line.left(eq).trimmed(), line.mid(eq + 1).trimmed()};
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where a section's lines are: [header, end), end being the next header or
// the end of the file.
struct SectionRange
{
    qsizetype header = -1;
    qsizetype end = -1;
};

SectionRange findSection(const QStringList &lines, const QString &section)
{
    SectionRange range;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(lines.at(i));
        if (!name)
            continue;
        if (range.header >= 0) {
            range.end = i;
            return range;
        }
        if (sameName(*name, section))
            range.header = i;
    }
    if (range.header >= 0)
        range.end = lines.size();
    return range;
}

QString unquoted(const QString &value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

} // namespace

IniFile::IniFile(const QString &fileName) : m_fileName(fileName) {}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const auto bytes = readBytes(m_fileName);
    if (!bytes)
        return defaultValue;
    const Content content = decode(*bytes);
    const SectionRange range = findSection(content.lines, section);
    for (qsizetype i = range.header + 1; range.header >= 0 && i < range.end; ++i) {
        const auto entry = keyLine(content.lines.at(i));
        if (entry && sameName(entry->key, key))
            return unquoted(entry->value);
    }
    return defaultValue;
}

namespace {

// Sets one key in the lines of the file, as WriteString describes.
void setKey(QStringList &lines, const QString &section, const QString &key, const QString &value)
{
    // A line break in the value would turn the rest of it into lines of their own.
    QString flat = value;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));

    const SectionRange range = findSection(lines, section);
    if (range.header < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        lines.append(key + QLatin1Char('=') + flat);
        return;
    }
    for (qsizetype i = range.header + 1; i < range.end; ++i) {
        const auto entry = keyLine(lines.at(i));
        if (entry && sameName(entry->key, key)) {
            lines[i] = entry->key + QLatin1Char('=') + flat;
            return;
        }
    }
    // After the section's last line that holds anything, so blank lines
    // before the next section stay where they are.
    qsizetype at = range.end;
    while (at > range.header + 1 && lines.at(at - 1).trimmed().isEmpty())
        --at;
    lines.insert(at, key + QLatin1Char('=') + flat);
}

} // namespace

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    try {
        WriteStrings(section, {{key, value}});
    } catch (const ZelmarError &) {
        throw ZelmarError(QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(m_fileName)));
    }
}

void IniFile::WriteStrings(const QString &section, const QList<std::pair<QString, QString>> &values)
{
    const auto fail = [this](const QString &reason) {
        throw ZelmarError(QStringLiteral("Unable to write to %1. %2").arg(QDir::toNativeSeparators(m_fileName), reason));
    };

    Content content;
    content.newline = nativeNewline();
    if (QFile::exists(m_fileName)) {
        const auto bytes = readBytes(m_fileName);
        if (!bytes)
            fail(QStringLiteral("It cannot be read."));
        content = decode(*bytes);
    }
    for (const auto &[key, value] : values)
        setKey(content.lines, section, key, value);

    QString text;
    for (const QString &line : std::as_const(content.lines))
        text += line + content.newline;
    QStringEncoder encoder(content.encoding,
                           content.bom ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
    const QByteArray bytes = encoder.encode(text);

    try {
        WriteFileAtomically(m_fileName, bytes);
    } catch (const FileWriteError &e) {
        fail(e.reason());
    }
}
