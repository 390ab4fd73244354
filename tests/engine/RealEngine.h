#pragma once
// The engine as the program builds it (the real audio facade, the real MIDI-in devices), with the
// fixture instrument in its catalogue: for tests against a private JACK server. JACK MIDI senders
// must exist before it, to be among its devices.

#include "audio/Audio.h"
#include "audio/DriverIndex.h"
#include "engine/Application.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace enginetest {

inline const std::string kJackDriver = "Asio JACK";
// ALSA's jack PCM device as a test's .asoundrc names it (see the tests that write one).
inline const std::string kAlsaDevice = "Tarvessa test JACK output";

struct RealEngine {
    RealEngine() : engine(Application::AudioFactory{}, Application::MidiFactory{}) {
        fixture.reset();
        engine.start(&window);
    }
    ~RealEngine() { engine.shutdown(); }
    int select(int protocol, const std::string& driver) {
        if (const int result = engine.setProtocol(protocol); result != 0) return result;
        const auto index = driverIndexByName(engine, driver);
        return index ? engine.setDriver(*index) : -1;
    }
    int useJack() { return select(Audio::kAsioProtocol, kJackDriver); }
    int useDirectX() { return select(Audio::kDirectXProtocol, kAlsaDevice); }
    // Opens the fixture on every port; its effect's id.
    std::int32_t openFixture() {
        EXPECT_EQ(engine.openInstrument(instrumenttest::kFixtureName), 0);
        return fixture.effectCount() - 1;
    }

    instrumenttest::TemporaryCatalogue catalogue{{instrumenttest::kFixtureName, instrumenttest::kPluginDir}};
    instrumenttest::Fixture fixture;
    CountingWindow window;
    Application engine;
};

}  // namespace enginetest
