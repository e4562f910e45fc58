// zelmar_docgen: build-time helper for the documents that ship with the program.
//   zelmar_docgen guide GUIDE.md OUT.pdf VERSION   the user guide as PDF
//   zelmar_docgen icons DIR                         hicolor PNGs of the program icon
#include "app/Icons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "zelmar_docgen: %s\n", qPrintable(message));
    return 1;
}

// Page 1 opens with the icon, the program's name and its version; the guide
// follows.
int writeGuide(const QString &source, const QString &target, const QString &version)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(source, in.errorString()));
    const QString markdown = QString::fromUtf8(in.readAll());

    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("Liberation Sans"), 10));
    doc.setDocumentMargin(0);
    const QUrl iconUrl(QStringLiteral("zelmar:icon"));
    doc.addResource(QTextDocument::ImageResource, iconUrl, ProgramIconImage(256));

    QTextCursor cursor(&doc);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    centred.setBottomMargin(12);
    cursor.setBlockFormat(centred);
    QTextImageFormat icon;
    icon.setName(iconUrl.toString());
    icon.setWidth(96);
    icon.setHeight(96);
    cursor.insertImage(icon);

    QTextCharFormat title;
    title.setFontPointSize(20);
    title.setFontWeight(QFont::Bold);
    cursor.insertBlock(centred);
    cursor.insertText(QStringLiteral("Zelmar Member Lookup"), title);
    QTextCharFormat line;
    line.setFontPointSize(12);
    cursor.insertBlock(centred);
    cursor.insertText(QStringLiteral("Version %1").arg(version), line);
    cursor.insertBlock(QTextBlockFormat());
    cursor.setCharFormat(QTextCharFormat());
    cursor.insertMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);

    QDir().mkpath(QFileInfo(target).absolutePath());
    QPdfWriter writer(target);
    writer.setTitle(QStringLiteral("Zelmar Member Lookup: User Guide"));
    writer.setCreator(QStringLiteral("Zelmar Member Lookup %1").arg(version));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                     QPageLayout::Millimeter));
    doc.print(&writer);
    if (!QFileInfo(target).isFile() || QFileInfo(target).size() == 0)
        return fail(QStringLiteral("cannot write %1").arg(target));
    return 0;
}

int writeIcons(const QString &folder)
{
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        const QString file = dir + QStringLiteral("/zelmar-lookup.png");
        if (!QDir().mkpath(dir) || !ProgramIconImage(size).save(file, "PNG"))
            return fail(QStringLiteral("cannot write %1").arg(file));
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
#ifndef Q_OS_WIN
    // A build needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 4 && args.at(0) == QLatin1String("guide"))
        return writeGuide(args.at(1), args.at(2), args.at(3));
    if (args.size() == 2 && args.at(0) == QLatin1String("icons"))
        return writeIcons(args.at(1));
    return fail(QStringLiteral("usage: zelmar_docgen guide GUIDE.md OUT.pdf VERSION | icons DIR"));
}
