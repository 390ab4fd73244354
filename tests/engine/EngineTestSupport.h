#pragma once
// An engine of its own for each test: the real audio facade with a test ASIO driver and test
// DirectSound devices installed, a MIDI manager over fake devices, a catalogue holding the
// fixture instruments, and a main window that counts the ticks posted to it.

#include "engine/Application.h"
#include "platform/MessageTarget.h"
#include "tests/drivers/doubles/TestAsioDriver.h"
#include "tests/drivers/doubles/TestDirectSound.h"
#include "tests/instrument/InstrumentTestSupport.h"
#include "tests/midi/FakeMidiInDevices.h"

#include <atomic>
#include <string>
#include <vector>

namespace enginetest {

inline const std::string kReentrantIdleName = "TarvessaReentrantIdle";
inline const std::string kTestPluginDir = TARVESSA_ENGINE_TEST_PLUGIN_DIR;
inline const std::string kTestDriverName = "Engine Test Driver";

class CountingWindow final : public platform::MessageTarget {
public:
    void post(std::uint32_t message) override {
        (message == WM_EDITOR_TICK ? ticks : others).fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<int> ticks{0};
    std::atomic<int> others{0};
};

// Driver-style buffer tables (the engine's render takes float**).
class Buffers {
public:
    Buffers(int channels, int frames, float initial = 0.0f);
    float** table() { return table_.data(); }
    int channels() const { return static_cast<int>(table_.size()); }
    float sample(int channel, int frame) const { return table_[channel][frame]; }
    void fill(float value);

private:
    std::vector<float> data_;
    std::vector<float*> table_;
};

class TestEngine {
public:
    explicit TestEngine(std::vector<miditest::FakeDevice> midiInDevices = {{"Keys A"}, {"Keys B"}});
    ~TestEngine();
    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;

    // Selects "Asio" and the test driver (block size from the driver's state). 0 or its error.
    int selectTestDriver();

    instrumenttest::TemporaryCatalogue catalogue;
    instrumenttest::Fixture fixture;
    testdoubles::TestDirectSoundSystem sound{{"Speakers"}};
    testdoubles::ManualTimerService timer;
    testdoubles::InstalledTestDriver driver{kTestDriverName};
    miditest::FakeMidiInDevices* midiDevices = nullptr;  // owned by the engine's MIDI manager
    CountingWindow window;
    Application engine;
};

}  // namespace enginetest
