// The CPU meter: percentages, colours, the poll and repainting only on change.
#include "ui/CCpuMeter.h"

#include <QEvent>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Tests a widget that fetches a load through a callback and shows it as a coloured percentage. The
// conversion and the colour choice are static functions and are tested with tables. The other
// tests use FedMeter: they set its load, let the meter fetch it by poll() or by its timer, then
// look at the number, the paint count or the pixels. A load of 1.0 stands for 100 percent.
TEST(CpuMeter, LoadIsTruncatedAndClampedToWholePercent) {
    // 0.999 gives 99 because the fraction is cut off, not rounded. NaN and infinity need handling
    // before the conversion, since casting them to int is undefined.
    const std::pair<float, int> cases[] = {
        {0.0f, 0},    {0.999f, 99},       {0.5f, 50},
        {1.0f, 100},  {1.5f, 100},        {-0.2f, 0},
        {0.0049f, 0}, {std::nanf(""), 0}, {std::numeric_limits<float>::infinity(), 100}};
    for (auto [load, percent] : cases) EXPECT_EQ(CCpuMeter::toPercent(load), percent) << load;
}

TEST(CpuMeter, ColoursAreGreenBelowFiftyYellowToSeventyNineRedFromEighty) {
    const QColor green(0, 255, 0), yellow(255, 255, 0), red(255, 0, 0);
    // The pairs sit on both sides of each limit: 49 and 50, 79 and 80.
    const std::pair<int, QColor> cases[] = {{0, green}, {49, green}, {50, yellow}, {79, yellow}, {80, red}, {100, red}};
    for (const auto& [percent, colour] : cases) EXPECT_EQ(CCpuMeter::textColour(percent), colour) << percent;
}

// Counts the paint events the meter gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // False lets the event go on to the meter, so counting does not stop it from painting.
        return false;
    }
};

struct FedMeter {
    float load = 0.0f;
    // The callback holds this, so a FedMeter must stay where it was built. load is declared first
    // and so has its value before the meter can ask for it.
    CCpuMeter meter{[this] { return load; }};
    PaintCounter counter;
    FedMeter() {
        meter.resize(40, 20);
        meter.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&meter));
        // Installed only after the window is exposed, so that the paints from showing it are not
        // counted.
        meter.installEventFilter(&counter);
    }
};

TEST(CpuMeter, RepaintsAtOnceWhenTheShownNumberChangesAndNotOtherwise) {
    FedMeter fed;
    EXPECT_EQ(fed.meter.percent(), 0);  // before the first poll
    fed.load = 0.43f;
    fed.meter.poll();
    EXPECT_EQ(fed.meter.percent(), 43);
    // No event loop runs between poll() and this check, so the repaint must happen inside poll().
    EXPECT_EQ(fed.counter.paints, 1);
    fed.load = 0.435f;  // still 43 %
    fed.meter.poll();
    fed.meter.poll();
    EXPECT_EQ(fed.counter.paints, 1);
    fed.load = 0.9f;
    fed.meter.poll();
    EXPECT_EQ(fed.counter.paints, 2);
}

TEST(CpuMeter, PollsOnItsOwnTimer) {
    FedMeter fed;
    fed.load = 0.3f;
    // Nothing calls poll() here. The macro processes events while it waits, which lets the meter's
    // timer fire.
    QTRY_COMPARE_WITH_TIMEOUT(fed.meter.percent(), 30, 2000);
}

// Pixels of the text's hue: its full colour or a darker blend of it into the black well (the
// glyphs' edges are smoothed).
int countTextPixels(const QImage& image, const QColor& colour) {
    int n = 0;
    // Leaves out the two-pixel frame, whose light edges are not text.
    for (int y = 2; y < image.height() - 2; ++y) {
        for (int x = 2; x < image.width() - 2; ++x) {
            const QColor p = image.pixelColor(x, y);
            // Reduces each channel to on or off: (0, 130, 0) counts as green, (0, 90, 0) is too
            // dark, and (200, 200, 0) counts only as yellow.
            const auto on = [](int channel) { return channel > 96; };
            n += on(p.red()) == on(colour.red()) && on(p.green()) == on(colour.green()) &&
                         on(p.blue()) == on(colour.blue())
                     ? 1
                     : 0;
        }
    }
    return n;
}

TEST(CpuMeter, DrawsASunkenBlackWellWithTheTextInItsColour) {
    FedMeter fed;
    for (auto [load, colour] : {std::pair{0.49f, QColor(0, 255, 0)}, std::pair{0.79f, QColor(255, 255, 0)},
                                std::pair{0.8f, QColor(255, 0, 0)}}) {
        fed.load = load;
        fed.meter.poll();
        const QImage image = fed.meter.grab().toImage();
        EXPECT_GT(countTextPixels(image, colour), 10) << load;  // the digits
        // The meter is 40 by 20, so these four points are opposite corners of the two frame rings:
        // dark at the top left and light at the bottom right, which makes the well look sunken.
        EXPECT_EQ(image.pixelColor(0, 0), QColor(132, 130, 132));
        EXPECT_EQ(image.pixelColor(39, 19), QColor(255, 255, 255));
        EXPECT_EQ(image.pixelColor(1, 1), QColor(0, 0, 0));
        EXPECT_EQ(image.pixelColor(38, 18), QColor(214, 211, 206));
        EXPECT_EQ(image.pixelColor(37, 10), QColor(0, 0, 0));  // right of the 32-pixel text area
    }
}

}  // namespace
