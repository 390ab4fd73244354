// The "Direct X" device list names the outputs a user can play through: on Debian's own ALSA
// configuration, on a configuration of ours full of null and plug-in PCMs (ALSA_CONFIG_PATH),
// and, for sound cards this machine does not have, on hints in the shape `aplay -L` gives them.

#include "audio/Audio.h"
#include "audio/directsound/DXManager.h"
#include "platform/directsound/AlsaDirectSound.h"
#include "platform/directsound/AlsaOutputList.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/jack/JackServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

using testsupport::JackServer;

namespace {

std::vector<std::string> descriptions(const std::vector<platform::AlsaPlaybackDevice>& devices) {
    std::vector<std::string> result;
    for (const auto& device : devices) result.push_back(device.description);
    return result;
}

// The list through the facade is the layer's list, index for index, with the PCM as module.
void expectTheDriverListFollows(const std::vector<platform::AlsaPlaybackDevice>& devices) {
    // This Audio makes its own list, which is compared with one the caller took earlier, so a
    // server that was running then must still be running now.
    Audio audio;
    ASSERT_EQ(audio.start(nullptr), 0);
    // The loop below indexes the devices by driver number, so a different count has to end the
    // check here.
    ASSERT_EQ(audio.getDriverCount(), static_cast<int>(devices.size()));
    auto* manager = static_cast<DXManager*>(audio.getManager(Audio::kDirectXProtocol));
    for (int i = 0; i < audio.getDriverCount(); ++i) {
        EXPECT_EQ(audio.getDriverName(i), devices[static_cast<std::size_t>(i)].description) << i;
        EXPECT_EQ(manager->getDeviceModule(i), devices[static_cast<std::size_t>(i)].name) << i;
    }
}

// Sound servers the machine might run are pointed at addresses where nothing answers, so only
// the JACK server a test starts can answer.
class AlsaOutputListTest : public ::testing::Test {
protected:
    // Setting these before each test also undoes what an earlier test may have changed in them.
    void SetUp() override {
        ::setenv("PULSE_SERVER", "unix:/nonexistent/tarvessa-pulse", 1);
        ::setenv("PIPEWIRE_REMOTE", "tarvessa-no-pipewire", 1);
        ::setenv("JACK_DEFAULT_SERVER", "tvtest-none", 1);
    }
    // OwnConfiguration points this variable at a file of its own. If it stayed set, a later test
    // in the same process would not get Debian's configuration.
    void TearDown() override { ::unsetenv("ALSA_CONFIG_PATH"); }
};

using DebianConfiguration = AlsaOutputListTest;

TEST_F(DebianConfiguration, ListsTheDefaultAndJackOnlyWhileItsServerRuns) {
    // Debian's configuration has a jack PCM here too, but with no server answering it is left out.
    EXPECT_EQ(descriptions(platform::listAlsaPlaybackDevices()), std::vector<std::string>{"Default ALSA Output"});
    {
        // The server lives until the end of this block, so listing and playing have to happen
        // inside it.
        JackServer server;
        ASSERT_TRUE(server.running());
        const auto devices = platform::listAlsaPlaybackDevices();
        EXPECT_EQ(descriptions(devices),
                  (std::vector<std::string>{"Default ALSA Output", "JACK Audio Connection Kit"}));
        expectTheDriverListFollows(devices);

        Audio audio;
        ASSERT_EQ(audio.start(nullptr), 0);
        // Index 1 is the JACK entry of the list above. The driver is closed again before the
        // server goes away.
        EXPECT_EQ(audio.setDriver(1), 0) << "the listed server plays";
        EXPECT_EQ(audio.setDriver(-1), 0);
    }
    // The PCMs Debian's plug-in packages add are still there to be left out.
    std::vector<std::string> hinted;
    // These are the hints before any choice is made. Without this check the short lists above
    // would also pass on a machine where the plug-in packages are not installed, and would prove
    // nothing about leaving them out.
    for (const auto& hint : platform::readAlsaPcmHints()) hinted.push_back(hint.name);
    for (const char* name :
         {"null", "lavrate", "samplerate", "speexrate", "speex", "upmix", "vdownmix", "oss", "pulse"})
        EXPECT_NE(std::find(hinted.begin(), hinted.end(), name), hinted.end()) << name;
}

// A role says what kind of PCM a name stands for, not whether it answers: jack has the role Jack
// although no server runs in this test.
TEST_F(DebianConfiguration, PlugInsAndTheNullSinkAreNotOutputsAndServersAre) {
    const std::map<std::string, platform::AlsaPcmRole> roles{
        {"null", platform::AlsaPcmRole::NotAnOutput},       {"lavrate", platform::AlsaPcmRole::NotAnOutput},
        {"samplerate", platform::AlsaPcmRole::NotAnOutput}, {"speexrate", platform::AlsaPcmRole::NotAnOutput},
        {"speex", platform::AlsaPcmRole::NotAnOutput},      {"upmix", platform::AlsaPcmRole::NotAnOutput},
        {"vdownmix", platform::AlsaPcmRole::NotAnOutput},   {"jack", platform::AlsaPcmRole::Jack},
        {"pulse", platform::AlsaPcmRole::PulseAudio},       {"oss", platform::AlsaPcmRole::OtherSoundSystem},
    };
    for (const auto& [name, role] : roles) EXPECT_EQ(platform::alsaPcmRole(name), role) << name;
}

// A configuration of ours: ALSA's plug, the default through a plug into JACK, a described output
// the same way, servers that do and do not answer, what is not an output and definitions that
// loop.
constexpr const char* kOwnConfiguration = R"(
pcm.plug { @args [ SLAVE ] @args.SLAVE { type string } type plug slave.pcm $SLAVE }
pcm.!default { type plug slave.pcm "monitors_jack" }
pcm.monitors_jack { type jack playback_ports { 0 system:playback_1 1 system:playback_2 } }
pcm.monitors {
  type plug
  slave.pcm "monitors_jack"
  hint { show on description "Studio monitors" }
}
pcm.jack {
  type jack
  playback_ports { 0 system:playback_1 1 system:playback_2 }
  hint { show on description "JACK Audio Connection Kit" }
}
pcm.pulse { type pulse hint { show on description "PulseAudio Sound Server" } }
pcm.silence { type null hint { show on description "Discard all samples" } }
pcm.quiet {
  type plug
  slave.pcm "silence"
  hint { show on description "Quiet plug into the null sink" }
}
pcm.resampler {
  @args [ SLAVE ]
  @args.SLAVE { type string default "plug:monitors" }
  type rate
  slave { pcm $SLAVE rate 48000 }
  hint { show on description "Rate Converter Plugin" }
}
pcm.mixdown {
  @args [ SLAVE ]
  @args.SLAVE { type string default "monitors" }
  type route
  slave.pcm $SLAVE
  ttable.0.0 1
  hint { show on description "Plugin for channel downmix" }
}
pcm.loop_a { type plug slave.pcm "loop_b" }
pcm.loop_b { type plug slave.pcm "loop_a" }
pcm.inline { type plug slave.pcm { type null } hint { show on description "Inline null" } }
)";

