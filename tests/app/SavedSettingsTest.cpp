// The saved audio settings as both front ends read them, from profile files as users may have
// them, and as the windows write them back.
#include "app/IsolationChoice.h"
#include "app/SavedSettings.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::TempDirectory;

// A profile file in a temporary folder of its own. Without lines no file is made, which is the
// state at a first run. The folder must be declared before the path, because members are
// initialised in that order and the path is built from the folder.
struct Profile {
    explicit Profile(const std::string& settingsLines = "") {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before read() opens the file.
        if (!settingsLines.empty()) std::ofstream(file) << "[Settings]\n" << settingsLines;
    }
    // Opens the file anew at each call, so it also sees what another store has written since.
    settings::AudioSettings read() const { return settings::readAudioSettings(*platform::openIniRegistryStore(file)); }

    TempDirectory dir;
    std::string file = dir.file("Tarvessa.conf");
};

TEST(SavedSettings, EveryValueHasItsDefaultAndItsCheck) {
    struct Case {
        const char* what;
        std::string lines;
        std::string protocol, driver;
        int latency;
        std::uint32_t rate;
        int knobMode;
    };
    // A missing or unreadable value gives the defaults: empty names, latency -1, rate 0 and knob
    // mode 0. A number must be readable as a whole, so "512ms" and "+44100" fall back entirely.
    // 4294967808 is 2^32 + 512: cut to 32 bits it would pass as a latency of 512, so the expected
    // -1 shows that the range is checked first.
    const std::vector<Case> cases{
        {"first run", "", "", "", -1, 0, 0},
        {"all saved", "protocol=Asio\ndriver=Asio JACK\nlatency=512\nsrate=48000\nknobmode=2\n", "Asio", "Asio JACK",
         512, 48000, 2},
        {"numbers with something after them", "latency=512ms\nsrate=44100.0\nknobmode=1x\n", "", "", -1, 0, 0},
        {"empty and signed numbers", "latency=\nsrate=+44100\nknobmode=+1\n", "", "", -1, 0, 0},
        {"rate below zero", "srate=-48000\n", "", "", -1, 0, 0},
        {"rate past 32 bits", "srate=4294967296\n", "", "", -1, 0, 0},
        {"latency past 32 bits", "latency=4294967808\n", "", "", -1, 0, 0},
        {"non-positive latency is kept, not applied", "latency=-5\n", "", "", -5, 0, 0},
        // A mode the editors do not know must never reach a plug-in.
        {"knob mode 7", "knobmode=7\n", "", "", -1, 0, 0},
        {"knob mode below 0", "knobmode=-1\n", "", "", -1, 0, 0},
        {"knob mode 3", "knobmode=3\n", "", "", -1, 0, 0},
    };
    for (const Case& c : cases) {
        const settings::AudioSettings saved = Profile(c.lines).read();
        EXPECT_EQ(saved.protocol, c.protocol) << c.what;
        EXPECT_EQ(saved.driver, c.driver) << c.what;
        EXPECT_EQ(saved.latency, c.latency) << c.what;
        EXPECT_EQ(saved.sampleRate, c.rate) << c.what;
        EXPECT_EQ(saved.knobMode, c.knobMode) << c.what;
    }
}

// Only a readable 0 turns the program's own JACK connections off.
TEST(SavedSettings, AutoConnectIsOnUnlessTheProfileSaysZero) {
    // The first row has no profile file at all, and the connections are on there too.
    const std::vector<std::pair<std::string, bool>> cases{{"", true},
                                                          {"autoconnect=1\n", true},
                                                          {"autoconnect=0\n", false},
                                                          {"autoconnect=off\n", true},
                                                          {"autoconnect=\n", true}};
    for (const auto& [lines, on] : cases) EXPECT_EQ(Profile(lines).read().autoConnect, on) << lines;
}

