// The installed program: cmake --install into a scratch prefix, and the
// Debian package that ./dev package builds, unpacked with dpkg -x.
#include "CliRunner.h"

#include "shared/Guide.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kAppId = QStringLiteral("org.zelmar_international.MemberLookup");
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Result of one finished tool. exitCode stays -1 when the process did not exit normally, for
// example when it crashed, so it never equals the 0 or 2 the tests expect.
struct Run
{
    int exitCode = -1;
    QString out;
};

// Runs a tool to its end; standard error joins standard output.
Run run(const QString &program, const QStringList &args, const QString &folder = {})
{
    // Standard error is merged into the single stream that readAll returns, so a failure message
    // shows the tool's own complaint next to its other output.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, args);
    // The wait is 600000 ms, which is ten minutes. Qt's waitForFinished also returns false when
    // the program never started, so a tool missing from PATH ends here too. qFatal stops the whole
    // test binary rather than failing one test.
    if (!process.waitForFinished(600000))
        qFatal("%s did not finish", qPrintable(program));
    Run result;
    // The exit code is only meaningful after a normal exit, so a crash is folded into -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAll());
    return result;
}

// Every file an installation holds, relative to its prefix.
QSet<QString> expectedFiles()
{
    // Both installTree and debianPackage compare this set exactly against what they find. A new
    // install rule needs a line here, and any extra or missing file fails both tests. The set
    // holds the 10 fixed paths plus one icon per entry of kIconSizes, 18 in all.
    QSet<QString> files{
        QStringLiteral("bin/zelmar-lookup"),
        QStringLiteral("bin/zelmar"),
        QStringLiteral("libexec/zelmar/zelmar-update"),
        QStringLiteral("share/applications/%1.desktop").arg(kAppId),
        QStringLiteral("share/metainfo/%1.metainfo.xml").arg(kAppId),
        QStringLiteral("share/doc/zelmar/quib.pdf"),
        QStringLiteral("share/doc/zelmar/changelog.gz"),
        QStringLiteral("share/doc/zelmar/copyright"),
        QStringLiteral("share/man/man1/zelmar.1.gz"),
        QStringLiteral("share/man/man1/zelmar-lookup.1.gz"),
    };
    // %1 appears twice and arg fills both, so size 16 gives
    // share/icons/hicolor/16x16/apps/zelmar-lookup.png.
    for (int size : kIconSizes)
        files << QStringLiteral("share/icons/hicolor/%1x%1/apps/zelmar-lookup.png").arg(size);
    return files;
}

// The installed zelmar finds its helper for the update from the server: the
// answer is the helper's own, not a helper that cannot be run. (An update
// from a local file runs in zelmar itself.)
void verifyUpdateRunsTheHelper(const QString &tool)
{
    // A fresh data folder keeps the tool from reading state left by another run.
    QTemporaryDir data;
    // The unknown option has to reach the helper's own argument check, giving exit code 2 and the
    // helper's usage line. "cannot run" in standard error would mean zelmar did not manage to
    // start the helper at all.
    const CliRun update = runCli(tool, {"--data-dir", data.path(), "update", "--no-such-option"});
    QVERIFY2(!update.err.contains(QStringLiteral("cannot run")), qPrintable(update.err));
    QCOMPARE(update.exitCode, 2);
    QCOMPARE(update.err,
             QStringLiteral("zelmar: update takes no arguments other than --from FILE or --if-newer\n"));
    // "--from" without a file is a local update, which zelmar handles itself, so this usage line
    // comes from zelmar rather than the helper.
    const CliRun local = runCli(tool, {"--data-dir", data.path(), "update", "--from"});
    QCOMPARE(local.exitCode, 2);
    QCOMPARE(local.err, QStringLiteral("zelmar: usage: zelmar update --from FILE\n"));
}

// A folder holding a library under the name of one the tool needs, which
// leaves a mark when it is loaded: running the tool from there must not load it.
void verifyNoLibraryFromWorkingFolder(const QString &tool)
{
    // The folder and the planted library inside it are removed when the QTemporaryDir goes out of
    // scope.
    QTemporaryDir folder;
    const QDir dir(folder.path());
    QFile source(dir.filePath(QStringLiteral("planted.c")));
    QVERIFY(source.open(QIODevice::WriteOnly));
    // The constructor attribute makes the function run as soon as the dynamic loader maps the
    // library, before the tool's main. Loading alone therefore creates the marker file in the
    // working folder.
    source.write("#include <fcntl.h>\n#include <unistd.h>\n"
                 "__attribute__((constructor)) static void planted(void)\n"
                 "{ close(open(\"planted-library-ran\", O_CREAT | O_WRONLY, 0644)); }\n");
    source.close();
    // The library is built inside the temporary folder under the sqlite library's soname, so it
    // sits exactly where a working-folder lookup would find it.
    const Run built = run(QStringLiteral(ZELMAR_CC), {"-shared", "-fPIC", "-o", "libsqlite3.so.0", "planted.c"},
                          folder.path());
    QVERIFY2(built.exitCode == 0, qPrintable(built.out));

    // The tool runs with that folder as its working directory, so the marker appears only if the
    // loader picked the library from there.
    const Run version = run(tool, {"--version"}, folder.path());
    // The marker is checked before the output, so a load that also disturbs the version text is
    // reported as the load, naming the tool.
    QVERIFY2(!dir.exists(QStringLiteral("planted-library-ran")), qPrintable(tool));
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QStringLiteral("Zelmar Member Lookup " ZELMAR_VERSION "\n"));
}