class OwnConfiguration : public AlsaOutputListTest {
protected:
    void SetUp() override {
        // This override replaces the base version, so without the call the server variables would
        // not be set.
        AlsaOutputListTest::SetUp();
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the variable names it.
        std::ofstream(folder.file("asound.conf")) << kOwnConfiguration;
        ::setenv("ALSA_CONFIG_PATH", folder.file("asound.conf").c_str(), 1);
    }
    testsupport::TempDirectory folder;
};

TEST_F(OwnConfiguration, ListsTheDefaultTheAnsweringServerAndTheDescribedOutputs) {
    // Both entries lead into JACK and are listed although no server runs, because only PCMs that
    // are sound servers themselves must answer. The default has no hint in this configuration and
    // is listed all the same.
    EXPECT_EQ(descriptions(platform::listAlsaPlaybackDevices()),
              (std::vector<std::string>{"Default ALSA Output", "Studio monitors"}));
    JackServer server;
    ASSERT_TRUE(server.running());
    const auto devices = platform::listAlsaPlaybackDevices();
    // The file defines monitors before jack, yet the server comes first: the order is default,
    // servers, then other outputs. PulseAudio does not answer and stays out.
    EXPECT_EQ(descriptions(devices),
              (std::vector<std::string>{"Default ALSA Output", "JACK Audio Connection Kit", "Studio monitors"}));
    EXPECT_EQ(devices[0].name, "default");
    EXPECT_EQ(devices[0].guid, platform::guidForAlsaName("default"));
    expectTheDriverListFollows(devices);

    Audio audio;
    ASSERT_EQ(audio.start(nullptr), 0);
    // Each output ends in the one JACK server, so each is closed before the next is opened.
    for (int index : {0, 1, 2}) {
        EXPECT_EQ(audio.setDriver(index), 0) << audio.getDriverName(index);
        EXPECT_EQ(audio.setDriver(-1), 0);
    }
}

