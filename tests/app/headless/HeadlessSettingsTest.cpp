// The player without windows in process, on an engine with a test ASIO driver, test DirectSound
// devices and the fixture instrument: which protocol, driver, rate and knob mode it plays with,
// from its options and the saved settings, and what it says when it cannot.
#include "app/headless/HeadlessPlayer.h"
#include "instrument/vst/VstAbi.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace enginetest;

// Each test writes settings into a private profile, opens a player on them and then asks the
// engine, not the player, what came of it. The fixture's save() has to run before open(), which
// reads the profile afresh. A table of cases covers protocol, driver, knob mode, rate and error
// text, and a last test follows an unknown knob mode as far as the plug-in's own record of calls.
const std::string kAsioTestDriver = "Asio " + kTestDriverName;

class HeadlessSettings : public ::testing::Test {
protected:
    // A failed ASSERT leaves only this function; the calling test runs on with whatever was stored
    // so far.
    void save(const std::vector<std::pair<std::string, std::string>>& values) {
        const auto profile = settings::openProfile();
        for (const auto& [name, value] : values) ASSERT_TRUE(profile->writeText(settings::kSection, name, value));
    }
    // Returns the first non-zero status, so instruments are opened only once the audio is. The
    // player is gone when this returns: what tests check afterwards is state left in the engine
    // and the two streams.
    int open(const HeadlessOptions& options) {
        HeadlessPlayer player(test.engine, options, out, err);
        const int status = player.openAudio(settings::readAudioSettings(*settings::openProfile()));
        return status != 0 ? status : player.openInstruments();
    }
    // A negative index means nothing is selected and reads as an empty string, which no lookup by
    // name is tried for.
    std::string protocol() {
        const int p = test.engine.getProtocol();
        return p < 0 ? std::string() : test.engine.getProtocolName(p);
    }
    std::string driver() {
        const int d = test.engine.getDriver();
        return d < 0 ? std::string() : test.engine.getDriverName(d);
    }

    // Order matters: the folder must exist before the variable can point to it, and both come
    // before the engine, so that nothing built later sees the user's own settings. Destruction
    // runs in reverse.
    testsupport::TempDirectory profileHome;
    testsupport::ScopedEnvironment configHome{"XDG_CONFIG_HOME", profileHome.path()};
    TestEngine test;
    std::ostringstream out;
    std::ostringstream err;
};

HeadlessOptions withProtocol(const std::string& protocol) {
    HeadlessOptions options;
    options.protocol = protocol;
    return options;
}

HeadlessOptions withKnobMode(int mode) {
    HeadlessOptions options;
    options.knobMode = mode;
    return options;
}

// Filled by position in the table below, so a field added or moved shifts the meaning of each row.
struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> saved;
    HeadlessOptions options;
    int status;
    std::string protocol;  // empty: whatever the engine started on
    std::string driver;    // empty: none
    int knobMode;
    std::vector<double> ratesSet;
    std::string says;  // on the error stream
};

// GoogleTest finds this by its name and prints the case's description in place of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// Adds the parameter to the plain fixture, which stays usable with TEST_F.
class HeadlessSettingsCase : public HeadlessSettings, public ::testing::WithParamInterface<Case> {};

TEST_P(HeadlessSettingsCase, EachOptionGivenWinsOverItsSavedValue) {
    const Case& c = GetParam();
    save(c.saved);
    EXPECT_EQ(open(c.options), c.status) << err.str();
    if (!c.protocol.empty()) {
        EXPECT_EQ(protocol(), c.protocol);
    }
    EXPECT_EQ(driver(), c.driver);
    EXPECT_EQ(test.engine.getKnobMode(), c.knobMode);
    // The whole list is compared: {48000.0} means set exactly once, and an empty list means the
    // test driver was never given a rate.
    EXPECT_EQ(test.driver.state->setRates, c.ratesSet);
    if (c.says.empty()) {
        // A case that expects no words demands a silent error stream, so a stray warning fails it
        // too.
        EXPECT_EQ(err.str(), "");
    } else {
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    }
}