// Lists regular and hidden files, but not folders, as paths relative to root, which is the form
// expectedFiles uses.
QSet<QString> filesUnder(const QString &root)
{
    QSet<QString> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    return files;
}

// QSet has no order. Sorting both sides makes a failing QCOMPARE print two lists that line up
// entry by entry.
QStringList sorted(const QSet<QString> &set)
{
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return list;
}

} // namespace

// buildTreeTakesNoLibraryFromWorkingFolder applies the planted-library check to the build-tree
// tool. installTree applies it to the installed one.
class TestInstall : public QObject
{
    Q_OBJECT
private slots:
    void installTree();
    void debianPackage();
    void buildTreeTakesNoLibraryFromWorkingFolder() { verifyNoLibraryFromWorkingFolder(QStringLiteral(ZELMAR_CLI)); }
};

void TestInstall::installTree()
{
    QTemporaryDir prefix;
    // Installs the already built tree at ZELMAR_BUILD_DIR into the temporary prefix. Nothing is
    // built here.
    const Run install = run(QStringLiteral(ZELMAR_CMAKE),
                            {"--install", ZELMAR_BUILD_DIR, "--prefix", prefix.path()});
    QVERIFY2(install.exitCode == 0, qPrintable(install.out));
    QCOMPARE(sorted(filesUnder(prefix.path())), sorted(expectedFiles()));
    const QDir root(prefix.path());

    // The desktop entry and the metainfo pass their validators, without warnings.
    const QString desktop = root.filePath(QStringLiteral("share/applications/%1.desktop").arg(kAppId));
    // desktop-file-validate can exit 0 while still printing warnings, so its output is scanned as
    // well.
    const Run validated = run(QStringLiteral("desktop-file-validate"), {desktop});
    QVERIFY2(validated.exitCode == 0, qPrintable(validated.out));
    QVERIFY2(!validated.out.contains(QRegularExpression(QStringLiteral(": (error|warning): "))), qPrintable(validated.out));
    QFile entry(desktop);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    // The key is matched together with the newlines around it, so the whole line must be equal. A
    // key that is part of a longer line does not count, nor does one on the file's first line.
    QVERIFY(text.contains(QStringLiteral("\nCategories=HamRadio;Utility;\n")));
    QVERIFY(text.contains(QStringLiteral("\nExec=zelmar-lookup\n")));
    QVERIFY(text.contains(QStringLiteral("\nIcon=zelmar-lookup\n")));
    // Both tell of the additions, not only of the lookup.
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("\nComment=[^\n]*suggestions[^\n]*log check\n"))));
    QFile meta(root.filePath(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(kAppId)));
    QVERIFY(meta.open(QIODevice::ReadOnly));
    const QString description = QString::fromUtf8(meta.readAll());
    // Each phrase is searched as plain text. The failure message is the missing phrase itself.
    for (const char *addition : {"Suggests the members' callsigns", "Cabrillo log", "CSV", "dark", "screen reader"})
        QVERIFY2(description.contains(QLatin1String(addition)), addition);
    // --no-net stops appstreamcli from checking URLs over the network, so the result does not
    // depend on a connection.
    const Run metainfo = run(QStringLiteral("appstreamcli"),
                             {"validate", "--no-net",
                              root.filePath(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(kAppId))});
    QVERIFY2(metainfo.exitCode == 0, qPrintable(metainfo.out));
    // MultilineOption lets ^ match at every line start, so any line that begins with "E: " or "W:
    // " fails the test.
    QVERIFY2(!metainfo.out.contains(QRegularExpression(QStringLiteral("^[EW]: "), QRegularExpression::MultilineOption)),
             qPrintable(metainfo.out));

    // Each icon is the size its folder says.
    for (int size : kIconSizes) {
        // An image that fails to load is null with size 0x0, so a missing or unreadable PNG fails
        // this comparison.
        const QImage icon(root.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/zelmar-lookup.png").arg(size)));
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(icon.hasAlphaChannel());
    }

    // The installed tool runs, and the installed window program finds the
    // installed guide when its working folder has none.
    const CliRun version = runCli(root.filePath(QStringLiteral("bin/zelmar")), {"--version"});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QStringLiteral("Zelmar Member Lookup " ZELMAR_VERSION "\n"));
    verifyUpdateRunsTheHelper(root.filePath(QStringLiteral("bin/zelmar")));
    verifyNoLibraryFromWorkingFolder(root.filePath(QStringLiteral("bin/zelmar")));
    // The working folder is empty, so the guide can only be found through the installed bin
    // folder, as the prefix's share/doc/zelmar/quib.pdf.
    QTemporaryDir work;
    QCOMPARE(GuideFile(work.path(), root.filePath(QStringLiteral("bin"))),
             root.filePath(QStringLiteral("share/doc/zelmar/quib.pdf")));
}