// A null sink is followed through its users: quiet is a plug into silence, which has type null, so
// neither is an output. A JACK slave does not pass its role on: monitors is a plug into
// monitors_jack and counts as a plain Output, while monitors_jack itself is Jack.
TEST_F(OwnConfiguration, RolesFollowAliasesAndSlaves) {
    // resampler and mixdown lead to monitors by default and still count as plug-ins. Where
    // following leads nowhere, as with the two PCMs that name each other or a name without a
    // definition, the answer is Output, and the lookup must return rather than circle.
    const std::map<std::string, platform::AlsaPcmRole> roles{
        {"silence", platform::AlsaPcmRole::NotAnOutput}, {"quiet", platform::AlsaPcmRole::NotAnOutput},
        {"inline", platform::AlsaPcmRole::NotAnOutput},  {"resampler", platform::AlsaPcmRole::NotAnOutput},
        {"mixdown", platform::AlsaPcmRole::NotAnOutput}, {"monitors", platform::AlsaPcmRole::Output},
        {"default", platform::AlsaPcmRole::Output},      {"loop_a", platform::AlsaPcmRole::Output},
        {"monitors_jack", platform::AlsaPcmRole::Jack},  {"pulse", platform::AlsaPcmRole::PulseAudio},
        {"plug", platform::AlsaPcmRole::NotAnOutput},    {"not_defined", platform::AlsaPcmRole::Output},
    };
    for (const auto& [name, role] : roles) EXPECT_EQ(platform::alsaPcmRole(name), role) << name;
}

