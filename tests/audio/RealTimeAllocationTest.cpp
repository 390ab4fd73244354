// The pump and the sample conversions run on the driver's real-time thread: once the streams are
// open they must not allocate.
#include "audio/SampleConversion.h"
#include "tests/audio/TestStreams.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace audiotest;

namespace {

// Input 0 at half level, or a constant 0.1 when there is no input, so the callback does real work
// without allocating anything itself.
void addInputToOutputs(float** inputs, int inputCount, float** outputs, int outputCount, int frames, void*) {
    for (int l = 0; l < outputCount; ++l) {
        for (int f = 0; f < frames; ++f) outputs[l][f] += inputCount > 0 ? inputs[0][f] * 0.5f : 0.1f;
    }
}

TEST(RealTime, ThePumpDoesNotAllocate) {
    RecordingHost host;
    host.callback = addInputToOutputs;
    TestManager manager(&host);
    manager.addTestInput();
    manager.addTestInput();
    TestOut& out = manager.addTestOutput();
    manager.addTestOutput();
    // Opening sets up the rings and may allocate, so it has to be finished before the counter
    // starts.
    ASSERT_EQ(manager.openStreams(100), 0);
    // A rounded input period, so the input rings wrap and get compacted along the way.
    static_cast<TestIn*>(manager.getInput(1))->capturePerPeriod = 100;

    testsupport::AllocationCounter::ThisThread counter;
    for (int period = 0; period < 500; ++period) manager.process();
    // The count is read before the other checks, so nothing they allocate can enter it.
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(out.deliveries, 500);
    // One callback per period: the wrapping input rings neither split a period nor cost one.
    EXPECT_EQ(host.calls, 500);
}

TEST(RealTime, ConversionsDoNotAllocate) {
    // The last type converts nothing, so the path that turns a type away is counted too.
    const platform::ASIOSampleType types[] = {
        platform::ASIOSTInt16MSB,   platform::ASIOSTInt24MSB,   platform::ASIOSTInt32MSB,   platform::ASIOSTFloat32MSB,
        platform::ASIOSTFloat64MSB, platform::ASIOSTInt32MSB16, platform::ASIOSTInt32MSB18, platform::ASIOSTInt32MSB20,
        platform::ASIOSTInt32MSB24, platform::ASIOSTInt16LSB,   platform::ASIOSTInt24LSB,   platform::ASIOSTInt32LSB,
        platform::ASIOSTFloat32LSB, platform::ASIOSTFloat64LSB, platform::ASIOSTInt32LSB16, platform::ASIOSTInt32LSB18,
        platform::ASIOSTInt32LSB20, platform::ASIOSTInt32LSB24, platform::ASIOSTDSDInt8NER8};
    std::vector<float> samples(256, 0.25f);
    std::vector<float> back(256);
    // Eight bytes per sample fit the widest types here, the 64-bit floats, so one buffer of 2048
    // bytes serves the whole list.
    std::vector<unsigned char> driver(256 * 8);

    // The type list and the buffers exist before counting starts, which leaves only the
    // conversions to be measured.
    testsupport::AllocationCounter::ThisThread counter;
    for (const platform::ASIOSampleType type : types) {
        convertToDriver(samples.data(), 0, type, driver.data(), 256);
        // Splitting the 256 samples into 100 and 156 runs the second destination as well.
        convertFromDriver(driver.data(), type, back.data(), 100, back.data() + 100, 156);
    }
    EXPECT_EQ(counter.count(), 0u);
}

}  // namespace
