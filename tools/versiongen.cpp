// Build-time tool: writes the version block an executable carries.
//
//   zelmar_versiongen <strings-file> <output>
//
// The strings file holds one Name=Value line per version string (UTF-8).
// FileVersion and ProductVersion also give the numeric versions of the
// fixed file info. The block has one string table, U.S. English in
// Windows Latin-1, the one the program itself reads.

#include "platform/Error.h"
#include "platform/VersionResource.h"

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr VersionResource::Translation kTranslation{0x0409, 0x04E4};

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "zelmar_versiongen: %s\n", qPrintable(message));
    std::exit(1);
}

// "2.1.5.35" -> {2, 1, 5, 35}; missing parts are 0.
std::array<quint16, 4> numericVersion(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() > 4)
        fail(QStringLiteral("version \"%1\" has more than four parts").arg(text));
    std::array<quint16, 4> version{};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        version[size_t(i)] = parts[i].toUShort(&ok);
        if (!ok)
            fail(QStringLiteral("version \"%1\" is not numeric").arg(text));
    }
    return version;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        fail(QStringLiteral("usage: zelmar_versiongen <strings-file> <output>"));

    QFile input(QString::fromLocal8Bit(argv[1]));
    if (!input.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1: %2").arg(input.fileName(), input.errorString()));

    VersionResource::StringTable table{VersionResource::tableKey(kTranslation), {}};
    const QStringList lines = QString::fromUtf8(input.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            fail(QStringLiteral("not a Name=Value line: \"%1\"").arg(line));
        table.strings.append({line.left(eq), line.mid(eq + 1)});
    }

    VersionResource::VersionInfo info;
    for (const auto &[name, value] : table.strings) {
        if (name == QLatin1String("FileVersion"))
            info.fileVersion = numericVersion(value);
        else if (name == QLatin1String("ProductVersion"))
            info.productVersion = numericVersion(value);
    }
    info.stringTables = {table};
    info.translations = {kTranslation};

    QByteArray block;
    try {
        block = VersionResource::write(info);
    } catch (const ZelmarError &e) {
        fail(e.message());
    }

    QSaveFile output(QString::fromLocal8Bit(argv[2]));
    if (!output.open(QIODevice::WriteOnly) || output.write(block) != block.size() || !output.commit())
        fail(QStringLiteral("cannot write %1: %2").arg(output.fileName(), output.errorString()));
    return 0;
}
