#include "ui/CCpuMeter.h"

#include "engine/Application.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

CCpuMeter::CCpuMeter(LoadSource source, QWidget* parent) : QWidget(parent), source_(std::move(source)) {
    setObjectName(QStringLiteral("control%1").arg(ControlId));
    setFixedWidth(MeterWidth);
    // The meter draws every pixel itself: no background erase before a repaint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    startTimer(PollMilliseconds);
}

CCpuMeter::CCpuMeter(Application& engine, QWidget* parent)
    : CCpuMeter([&engine] { return engine.getCpuLoad(); }, parent) {}

int CCpuMeter::toPercent(float load) {
    const double scaled = static_cast<double>(load) * 100.0;
    if (std::isnan(scaled) || scaled <= 0.0) return 0;
    if (scaled >= 100.0) return 100;
    return static_cast<int>(scaled);  // truncation: 0.999 shows 99
}

QColor CCpuMeter::textColour(int percent) {
    if (percent < 50) return {0, 255, 0};
    if (percent < 80) return {255, 255, 0};
    return {255, 0, 0};
}

void CCpuMeter::poll() {
    const int shown = toPercent(source_ ? source_() : 0.0f);
    if (shown == percent_) return;
    percent_ = shown;
    repaint();
}

QSize CCpuMeter::sizeHint() const { return {MeterWidth, 20}; }

void CCpuMeter::timerEvent(QTimerEvent* /*event*/) { poll(); }

namespace {

// A one-pixel frame: top and left edges in one colour, bottom and right in the other, the
// bottom-right corner belonging to the second. `r` is in exclusive right/bottom coordinates.
void drawFrame(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    const int x = r.left();
    const int y = r.top();
    const int w = r.width();
    const int h = r.height();
    painter.fillRect(x, y, w - 1, 1, topLeft);
    painter.fillRect(x, y, 1, h - 1, topLeft);
    painter.fillRect(x + w - 1, y, 1, h, bottomRight);
    painter.fillRect(x, y + h - 1, w, 1, bottomRight);
}

}  // namespace

void CCpuMeter::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    QRect well = rect();
    painter.fillRect(well, Qt::black);
    drawFrame(painter, well, QColor(132, 130, 132), QColor(255, 255, 255));
    well.adjust(1, 1, -1, -1);
    drawFrame(painter, well, QColor(0, 0, 0), QColor(214, 211, 206));

    // 32 pixels wide from two pixels inside the well, whatever the meter's own width.
    const QRect textArea(well.left() + 2, well.top() + 2, 32, std::max(0, well.height() - 4));
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(textColour(percent_));
    painter.drawText(textArea, Qt::AlignHCenter | Qt::AlignTop, QString::asprintf("%d%%", percent_));
}
