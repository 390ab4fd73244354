/*
 * Pumps whole periods through a manager of test streams by calling process() directly, then checks
 * what the render callback was shown and what the outputs delivered. The Pump fixture joins a
 * recording callback, a host and a manager. Its tests open streams first, since an unopened stream
 * has no ring, then dirty the rings or change stream settings, then pump. The tests outside the
 * fixture use a manager without a host and check the order of stream calls, how error codes come
 * back, the teardown and the defaults.
 */
#include "tests/audio/TestStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace audiotest;

namespace {

constexpr int kBlock = 64;

// What the render callback saw on its last call.
struct RenderView {
    // Copies of the table entries, so that a test can compare the addresses after process() has
    // returned.
    std::vector<float*> inputs;
    std::vector<float*> outputs;
    // The -1 tells a callback that did not run from one that ran with a count of zero.
    int inputCount = -1;
    int outputCount = -1;
    int frames = -1;
    // Unlike the fields above, the two flags gather over calls: they are only and-ed, so one bad
    // call leaves them false for good.
    bool outputsArrivedClear = true;
    bool tablesNullAfterCounts = true;
};

// Adds to the outputs instead of assigning, so anything left in an output block shows up in what
// is delivered. A soiled sample would arrive as 7 + 1 + 0.25 = 8.25 instead of 1.25.
void recordAndAddInput(float** inputs, int inputCount, float** outputs, int outputCount, int frames, void* context) {
    auto& view = *static_cast<RenderView*>(context);
    view.inputs.assign(inputs, inputs + inputCount);
    view.outputs.assign(outputs, outputs + outputCount);
    view.inputCount = inputCount;
    view.outputCount = outputCount;
    view.frames = frames;
    // Reads past the counts, so both tables must hold kMaxStreams entries however few streams
    // there are.
    for (int i = inputCount; i < AudioManager::kMaxStreams; ++i) view.tablesNullAfterCounts &= inputs[i] == nullptr;
    for (int i = outputCount; i < AudioManager::kMaxStreams; ++i) view.tablesNullAfterCounts &= outputs[i] == nullptr;
    for (int l = 0; l < outputCount; ++l) {
        // Has to run before the loop below writes to the same block.
        view.outputsArrivedClear &= std::all_of(outputs[l], outputs[l] + frames, [](float s) { return s == 0.0f; });
        for (int f = 0; f < frames; ++f) outputs[l][f] += (inputCount > 0 ? inputs[0][f] : 0.0f) + 0.25f;
    }
}

// The whole block must lie in the array. One that ends exactly at the array's end still counts as
// inside.
bool pointsInto(const float* buffer, int frames, const SampleRing& ring) {
    return buffer >= ring.getData() && buffer + frames <= ring.getData() + ring.getCapacity();
}

// Fills a ring's whole array with a value that rendering must never leave behind.
void soil(SampleRing& ring) { std::fill_n(ring.getData(), ring.getCapacity(), 7.0f); }

class Pump : public testing::Test {
protected:
    Pump() {
        host.callback = recordAndAddInput;
        host.context = &view;
    }
    RecordingHost host;
    RenderView view;
    // Declared last, so it is built after the host it points to and destroyed before it.
    TestManager manager{&host};
};

TEST_F(Pump, RendersInputsIntoOutputsStraightInTheRings) {
    TestIn& in = manager.addTestInput();
    TestOut& left = manager.addTestOutput();
    TestOut& right = manager.addTestOutput();
    ASSERT_EQ(manager.openStreams(kBlock), 0);
    // Soiling comes after opening, because the ring's array has to exist, and before the pump,
    // which must clear the block it hands out.
    soil(left.getRing());
    soil(right.getRing());

    manager.process();

    EXPECT_EQ(host.calls, 1);
    EXPECT_EQ(view.frames, kBlock);
    EXPECT_EQ(view.inputCount, 1);
    EXPECT_EQ(view.outputCount, 2);
    EXPECT_TRUE(view.outputsArrivedClear);
    EXPECT_TRUE(view.tablesNullAfterCounts);
    EXPECT_TRUE(pointsInto(view.inputs[0], kBlock, in.getRing()));
    EXPECT_TRUE(pointsInto(view.outputs[0], kBlock, left.getRing()));
    EXPECT_TRUE(pointsInto(view.outputs[1], kBlock, right.getRing()));
    EXPECT_EQ(left.deliveries, 1);
    for (int f = 0; f < kBlock; ++f) {
        // The input's samples count up from 1, so frame 0 must be 1.25 and frame 63 must be 64.25.
        // These values are exact in a float, so plain equality will do.
        ASSERT_EQ(left.delivered[f], static_cast<float>(f + 1) + 0.25f) << f;
        ASSERT_EQ(right.delivered[f], static_cast<float>(f + 1) + 0.25f) << f;
    }

    // The next period carries on with the next captured samples.
    manager.process();
    // Sample 65 follows the 64 already used, giving 65.25. A skipped or repeated sample would
    // change this value.
    EXPECT_EQ(left.delivered[0], static_cast<float>(kBlock + 1) + 0.25f);
    EXPECT_EQ(left.deliveries, 2);
}

TEST_F(Pump, WithoutOutputsNothingIsRendered) {
    TestIn& in = manager.addTestInput();
    ASSERT_EQ(manager.openStreams(kBlock), 0);
    // The frame count comes from the outputs, so with none it is 0 even though an input is open.
    EXPECT_EQ(manager.getFramesToRender(), 0);
    manager.process();
    EXPECT_EQ(host.calls, 0);
    EXPECT_EQ(in.captured, kBlock);  // the inputs are still captured
}

TEST_F(Pump, AnInputShortOfFramesEndsThePeriodWithoutDelivering) {
    TestIn& in = manager.addTestInput();
    TestOut& out = manager.addTestOutput();
    ASSERT_EQ(manager.openStreams(kBlock), 0);
    in.claimsFullBlock = true;
    // Only 32 of the 64 frames arrive, so the period has to end before the callback and before the
    // delivery.
    in.capturePerPeriod = kBlock / 2;

    manager.process();
    EXPECT_EQ(host.calls, 0);
    EXPECT_EQ(out.deliveries, 0);

    // The next period starts afresh and renders once the input has a full block again.
    in.capturePerPeriod = kBlock;
    manager.process();
    EXPECT_EQ(host.calls, 1);
    EXPECT_EQ(out.deliveries, 1);
}

TEST_F(Pump, WithoutACallbackTheOutputsPlaySilence) {
    TestOut& out = manager.addTestOutput();
    ASSERT_EQ(manager.openStreams(kBlock), 0);
    soil(out.getRing());
    // The ring still holds 7.0, so zeros in the delivery prove that the manager cleared the block
    // itself and did not rely on a callback to fill it.
    host.callback = nullptr;
    manager.process();
    EXPECT_EQ(out.deliveries, 1);
    EXPECT_EQ(out.delivered, std::vector<float>(kBlock, 0.0f));

    // The same must hold with no host at all, where there is no object to ask for a callback.
    TestManager ownerless(nullptr);
    TestOut& alone = ownerless.addTestOutput();
    ASSERT_EQ(ownerless.openStreams(kBlock), 0);
    soil(alone.getRing());
    ownerless.process();
    EXPECT_EQ(alone.delivered, std::vector<float>(kBlock, 0.0f));
}

TEST_F(Pump, LaterOutputsGetTheCountTheFirstOneGranted) {
    TestOut& first = manager.addTestOutput();
    TestOut& second = manager.addTestOutput();
    ASSERT_EQ(manager.openStreams(kBlock), 0);
    // Leave the first ring 20 samples short of its end, so its write region wraps.
    first.getRing().allocate(4 * kBlock, 4 * kBlock - 20);
    // Taking the 4 * 64 - 20 = 236 samples out again leaves the ring empty but standing at 236 of
    // 256, so a block of 64 cannot be granted in one piece.
    first.getRing().read(nullptr, 4 * kBlock - 20);
    first.blockFrames = kBlock;
    // The first output grants only the 20 samples up to its ring's end, then 44 in the next pass;
    // each time the second is asked for what the first granted.
    manager.process();
    ASSERT_EQ(first.askedCount, 2u);
    EXPECT_EQ(second.askedCount, 2u);
    EXPECT_EQ(second.asked[0], 20);
    EXPECT_EQ(second.asked[1], kBlock - 20);
    // One callback for each pass, 20 + 44 = 64 frames in total. The view keeps the second pass,
    // hence 44.
    EXPECT_EQ(host.calls, 2);
    EXPECT_EQ(view.frames, kBlock - 20);
}

TEST_F(Pump, AnOutputWithoutARingEndsThePeriodInsteadOfSpinning) {
    manager.addTestOutput();  // never opened: no ring, grants nothing
    TestOut& open = manager.addTestOutput();
    open.open(kBlock);
    manager.process();
    // The ringless output was added first, so its grant of zero decides the count. No frames are
    // rendered, yet the open output still gets its delivery.
    EXPECT_EQ(host.calls, 0);
    EXPECT_EQ(open.deliveries, 1);
}

TEST(AudioManagerBase, StreamLoopsRunInputsThenOutputsAndStopAtTheFirstFailure) {
    CallLog log;
    TestManager manager(nullptr);
    TestIn& in = manager.addTestInput(&log);
    TestOut& out0 = manager.addTestOutput(&log);
    manager.addTestOutput(&log);
    EXPECT_EQ(manager.openStreams(kBlock), 0);
    EXPECT_EQ(manager.start(), 0);
    EXPECT_EQ(manager.stop(), 0);
    EXPECT_EQ(manager.closeStreams(), 0);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"open in 0", "open out 0", "open out 1", "start in 0",
                                                     "start out 0", "start out 1", "stop in 0", "stop out 0",
                                                     "stop out 1", "close in 0", "close out 0", "close out 1"}));

    log.entries.clear();
    // The failing call is itself logged, but nothing after it is: "open out 1" is missing below,
    // and no output is started once the input has failed. The stream's own code comes back
    // unchanged.
    out0.openResult = -201;
    EXPECT_EQ(manager.openStreams(kBlock), -201);
    in.startResult = -312;
    EXPECT_EQ(manager.start(), -312);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"open in 0", "open out 0", "start in 0"}));
}

