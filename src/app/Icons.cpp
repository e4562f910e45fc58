/*
 * Draws the program icon and the menu images with QPainter, so no image files are needed.
 * drawProgramIcon works on a 32-unit design grid scaled to whatever size it is given. ProgramIcon
 * uses it to fill a QIcon with five pixmaps from 16 to 128 pixels, and ProgramIconImage uses it to
 * render one QImage at any size. MenuImage paints one of six fixed 16-pixel drawings, chosen by
 * index, onto a transparent pixmap; any other index leaves the pixmap empty. Every canvas is
 * cleared to transparent before painting, so the corners around the rounded shapes stay
 * see-through.
 */
#include "app/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// A QPixmap of a given size starts with undefined contents, so it is filled transparent first; any
// pixel a drawing does not cover stays clear.
QPixmap canvas(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void drawProgramIcon(QPainter &p, int s)
{
    // One unit of the 32-unit grid. At size 16 u is 0.5 and at 128 it is 4, so every coordinate
    // below scales with the requested size.
    const qreal u = s / 32.0;
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient badge(0, 0, 0, s);
    badge.setColorAt(0, QColor(0x2f, 0x6f, 0xc4));
    badge.setColorAt(1, QColor(0x12, 0x35, 0x6e));
    p.setPen(QPen(QColor(0x0b, 0x22, 0x47), u));
    p.setBrush(badge);
    // The badge is inset by one unit and stroked with a one-unit pen, so the half of the border
    // outside the rectangle still lands on the canvas (at size 32: from 0.5 to 31.5).
    p.drawRoundedRect(QRectF(u, u, 30 * u, 30 * u), 6 * u, 6 * u);
    // mast
    p.setPen(QPen(Qt::white, 2 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath mast;
    // An A shape: two legs meet at the top (16, 11). The crossbar ends, 12.3 and 19.7, lie on the
    // legs at y 21, which is 6 units up a leg that moves 6 across per 16 up (10 + 6 × 6/16 ≈
    // 12.3).
    mast.moveTo(10 * u, 27 * u);
    mast.lineTo(16 * u, 11 * u);
    mast.lineTo(22 * u, 27 * u);
    mast.moveTo(12.3 * u, 21 * u);
    mast.lineTo(19.7 * u, 21 * u);
    p.setBrush(Qt::NoBrush);
    p.drawPath(mast);
    p.setBrush(QColor(0xff, 0xc8, 0x3d));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(16 * u, 9 * u), 2.2 * u, 2.2 * u);
    // waves
    p.setPen(QPen(QColor(0xff, 0xc8, 0x3d), 1.6 * u, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The radii are 7u and 10.5u, and both arcs are centred on the ball at the mast's top. Angles
    // are in sixteenths of a degree: one arc spans −40° to 40° on the right, and the other spans
    // 140° to 220° on the left.
    for (int i = 1; i <= 2; ++i) {
        const qreal r = (3.5 + 3.5 * i) * u;
        const QRectF arc(16 * u - r, 9 * u - r, 2 * r, 2 * r);
        p.drawArc(arc, -40 * 16, 80 * 16);
        p.drawArc(arc, 140 * 16, 80 * 16);
    }
}

void drawMenuImage(QPainter &p, int index)
{
    // Coordinates here are pixels of the 16-pixel canvas; the .5 offsets put one-pixel strokes on
    // pixel centres.
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x33, 0x33, 0x33);
    switch (index) {
    case 0: { // exit: a door with an arrow leaving it
        p.setPen(QPen(ink, 1.2));
        p.setBrush(QColor(0xc8, 0x8a, 0x4b));
        p.drawRect(QRectF(2.5, 1.5, 7, 13));
        p.setPen(QPen(QColor(0xc0, 0x20, 0x20), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(7, 8), QPointF(14.5, 8));
        p.drawLine(QPointF(12, 5.5), QPointF(14.5, 8));
        p.drawLine(QPointF(12, 10.5), QPointF(14.5, 8));
        break;
    }
    case 1: { // update: a downward arrow into a tray
        p.setPen(QPen(ink, 1.2));
        p.setBrush(QColor(0xdd, 0xdd, 0xdd));
        p.drawRect(QRectF(1.5, 11.5, 13, 3));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1f, 0x8a, 0x3b));
        QPolygonF arrow({QPointF(6, 1), QPointF(10, 1), QPointF(10, 6), QPointF(13, 6),
                         QPointF(8, 11), QPointF(3, 6), QPointF(6, 6)});
        p.drawPolygon(arrow);
        break;
    }
    case 2: { // colour: four swatches
        const QColor colours[] = {QColor(0xe0, 0x3c, 0x31), QColor(0xf4, 0xb4, 0x00),
                                  QColor(0x1f, 0x8a, 0x3b), QColor(0x2f, 0x6f, 0xc4)};
        p.setPen(QPen(ink, 0.8));
        for (int i = 0; i < 4; ++i) {
            p.setBrush(colours[i]);
            p.drawRoundedRect(QRectF(1.5 + (i % 2) * 7, 1.5 + (i / 2) * 7, 6, 6), 1.5, 1.5);
        }
        break;
    }
    case 3: { // about: an "i" in a blue circle
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2f, 0x6f, 0xc4));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 4.6), 1.3, 1.3);
        p.drawRoundedRect(QRectF(6.9, 6.6, 2.2, 6.2), 0.8, 0.8);
        break;
    }
    case 4: { // readme: a page with lines
        p.setPen(QPen(ink, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3.5, 1.5, 9, 13));
        p.setPen(QPen(QColor(0x2f, 0x6f, 0xc4), 1));
        for (int y = 5; y <= 11; y += 2)
            p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
        break;
    }
    case 5: { // export: a page with an arrow pointing out
        p.setPen(QPen(ink, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 1.5, 9, 13));
        p.setPen(QPen(QColor(0x1f, 0x8a, 0x3b), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(6, 8), QPointF(14.5, 8));
        p.drawLine(QPointF(12, 5.5), QPointF(14.5, 8));
        p.drawLine(QPointF(12, 10.5), QPointF(14.5, 8));
        break;
    }
    default:
        break;
    }
}

} // namespace

QIcon ProgramIcon()
{
    QIcon icon;
    // QIcon chooses among these sizes when a size is asked for. Each painter is ended before
    // addPixmap, so the drawing is complete before the pixmap is handed on.
    for (int size : {16, 32, 48, 64, 128}) {
        QPixmap pixmap = canvas(size);
        QPainter p(&pixmap);
        drawProgramIcon(p, size);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QImage ProgramIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    drawProgramIcon(p, size);
    return image;
}

QIcon MenuImage(int index)
{
    // The painter ends before the pixmap becomes the icon; an index outside 0–5 gives a fully
    // transparent image.
    QPixmap pixmap = canvas(16);
    QPainter p(&pixmap);
    drawMenuImage(p, index);
    p.end();
    return QIcon(pixmap);
}
