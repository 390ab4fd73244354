#include "PanicIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace ui {

QPixmap panicImage() {
    QPixmap image(16, 16);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // Note head, stem and flag.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.save();
    painter.translate(5.5, 12.0);
    painter.rotate(-25.0);
    painter.drawEllipse(QPointF(0.0, 0.0), 3.0, 2.1);
    painter.restore();
    painter.fillRect(QRectF(7.6, 2.0, 1.4, 10.0), Qt::black);
    QPainterPath flag;
    flag.moveTo(9.0, 2.0);
    flag.cubicTo(10.0, 4.5, 13.5, 5.0, 12.5, 9.0);
    flag.cubicTo(12.5, 6.8, 10.5, 6.0, 9.0, 5.6);
    flag.closeSubpath();
    painter.drawPath(flag);

    // The red stroke, from the bottom left to the top right.
    painter.setPen(QPen(QColor(255, 0, 0), 2.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(1.5, 14.5), QPointF(14.5, 1.5));
    return image;
}

}  // namespace ui

namespace ui {

QPixmap applicationImage(int size) {
    QPixmap image(size, size);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 16.0, size / 16.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 70, 120));
    painter.drawRoundedRect(QRectF(0.5, 0.5, 15.0, 15.0), 3.0, 3.0);
    painter.setBrush(Qt::white);
    painter.save();
    painter.translate(6.0, 11.5);
    painter.rotate(-25.0);
    painter.drawEllipse(QPointF(0.0, 0.0), 2.6, 1.8);
    painter.restore();
    painter.fillRect(QRectF(7.9, 3.0, 1.1, 8.5), Qt::white);
    QPainterPath flag;
    flag.moveTo(9.0, 3.0);
    flag.cubicTo(10.0, 5.0, 12.8, 5.5, 12.0, 8.8);
    flag.cubicTo(12.0, 7.0, 10.4, 6.3, 9.0, 6.0);
    flag.closeSubpath();
    painter.drawPath(flag);
    return image;
}

}  // namespace ui