void TestInstall::debianPackage()
{
    QTemporaryDir scratch;
    const QDir dir(scratch.path());
    // -B puts the package into the scratch folder. Exactly one .deb must come out, so a leftover
    // or a second package fails the count.
    const Run cpack = run(QStringLiteral(ZELMAR_CPACK),
                          {"-G", "DEB", "--config", ZELMAR_BUILD_DIR "/CPackConfig.cmake", "-B", scratch.path()});
    QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.out));
    const QStringList debs = dir.entryList({QStringLiteral("*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    const QString deb = dir.filePath(debs.first());

    // dpkg-deb -f prints each named control field as a "Name: value" line.
    const Run fields = run(QStringLiteral("dpkg-deb"), {"-f", deb, "Package", "Version", "Section", "Depends"});
    QVERIFY2(fields.exitCode == 0, qPrintable(fields.out));
    QVERIFY2(fields.out.contains(QStringLiteral("Package: zelmar\n")), qPrintable(fields.out));
    QVERIFY2(fields.out.contains(QStringLiteral("Version: " ZELMAR_VERSION "\n")), qPrintable(fields.out));
    QVERIFY2(fields.out.contains(QStringLiteral("Section: hamradio\n")), qPrintable(fields.out));
    // Worked out from the linked libraries, with versions.
    for (const char *library : {"libc6 \\(>= ", "libqt6core6\\w* \\(>= ", "libqt6widgets6\\w* \\(>= ",
                                "libqt6network6\\w* \\(>= ", "libsqlite3-0 \\(>= ", "libzip\\d\\w* \\(>= "})
        QVERIFY2(fields.out.contains(QRegularExpression(QStringLiteral("Depends: .*") + QLatin1String(library))),
                 qPrintable(fields.out));

    // The package's file list: the installation under /usr, nothing else.
    const Run contents = run(QStringLiteral("dpkg-deb"), {"-c", deb});
    QVERIFY2(contents.exitCode == 0, qPrintable(contents.out));
    QSet<QString> listed;
    // dpkg-deb -c prints a tar-style listing. Only lines starting with '-' are regular files, so
    // folders and links are dropped.
    for (const QString &line : contents.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Everything after " ./usr/" is the path relative to /usr, the form expectedFiles uses. A
        // file outside ./usr/ yields an empty string, which is not expected, so it fails the
        // comparison.
        if (line.startsWith(QLatin1Char('-')))
            listed << line.section(QStringLiteral(" ./usr/"), 1);
    }
    QCOMPARE(sorted(listed), sorted(expectedFiles()));

    // Debian's own checks find nothing to say: no error, no warning.
    const Run lintian = run(QStringLiteral("lintian"), {"--no-tag-display-limit", "--fail-on", "error,warning", deb});
    QVERIFY2(lintian.exitCode == 0, qPrintable(lintian.out));
    QVERIFY2(!lintian.out.contains(QRegularExpression(QStringLiteral("^[EW]: "), QRegularExpression::MultilineOption)),
             qPrintable(lintian.out));

    const QString root = dir.filePath(QStringLiteral("root"));
    // dpkg -x unpacks the package's files into root without installing it, so the tools are run
    // from root/usr.
    const Run unpack = run(QStringLiteral("dpkg"), {"-x", deb, root});
    QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.out));
    const QString tool = root + QStringLiteral("/usr/bin/zelmar");
    // The window program is only checked to be executable and is not started.
    QVERIFY(QFileInfo(root + QStringLiteral("/usr/bin/zelmar-lookup")).isExecutable());
    const CliRun version = runCli(tool, {"--version"});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QStringLiteral("Zelmar Member Lookup " ZELMAR_VERSION "\n"));
    verifyUpdateRunsTheHelper(tool);
    // The packaged (stripped) tool says what the built one says.
    const CliRun help = runCli(tool, {"--help"});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.contains(QStringLiteral("\ncommands:\n")));
    // The help text must equal the build-tree tool's word for word, so the packaged binary behaves
    // the same as the one in the build tree.
    QCOMPARE(help.out, runCli(QStringLiteral(ZELMAR_CLI), {"--help"}).out);
}

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