// Hints in the shape `aplay -L` prints them for a desktop with an HDA card (analog, digital,
// capture-only and HDMI devices), a USB interface and PipeWire, whose roles come from the
// definitions Debian's packages give these names.
TEST(AlsaOutputChoice, EachCardDeviceOnceAfterTheDefaultAndTheServers) {
    // Each hint holds a name, a description and a direction, where an empty direction means both.
    // Device 0 of the PCH card appears under hw, plughw, front, surround51 and dmix, among others,
    // and must be listed once. Device 2 and own_input only capture, and the last hint has no
    // description, so none of these may appear.
    const std::vector<platform::AlsaPcmHint> hints{
        {"null", "Discard all samples (playback) or generate zero samples (capture)", ""},
        {"lavrate", "Rate Converter Plugin Using Libav/FFmpeg Library", ""},
        {"jack", "JACK Audio Connection Kit", ""},
        {"pipewire", "PipeWire Sound Server", ""},
        {"pulse", "PulseAudio Sound Server", ""},
        {"default", "Default ALSA Output (currently PipeWire Media Server)", ""},
        {"upmix", "Plugin for channel upmix (4,6,8)", ""},
        {"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog\nDirect hardware device without any conversions", ""},
        {"hw:CARD=PCH,DEV=1", "HDA Intel PCH, ALC892 Digital\nDirect hardware device without any conversions",
         "Output"},
        {"hw:CARD=PCH,DEV=2", "HDA Intel PCH, ALC892 Alt Analog\nDirect hardware device without any conversions",
         "Input"},
        {"hw:CARD=PCH,DEV=3", "HDA Intel PCH, HDMI 0\nDirect hardware device without any conversions", "Output"},
        {"plughw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog\nHardware device with all software conversions", ""},
        {"plughw:CARD=PCH,DEV=3", "HDA Intel PCH, HDMI 0\nHardware device with all software conversions", "Output"},
        {"sysdefault:CARD=PCH", "HDA Intel PCH, ALC892 Analog\nDefault Audio Device", ""},
        {"front:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog\nFront output / input", ""},
        {"surround51:CARD=PCH,DEV=0",
         "HDA Intel PCH, ALC892 Analog\n5.1 Surround output to Front, Center, Rear and "
         "Subwoofer speakers",
         "Output"},
        {"hdmi:CARD=PCH,DEV=0", "HDA Intel PCH, HDMI 0\nHDMI Audio Output", "Output"},
        {"dmix:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog\nDirect sample mixing device", "Output"},
        {"dsnoop:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog\nDirect sample snooping device", "Input"},
        {"hw:CARD=CODEC,DEV=0", "USB Audio CODEC, USB Audio\nDirect hardware device without any conversions", ""},
        {"plughw:CARD=CODEC,DEV=0", "USB Audio CODEC, USB Audio\nHardware device with all software conversions", ""},
        {"usbstream:CARD=CODEC", "USB Audio CODEC\nUSB Stream Output", "Output"},
        {"own_input", "A capture PCM of the user's", "Input"},
        {"undescribed", "", ""},
    };
    // The default has a server's role here, to check that it still goes first and is not probed
    // like a server.
    const std::map<std::string, platform::AlsaPcmRole> roles{
        {"null", platform::AlsaPcmRole::NotAnOutput},  {"lavrate", platform::AlsaPcmRole::NotAnOutput},
        {"upmix", platform::AlsaPcmRole::NotAnOutput}, {"jack", platform::AlsaPcmRole::Jack},
        {"pipewire", platform::AlsaPcmRole::PipeWire}, {"pulse", platform::AlsaPcmRole::PulseAudio},
        {"default", platform::AlsaPcmRole::PipeWire},
    };
    std::vector<std::string> asked;
    // The two callbacks take the place of reading the configuration and of opening a PCM, so the
    // choice runs without any sound card. The true says that the configuration defines a default.
    const auto outputs = platform::chooseAlsaOutputs(
        hints, true,
        [&](const std::string& name) {
            const auto it = roles.find(name);
            return it != roles.end() ? it->second : platform::AlsaPcmRole::Output;
        },
        [&](const std::string& name) {
            asked.push_back(name);
            // Only jack fails to answer, so it is asked about but missing from the expected list.
            return name != "jack";
        });

    // Device 1 has only an hw hint and is still listed as plughw, the form that converts formats.
    // Descriptions keep their first line, and the default loses its note in brackets.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"default", "Default ALSA Output"},
        {"pipewire", "PipeWire Sound Server"},
        {"pulse", "PulseAudio Sound Server"},
        {"plughw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog"},
        {"plughw:CARD=PCH,DEV=1", "HDA Intel PCH, ALC892 Digital"},
        {"plughw:CARD=PCH,DEV=3", "HDA Intel PCH, HDMI 0"},
        {"plughw:CARD=CODEC,DEV=0", "USB Audio CODEC, USB Audio"},
    };
    // Comparing pairs in a vector checks names, descriptions and order at once.
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& output : outputs) got.emplace_back(output.name, output.description);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(asked, (std::vector<std::string>{"jack", "pipewire", "pulse"})) << "only sound systems are opened";

    // Every listed device can be found again by the name its identifier stands for.
    const auto names = platform::alsaOpenableNames(hints);
    // This includes plughw:CARD=PCH,DEV=1, which is in no hint and has to be derived from the hw
    // name.
    for (const auto& output : outputs)
        EXPECT_NE(std::find(names.begin(), names.end(), output.name), names.end()) << output.name;
}

// With false for the default, no entry may be made up for it. The answering callback does not
// matter here, as monitors is not a server.
TEST(AlsaOutputChoice, WithoutADefaultInTheConfigurationTheListStartsWithTheOutputs) {
    const auto outputs = platform::chooseAlsaOutputs(
        {{"monitors", "Studio monitors", ""}}, false, [](const std::string&) { return platform::AlsaPcmRole::Output; },
        [](const std::string&) { return true; });
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].name, "monitors");
}

}  // namespace

// A main of its own is needed because HOME must be set before a test makes ALSA load its
// configuration. The directory is a local here, so it outlasts all the tests.
int main(int argc, char** argv) {
    // ALSA reads the user's configuration from HOME: an empty one leaves Debian's own.
    testsupport::TempDirectory home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
