#include "UiTestSupport.h"

#include "VstInstrument.h"

#include <gtest/gtest.h>

namespace uitest {

RecordedMessageBoxes::RecordedMessageBoxes() : previous_(platform::setMessageBoxService(this)) {}

RecordedMessageBoxes::~RecordedMessageBoxes() { platform::setMessageBoxService(previous_); }

platform::MessageBoxAnswer RecordedMessageBoxes::show(const platform::MessageBoxRequest& request) {
    shown.push_back(request);
    return platform::MessageBoxAnswer::Ok;
}

namespace {

void shapeDriver(testdoubles::TestAsioDriverState& state, const DriverShape& shape) {
    state.inputs = shape.inputs;
    state.outputs = shape.outputs;
    state.minSize = shape.minSize;
    state.maxSize = shape.maxSize;
    state.preferredSize = shape.preferredSize;
    state.rates = shape.rates;
    state.rate = shape.rate;
}

}  // namespace

UiTestEngine::UiTestEngine(const DriverShape& shape, std::vector<miditest::FakeDevice> midiInDevices)
    : test(std::move(midiInDevices)) {
    shapeDriver(driver(), shape);
    EXPECT_EQ(test.selectTestDriver(), 0);
}

int UiTestEngine::openInstrument() { return engine().openInstrument(instrumenttest::kFixtureName); }

VstInstrument& UiTestEngine::instrument(int slot) { return *engine().getInstrument(slot); }

}  // namespace uitest