// Only a readable 0 or 1 chooses; anything else leaves the program's default, and the command
// line's choice wins over the profile's.
TEST(SavedSettings, IsolationIsChosenByAReadableZeroOrOne) {
    // An empty optional is kept apart from false, because "not chosen" leads to a different plan
    // than "chosen off", as the test after this one shows.
    const std::vector<std::pair<std::string, std::optional<bool>>> cases{{"", std::nullopt},
                                                                         {"isolation=1\n", true},
                                                                         {"isolation=0\n", false},
                                                                         {"isolation=2\n", std::nullopt},
                                                                         {"isolation=yes\n", std::nullopt},
                                                                         {"isolation=\n", std::nullopt}};
    for (const auto& [lines, isolation] : cases) EXPECT_EQ(Profile(lines).read().isolation, isolation) << lines;

    // In the first two lines the command line and the profile disagree, which shows which one
    // wins. With Unasked the profile's value passes through unchanged, even when there is none.
    EXPECT_EQ(requestedIsolation(IsolationChoice::InProcess, true), false);
    EXPECT_EQ(requestedIsolation(IsolationChoice::Isolated, false), true);
    EXPECT_EQ(requestedIsolation(IsolationChoice::Unasked, true), true);
    EXPECT_EQ(requestedIsolation(IsolationChoice::Unasked, std::nullopt), std::nullopt);
}

// Asked nowhere, every instrument but the bundled one (by its catalogue name, in any case) runs in a
// process of its own; asked, every one or none.
TEST(SavedSettings, UnaskedOnlyTheBundledInstrumentStaysInTheProgram) {
    struct Case {
        IsolationChoice commandLine;
        std::optional<bool> profile;
        const char* instrument;
        bool isolated;
    };
    // "TarvessaFixture" begins with the bundled name but is isolated, so the whole name has to
    // match. "Nekobi-vst" with a profile of false stays in the program: an explicit choice covers
    // the other instruments too, just as true isolates even the bundled one.
    const Case cases[] = {
        {IsolationChoice::Unasked, std::nullopt, "Nekobi-vst", true},
        {IsolationChoice::Unasked, std::nullopt, "Tarvessa", false},
        {IsolationChoice::Unasked, std::nullopt, "TARVESSA", false},
        {IsolationChoice::Unasked, std::nullopt, "TarvessaFixture", true},
        {IsolationChoice::Unasked, true, "Tarvessa", true},
        {IsolationChoice::Isolated, false, "Tarvessa", true},
        {IsolationChoice::Unasked, false, "Nekobi-vst", false},
        {IsolationChoice::InProcess, std::nullopt, "Nekobi-vst", false},
    };
    for (const Case& c : cases) {
        // The two choices are first joined into one plan, which is then asked about a single
        // instrument by name.
        EXPECT_EQ(isolationPlan(c.commandLine, c.profile).isolates(c.instrument), c.isolated)
            << c.instrument << ", command line " << static_cast<int>(c.commandLine) << ", profile "
            << (c.profile ? std::to_string(*c.profile) : "none");
    }
}

TEST(SavedSettings, TheAudioDeviceIsWrittenOnlyWithAProtocolAndADriverTheKnobModeAlways) {
    Profile profile("protocol=Direct X\ndriver=Speakers\nlatency=256\nsrate=22050\n");
    // A protocol without a driver. None of the device values may be written, not even the latency
    // of 1024, or the profile would pair Asio with the driver "Speakers" saved for another
    // protocol. Only the knob mode changes.
    settings::AudioSettings noDriver;
    noDriver.protocol = "Asio";
    noDriver.latency = 1024;
    noDriver.knobMode = 1;
    ASSERT_TRUE(settings::writeAudioSettings(*platform::openIniRegistryStore(profile.file), noDriver));
    settings::AudioSettings read = profile.read();
    EXPECT_EQ(read.protocol, "Direct X");
    EXPECT_EQ(read.driver, "Speakers");
    EXPECT_EQ(read.latency, 256);
    EXPECT_EQ(read.sampleRate, 22050u);
    EXPECT_EQ(read.knobMode, 1);

    // The braces fill the members in the order they are declared: protocol, driver, latency,
    // sample rate, knob mode. With both names present all five are written, replacing what the
    // profile held.
    const settings::AudioSettings chosen{"Asio", "Asio JACK", 512, 96000, 2};
    ASSERT_TRUE(settings::writeAudioSettings(*platform::openIniRegistryStore(profile.file), chosen));
    read = profile.read();
    EXPECT_EQ(read.protocol, chosen.protocol);
    EXPECT_EQ(read.driver, chosen.driver);
    EXPECT_EQ(read.latency, chosen.latency);
    EXPECT_EQ(read.sampleRate, chosen.sampleRate);
    EXPECT_EQ(read.knobMode, chosen.knobMode);
}

}  // namespace
