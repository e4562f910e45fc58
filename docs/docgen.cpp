// zelmar_docgen: build-time helper for the documents that ship with the program.
//   zelmar_docgen guide GUIDE.md OUT.pdf VERSION [PICTURES...]
//                                                   the user guide as PDF; its
//                                                   pictures are looked up in
//                                                   PICTURES, then beside GUIDE.md
//   zelmar_docgen icons DIR                         hicolor PNGs of the program icon
//   zelmar_docgen ico FILE                          the icon as a Windows icon file
#include "app/Icons.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cstdio>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "zelmar_docgen: %s\n", qPrintable(message));
    return 1;
}

// The page a document position falls on.
int pageOf(qreal y, qreal pageHeight)
{
    return int(y / pageHeight);
}

void breakBefore(QTextBlock block)
{
    QTextCursor cursor(block);
    QTextBlockFormat format = block.blockFormat();
    format.setPageBreakPolicy(format.pageBreakPolicy() | QTextFormat::PageBreak_AlwaysBefore);
    cursor.setBlockFormat(format);
}

bool breaksBefore(const QTextBlock &block)
{
    return block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore;
}

void collectTables(QTextFrame *frame, QList<QTextTable *> &tables)
{
    for (QTextFrame *child : frame->childFrames()) {
        if (auto *table = qobject_cast<QTextTable *>(child))
            tables << table;
        collectTables(child, tables);
    }
}

// One place where the paged layout breaks what belongs together, moved to
// the next page: a table row split across two pages (all its cells start the
// next page, so the layout moves the row whole), or a heading whose next block
// starts on the next page. False when there is none.
bool keepOneTogether(QTextDocument &doc)
{
    QAbstractTextDocumentLayout *layout = doc.documentLayout();
    const qreal pageHeight = doc.pageSize().height();
    doc.idealWidth(); // finishes the layout, which is otherwise made lazily
    QList<QTextTable *> tables;
    collectTables(doc.rootFrame(), tables);
    for (QTextTable *table : std::as_const(tables)) {
        for (int row = 0; row < table->rows(); ++row) {
            qreal top = -1, bottom = -1;
            bool moved = false;
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCell cell = table->cellAt(row, column);
                if (!cell.isValid() || cell.row() != row)
                    continue;
                const QTextBlock first = cell.firstCursorPosition().block();
                const QTextBlock last = cell.lastCursorPosition().block();
                moved = moved || breaksBefore(first);
                const qreal cellTop = layout->blockBoundingRect(first).top();
                const qreal cellBottom = layout->blockBoundingRect(last).bottom();
                top = top < 0 ? cellTop : qMin(top, cellTop);
                bottom = qMax(bottom, cellBottom);
            }
            // A row taller than a page cannot be kept whole.
            if (moved || top < 0 || bottom - top >= pageHeight
                || pageOf(top, pageHeight) == pageOf(bottom - 1, pageHeight))
                continue;
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCell cell = table->cellAt(row, column);
                if (cell.isValid() && cell.row() == row)
                    breakBefore(cell.firstCursorPosition().block());
            }
            return true;
        }
    }
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0 || breaksBefore(block) || QTextCursor(block).currentTable())
            continue;
        QTextBlock next = block.next();
        while (next.isValid() && next.text().trimmed().isEmpty() && !QTextCursor(next).currentTable())
            next = next.next();
        if (!next.isValid())
            continue;
        const QTextLayout *text = next.layout();
        const qreal nextTop = layout->blockBoundingRect(next).top()
            + (text && text->lineCount() > 0 ? text->lineAt(0).y() : 0.0);
        const qreal headingTop = layout->blockBoundingRect(block).top();
        if (pageOf(headingTop, pageHeight) != pageOf(nextTop + 1, pageHeight)) {
            breakBefore(block);
            return true;
        }
    }
    return false;
}

// Lays the document out in pages of the writer's page body, keeps table rows
// whole and headings with what follows, and prints it with a page number at
// the foot of each page.
bool printPaged(QTextDocument &doc, QPdfWriter &writer)
{
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    doc.documentLayout()->setPaintDevice(&writer);
    const QFont numberFont(QStringLiteral("Liberation Sans"), 9);
    const QFontMetricsF numbers(numberFont, &writer);
    const qreal footer = numbers.height() * 2;
    const QSizeF body(writer.width(), writer.height());
    doc.setPageSize(QSizeF(body.width(), body.height() - footer));
    // Each move changes the layout after it; a few hundred would be a fault.
    for (int moves = 0; moves < 500 && keepOneTogether(doc); ++moves) {
    }
    const qreal pageHeight = doc.pageSize().height();
    doc.idealWidth(); // finishes the layout, which is otherwise made lazily
    for (int page = 0; page < doc.pageCount(); ++page) {
        if (page > 0 && !writer.newPage())
            return false;
        painter.save();
        const QRectF view(0, page * pageHeight, body.width(), pageHeight);
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = view;
        doc.documentLayout()->draw(&painter, context);
        painter.restore();
        painter.setFont(numberFont);
        painter.drawText(QRectF(0, body.height() - numbers.height(), body.width(), numbers.height()),
                         Qt::AlignRight | Qt::AlignBottom, QString::number(page + 1));
    }
    return painter.end();
}

