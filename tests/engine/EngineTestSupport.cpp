/*
 * Sets up the engine the tests run against: the constructor fills the catalogue, hands the engine
 * its audio and MIDI factories and starts it on the counting window, and the destructor shuts it
 * down while the test doubles still exist.
 */
#include "tests/engine/EngineTestSupport.h"

#include "audio/Audio.h"
#include "audio/DriverIndex.h"
#include "midi/MidiDirectX.h"

namespace enginetest {

Buffers::Buffers(int channels, int frames, float initial)
    : data_(static_cast<std::size_t>(channels * frames), initial) {
    // Channels lie one after another in data_: 2 channels of 32 frames give pointers to samples 0
    // and 32. Resizing data_ later would leave them dangling.
    for (int c = 0; c < channels; ++c) table_.push_back(data_.data() + static_cast<std::ptrdiff_t>(c) * frames);
}

void Buffers::fill(float value) { std::fill(data_.begin(), data_.end(), value); }

TestEngine::TestEngine(std::vector<miditest::FakeDevice> midiInDevices)
    : catalogue({{instrumenttest::kFixtureName, instrumenttest::kPluginDir},
                 {instrumenttest::kFixtureNoEntryName, instrumenttest::kPluginDir},
                 {kReentrantIdleName, kTestPluginDir}}),
      engine([] { return std::make_unique<Audio>(); },
             [this, devices = std::move(midiInDevices)]() mutable -> std::unique_ptr<Midi> {
                 // Moving the device list out makes this factory good for one call.
                 auto layer = std::make_unique<miditest::FakeMidiInDevices>(std::move(devices));
                 midiDevices = layer.get();
                 return std::make_unique<MidiDirectX>(std::move(layer));
             }) {
    fixture.reset();
    engine.start(&window);
}

TestEngine::~TestEngine() { engine.shutdown(); }

// Returns -1 when no driver has the test driver's name; other nonzero results come from the
// engine.
int TestEngine::selectTestDriver() {
    if (const int result = engine.setProtocol(Audio::kAsioProtocol); result != 0) return result;
    const auto testDriver = driverIndexByName(engine, "Asio " + kTestDriverName);
    return testDriver ? engine.setDriver(*testDriver) : -1;
}

}  // namespace enginetest