TEST(AudioManagerBase, CloseDriverDestroysEveryStream) {
    TestManager manager(nullptr);
    manager.addTestInput();
    manager.addTestOutput();
    EXPECT_EQ(manager.getOutputName(0), "out 0");
    EXPECT_EQ(manager.getInputName(0), "in 0");
    // An index past either end gives an empty name instead of an error.
    EXPECT_EQ(manager.getOutputName(1), "");
    EXPECT_EQ(manager.getInputName(-1), "");
    // This destroys the streams, so references returned by addTestInput and addTestOutput must not
    // be used afterwards. The test keeps none.
    EXPECT_EQ(manager.closeDriver(), 0);
    EXPECT_EQ(manager.getOutputCount(), 0);
    EXPECT_EQ(manager.getInputCount(), 0);
    EXPECT_EQ(manager.getOutput(0), nullptr);
    EXPECT_EQ(manager.getInput(0), nullptr);
}

TEST(AudioManagerBase, DefaultsAndTheStreamLimit) {
    TestManager manager(nullptr);
    EXPECT_EQ(manager.getSampleRate(), 44100.0f);
    EXPECT_EQ(manager.openControlPanel(), -1);
    EXPECT_EQ(manager.activate(), 0);
    for (int i = 0; i < AudioManager::kMaxStreams; ++i) ASSERT_TRUE(manager.tryAddOutput());
    // A full list refuses the next output and leaves the count as it was.
    EXPECT_FALSE(manager.tryAddOutput());
    EXPECT_EQ(manager.getOutputCount(), AudioManager::kMaxStreams);
}

}  // namespace