const std::vector<std::pair<std::string, std::string>> kSavedAsio{
    {"protocol", "Asio"}, {"driver", kAsioTestDriver}, {"latency", "512"}, {"srate", "48000"}, {"knobmode", "2"}};

// In the row for another protocol, "Direct X" replaces the saved "Asio", so the saved driver name
// no longer applies and "Speakers" is expected; the saved knob mode 2 still holds, while the ASIO
// test driver sees no rate.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessSettingsCase,
    ::testing::Values(
        Case{"saved", kSavedAsio, {}, 0, "Asio", kAsioTestDriver, 2, {48000.0}, ""},
        Case{"a saved knob mode the editors do not know",
             {{"protocol", "Asio"}, {"driver", kAsioTestDriver}, {"knobmode", "7"}},
             {},
             0,
             "Asio",
             kAsioTestDriver,
             0,
             {},
             ""},
        Case{"knob mode given", kSavedAsio, withKnobMode(1), 0, "Asio", kAsioTestDriver, 1, {48000.0}, ""},
        Case{"the saved protocol given keeps its saved driver",
             kSavedAsio,
             withProtocol("Asio"),
             0,
             "Asio",
             kAsioTestDriver,
             2,
             {48000.0},
             ""},
        Case{"another protocol given plays through its first driver",
             kSavedAsio,
             withProtocol("Direct X"),
             0,
             "Direct X",
             "Speakers",
             2,
             {},
             ""},
        Case{"a saved rate of 0 is not applied",
             {{"protocol", "Asio"}, {"driver", kAsioTestDriver}, {"srate", "0"}},
             {},
             0,
             "Asio",
             kAsioTestDriver,
             0,
             {},
             ""},
        // The knob mode is applied whatever happens to the audio device.
        Case{"nothing chosen or saved",
             {{"knobmode", "1"}},
             {},
             1,
             "",
             "",
             1,
             {},
             "no audio protocol chosen and none saved; use --protocol with one of \"Direct X\", \"Asio\""},
        Case{"a saved driver that is gone",
             {{"protocol", "Asio"}, {"driver", "Asio Gone"}},
             {},
             1,
             "Asio",
             "",
             0,
             {},
             "unknown driver \"Asio Gone\" for protocol \"Asio\"; available: "}),
    [](const ::testing::TestParamInfo<Case>& param) {
        std::string name;
        // GoogleTest accepts only letters, digits and underscores here, and names must be unique:
        // "knob mode given" becomes "knob_mode_given", so two descriptions differing only in
        // punctuation would clash.
        for (const char c : std::string(param.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST_F(HeadlessSettings, ASavedKnobModeOf7NeverReachesAPlugIn) {
    save({{"protocol", "Asio"}, {"driver", kAsioTestDriver}, {"knobmode", "7"}});
    HeadlessOptions options;
    options.instruments = {instrumenttest::kFixtureName};
    // In this process: the fixture's record of its calls is this process's.
    options.isolation = IsolationChoice::InProcess;
    ASSERT_EQ(open(options), 0) << err.str();
    // Neither rate nor latency was saved, so these are the values in force without a setting.
    EXPECT_NE(out.str().find("protocol\tAsio\ndriver\t" + kAsioTestDriver + "\nrate\t44100\nlatency\t256\n"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("instrument\t" + instrumenttest::kFixtureName + "\tslot\t0\n"), std::string::npos)
        << out.str();
    // Effects are numbered from 0, so this is the one created last.
    const std::int32_t effectId = test.fixture.effectCount() - 1;
    int knobModeCalls = 0;
    for (const FixtureCall& call : test.fixture.callsOf(effectId)) {
        if (call.kind != FixtureCallDispatcher || call.opcode != vst::effSetEditKnobMode) continue;
        ++knobModeCalls;
        EXPECT_EQ(call.value, 0);
    }
    // Without this, the loop would pass even if no knob mode call had been made.
    EXPECT_GT(knobModeCalls, 0);
}

}  // namespace
