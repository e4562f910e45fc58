/*
 * Builds inputs for the version-reading tests: a fixed string table with the record it should read
 * as, a helper that drops one string, and helpers that wrap tables into a version block.
 * ExecutableFixtures writes each block into a new numbered file in one temporary folder. On
 * Windows that file is a copy of the running test program with its resources replaced; elsewhere
 * it is an ELF object made by objcopy from the raw block.
 */
#include "VersionFixtures.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

Strings allStrings()
{
    return {
        {QStringLiteral("CompanyName"), QStringLiteral("Zelmar International")},
        {QStringLiteral("FileDescription"), QStringLiteral("Member lookup")},
        {QStringLiteral("FileVersion"), QStringLiteral("2.1.5.35")},
        {QStringLiteral("InternalName"), QStringLiteral("quib")},
        {QStringLiteral("LegalCopyright"), QStringLiteral("(C) Zelmar")},
        {QStringLiteral("LegalTrademarks"), QStringLiteral("Zelmar(TM)")},
        {QStringLiteral("OriginalFilename"), QStringLiteral("quib.exe")},
        {QStringLiteral("ProductName"), QStringLiteral("Zelmar Member Lookup")},
        {QStringLiteral("ProductVersion"), QStringLiteral("2.1")},
        {QStringLiteral("Comments"), QStringLiteral("Club roster")},
        {QStringLiteral("PrivateBuild"), QStringLiteral("private 7")},
        {QStringLiteral("SpecialBuild"), QStringLiteral("special 9")},
    };
}

// The twelve values of allStrings, in the order they appear there.
TEXEVersionData allStringsData()
{
    return {QStringLiteral("Zelmar International"), QStringLiteral("Member lookup"), QStringLiteral("2.1.5.35"),
            QStringLiteral("quib"), QStringLiteral("(C) Zelmar"), QStringLiteral("Zelmar(TM)"),
            QStringLiteral("quib.exe"), QStringLiteral("Zelmar Member Lookup"), QStringLiteral("2.1"),
            QStringLiteral("Club roster"), QStringLiteral("private 7"), QStringLiteral("special 9")};
}

// Every pair with that name is removed; a name not in the list leaves it as it was.
Strings without(Strings strings, const QString &name)
{
    strings.removeIf([&](const auto &s) { return s.first == name; });
    return strings;
}

QByteArray versionBlock(const QList<VersionResource::StringTable> &tables,
                        const QList<VersionResource::Translation> &translations)
{
    VersionResource::VersionInfo info;
    info.fileVersion = {2, 1, 5, 35};
    info.productVersion = {2, 1, 0, 0};
    info.stringTables = tables;
    info.translations = translations;
    return VersionResource::write(info);
}

QByteArray usEnglishBlock(const Strings &strings)
{
    // The table key and the single translation pair name the same language and code page, 0409 and
    // 04E4.
    return versionBlock({{QStringLiteral("040904E4"), strings}}, {{0x0409, 0x04E4}});
}

QString ExecutableFixtures::make(const QByteArray &block)
{
    // Without the temporary folder no fixture can be written, so the whole run stops.
    if (!m_dir.isValid())
        qFatal("no temporary folder for the fixtures");
    // The counter is raised first, so one object names its files fixture1, fixture2 and so on,
    // never twice.
    const QString stem = m_dir.filePath(QStringLiteral("fixture%1").arg(++m_count));
#ifdef Q_OS_WIN
    // A copy of this very program, its resources replaced by the block alone.
    const QString exe = stem + QStringLiteral(".exe");
    if (!QFile::copy(QCoreApplication::applicationFilePath(), exe))
        qFatal("cannot copy the test program to %s", qPrintable(exe));
    const std::wstring name = exe.toStdWString();
    HANDLE update = BeginUpdateResourceW(name.c_str(), TRUE);
    if (!update)
        qFatal("BeginUpdateResource failed: %lu", GetLastError());
    QByteArray data = block;
    // An empty block adds nothing, so the copy ends with no resources at all.
    if (!block.isEmpty()
        && !UpdateResourceW(update, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                            data.data(), DWORD(data.size())))
        qFatal("UpdateResource failed: %lu", GetLastError());
    // FALSE keeps the changes; the copy's resources are rewritten here.
    if (!EndUpdateResourceW(update, FALSE))
        qFatal("EndUpdateResource failed: %lu", GetLastError());
    return exe;
#else
    // objcopy wants some input: a fixture without a block keeps it in .data.
    writeFile(stem + QStringLiteral(".bin"), block.isEmpty() ? QByteArray("no version here") : block);
    QStringList args{QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"),
                     QStringLiteral("elf64-little")};
    // Only with a block is the data section renamed to .zelmar_version; without one the output has
    // no such section.
    if (!block.isEmpty())
        args << QStringLiteral("--rename-section") << QStringLiteral(".data=.zelmar_version");
    args << stem + QStringLiteral(".bin") << stem + QStringLiteral(".elf");
    QProcess objcopy;
    objcopy.start(QStringLiteral(ZELMAR_OBJCOPY), args);
    // Not finishing within waitForFinished's default wait, a crash or a nonzero exit all stop the
    // run, printing objcopy's error output.
    if (!objcopy.waitForFinished() || objcopy.exitStatus() != QProcess::NormalExit || objcopy.exitCode() != 0)
        qFatal("objcopy failed: %s", objcopy.readAllStandardError().constData());
    return stem + QStringLiteral(".elf");
#endif
}

QString ExecutableFixtures::missing() const
{
    // Nothing is ever written at this path.
    return m_dir.filePath(QStringLiteral("missing.exe"));
}
