#include "app/window/TrayIconFrames.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace velmora {

namespace {

// Tray hosts ask for sizes from 16 to 64 pixels: each size is drawn rather than scaled, so the
// small ones stay sharp.
const int Sizes[] = {16, 22, 24, 32, 48, 64};

const QColor DiscColour(0x1f, 0x5f, 0xa8);
const QColor ArcColour(0xf2, 0x8c, 0x1c);
const QColor ErrorDiscColour(0xc6, 0x28, 0x28);
const QColor WarningDiscColour(0xe6, 0x7e, 0x00);

// One frame: the disc, the "V", and when `arcStep` is not negative the arc at that step.
QPixmap drawFrame(int size, int arcStep, const QColor &disc = DiscColour) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    const qreal edge = size / 16.0;
    const QRectF area(edge, edge, size - 2 * edge, size - 2 * edge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(area);

    QPainterPath v;
    v.moveTo(size * 0.28, size * 0.30);
    v.lineTo(size * 0.50, size * 0.72);
    v.lineTo(size * 0.72, size * 0.30);
    QPen stroke(Qt::white, qMax(1.5, size / 9.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(stroke);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(v);

    if (arcStep >= 0) {
        QPen arc(ArcColour, qMax(2.0, size / 7.0), Qt::SolidLine, Qt::RoundCap);
        painter.setPen(arc);
        const qreal inset = arc.widthF() / 2 + edge / 2;
        const QRectF ring = area.adjusted(inset, inset, -inset, -inset);
        // Qt counts angles in sixteenths of a degree, anticlockwise: the arc turns clockwise.
        const int start = 90 * 16 - arcStep * (360 * 16 / TrayIconFrames::FrameCount);
        painter.drawArc(ring, start, -100 * 16);
    }
    return pixmap;
}

QIcon drawIcon(int arcStep, const QColor &disc = DiscColour) {
    QIcon icon;
    for (const int size : Sizes)
        icon.addPixmap(drawFrame(size, arcStep, disc));
    return icon;
}

} // namespace

QIcon TrayIconFrames::restingIcon() {
    return drawIcon(-1);
}

QIcon TrayIconFrames::errorIcon() {
    return drawIcon(-1, ErrorDiscColour);
}

QIcon TrayIconFrames::warningIcon() {
    return drawIcon(-1, WarningDiscColour);
}

QList<QIcon> TrayIconFrames::animationFrames() {
    QList<QIcon> frames;
    for (int step = 0; step < FrameCount; ++step)
        frames.append(drawIcon(step));
    return frames;
}

} // namespace velmora
