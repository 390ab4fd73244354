#include "DesktopTestSupport.h"

#include "JackRecorder.h"
#include "Signal.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace uitest {

std::vector<std::string> sequenceAt(int rate) {
    auto frames = [rate](double seconds) { return std::to_string(static_cast<long>(seconds * rate)); };
    return {"jack_midiseq", "keys", frames(2.0), "0", "69", frames(0.5), frames(1.0), "81", frames(0.5)};
}

namespace {

bool near(double value, double target) { return std::fabs(value - target) < target * 0.02; }

}  // namespace

void expectBothNotesPlayed() {
    JackRecorder recorder("recorder", 1, 4.0);
    ASSERT_TRUE(recorder.ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.connectFrom("Tarvessa:out_1", 0); }, 5000));
    recorder.start();
    const int rate = recorder.sampleRate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.frames() >= static_cast<std::size_t>(3.5 * rate); }, 8000));
    recorder.stop();

    const std::vector<double> pitches = testsupport::notePitches(recorder.channel(0), rate);
    EXPECT_TRUE(std::any_of(pitches.begin(), pitches.end(), [](double f) { return near(f, 440.0); }))
        << ::testing::PrintToString(pitches);
    EXPECT_TRUE(std::any_of(pitches.begin(), pitches.end(), [](double f) { return near(f, 880.0); }))
        << ::testing::PrintToString(pitches);
}

}  // namespace uitest
