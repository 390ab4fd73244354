#include "tests/ui/DesktopTestSupport.h"

#include "tests/support/Signal.h"
#include "tests/support/TakeAgain.h"
#include "tests/support/jack/JackRecorder.h"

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
    const int rate = recorder.sampleRate();
    const auto heard = [](const std::vector<double>& pitches, double pitch) {
        return std::any_of(pitches.begin(), pitches.end(), [pitch](double f) { return near(f, pitch); });
    };
    // A note sent in a period the server ran late may never reach its receiver, whoever that
    // is: a take that lacks a note and saw such a period is taken again.
    std::vector<double> pitches;
    testsupport::takeAgainWhileLate(5, [&](testsupport::Take& take) {
        const int xrunsBefore = recorder.xruns();
        recorder.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.frames() >= static_cast<std::size_t>(3.5 * rate); }, 30000));
        recorder.stop();
        pitches = testsupport::notePitches(recorder.channel(0), rate);
        if (heard(pitches, 440.0) && heard(pitches, 880.0)) return;
        EXPECT_TRUE(recorder.waitForCycles(4));  // a late period is reported a little after it
        take.late = recorder.xruns() != xrunsBefore;
    });
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(heard(pitches, 440.0)) << ::testing::PrintToString(pitches);
    EXPECT_TRUE(heard(pitches, 880.0)) << ::testing::PrintToString(pitches);
}

}  // namespace uitest