// Loads each picture the guide shows (![what](images/x.png)) from the first
// folder that has it and fits it to the text's width. False, with the
// reason, when one is missing or unreadable: a guide without its picture is
// not built.
bool loadPictures(QTextDocument &doc, const QStringList &folders, qreal textWidth, QString *error)
{
    struct Use
    {
        int position, length;
        QTextImageFormat format;
    };
    QList<Use> uses;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (const QTextFragment fragment = it.fragment(); fragment.charFormat().isImageFormat())
                uses.append({fragment.position(), fragment.length(), fragment.charFormat().toImageFormat()});
    for (Use &use : uses) {
        const QString name = use.format.name();
        if (doc.resource(QTextDocument::ImageResource, QUrl(name)).isValid())
            continue; // drawn here, as the icon
        QImage picture;
        for (const QString &folder : folders) {
            const QString path = QDir(folder).filePath(name);
            if (QFileInfo(path).isFile()) {
                picture = QImage(path);
                if (picture.isNull()) {
                    *error = QStringLiteral("cannot read the picture %1").arg(path);
                    return false;
                }
                break;
            }
        }
        if (picture.isNull()) {
            *error = QStringLiteral("the guide shows %1, which is in none of %2").arg(name, folders.join(QStringLiteral(", ")));
            return false;
        }
        doc.addResource(QTextDocument::ImageResource, QUrl(name), picture);
        const qreal width = std::min<qreal>(textWidth, picture.width());
        use.format.setWidth(width);
        use.format.setHeight(width * picture.height() / picture.width());
        QTextCursor cursor(&doc);
        cursor.setPosition(use.position);
        cursor.setPosition(use.position + use.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(use.format);
    }
    return true;
}

// Page 1 opens with the icon, the program's name and its version; the guide
// follows.
int writeGuide(const QString &source, const QString &target, const QString &version, QStringList pictureFolders)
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

    const QPageLayout page(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                           QPageLayout::Millimeter);
    // Picture sizes are in pixels of 96 to the inch, which the layout scales to the page.
    const qreal textWidth = page.paintRect(QPageLayout::Inch).width() * 96;
    pictureFolders << QFileInfo(source).absolutePath();
    QString error;
    if (!loadPictures(doc, pictureFolders, textWidth, &error))
        return fail(error);

    QDir().mkpath(QFileInfo(target).absolutePath());
    QPdfWriter writer(target);
    writer.setTitle(QStringLiteral("Zelmar Member Lookup: User Guide"));
    writer.setCreator(QStringLiteral("Zelmar Member Lookup %1").arg(version));
    writer.setPageLayout(page);
    if (!printPaged(doc, writer))
        return fail(QStringLiteral("cannot write %1").arg(target));
    if (!QFileInfo(target).isFile() || QFileInfo(target).size() == 0)
        return fail(QStringLiteral("cannot write %1").arg(target));
    return 0;
}

// A Windows icon file holding PNG images (read by Windows Vista and later):
// the icon the Windows executables carry.
QByteArray iconFile(const QList<int> &sizes)
{
    QList<QByteArray> images;
    for (int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ProgramIconImage(size).save(&buffer, "PNG");
        images.append(png);
    }
    QByteArray ico;
    QDataStream out(&ico, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(sizes.size());
    quint32 offset = 6 + 16 * quint32(sizes.size());
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const quint8 side = sizes[i] >= 256 ? 0 : quint8(sizes[i]); // 0 stands for 256
        out << side << side << quint8(0) << quint8(0) << quint16(1) << quint16(32)
            << quint32(images[i].size()) << offset;
        offset += quint32(images[i].size());
    }
    for (const QByteArray &png : images)
        out.writeRawData(png.constData(), int(png.size()));
    return ico;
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

int writeIco(const QString &target)
{
    QFile ico(target);
    if (!ico.open(QIODevice::WriteOnly) || ico.write(iconFile({16, 24, 32, 48, 64, 256})) < 0 || !ico.flush())
        return fail(QStringLiteral("cannot write %1").arg(target));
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
    if (args.size() >= 4 && args.at(0) == QLatin1String("guide"))
        return writeGuide(args.at(1), args.at(2), args.at(3), args.mid(4));
    if (args.size() == 2 && args.at(0) == QLatin1String("icons"))
        return writeIcons(args.at(1));
    if (args.size() == 2 && args.at(0) == QLatin1String("ico"))
        return writeIco(args.at(1));
    return fail(QStringLiteral("usage: zelmar_docgen guide GUIDE.md OUT.pdf VERSION [PICTURES...] | icons DIR | ico FILE"));
}
