#include "ui/PanicIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace ui {
namespace {

// An eighth note filling a 16 x 16 box: head, stem and flag.
void drawEighthNote(QPainter& painter, const QColor& colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.save();
    painter.translate(5.5, 12.0);
    painter.rotate(-25.0);
    painter.drawEllipse(QPointF(0.0, 0.0), 3.0, 2.1);
    painter.restore();
    painter.fillRect(QRectF(7.6, 2.0, 1.4, 10.0), colour);
    QPainterPath flag;
    flag.moveTo(9.0, 2.0);
    flag.cubicTo(10.0, 4.5, 13.5, 5.0, 12.5, 9.0);
    flag.cubicTo(12.5, 6.8, 10.5, 6.0, 9.0, 5.6);
    flag.closeSubpath();
    painter.drawPath(flag);
}

}  // namespace

QPixmap panicImage() {
    QPixmap image(16, 16);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawEighthNote(painter, Qt::black);
    // The red stroke, from the bottom left to the top right.
    painter.setPen(QPen(QColor(255, 0, 0), 2.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(1.5, 14.5), QPointF(14.5, 1.5));
    return image;
}

QPixmap applicationImage(int size) {
    QPixmap image(size, size);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 16.0, size / 16.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 70, 120));
    painter.drawRoundedRect(QRectF(0.5, 0.5, 15.0, 15.0), 3.0, 3.0);
    // The note, a little smaller, in the middle of the square.
    painter.translate(1.6, 1.2);
    painter.scale(0.8, 0.85);
    drawEighthNote(painter, Qt::white);
    return image;
}

}  // namespace ui
