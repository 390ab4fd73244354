/*
 * Checks whether the names of a JACK port mark it as a bridge's copy of a given ALSA sequencer
 * port. The table holds one ALSA port fixed and varies the JACK names, covering the naming styles
 * of the server's own bridge, a2j and PipeWire along with near misses that must be refused. A
 * separate case covers a client name with bytes outside ASCII.
 */
#include "platform/midi/JackBridgedPorts.h"

#include <gtest/gtest.h>

namespace {

using platform::AlsaSeqPort;
using platform::isBridgedByJack;

// Client 24, port 0. The bridges count differently: port 0 is capture_1 in the server bridge's
// names but capture_0 in PipeWire's, while a2j may put the client number in brackets, where [25]
// must not match.
const AlsaSeqPort keystation{24, 0, "Keystation 49 MK3", "Keystation 49 MK3 MIDI 1"};

// One matching name in jackNames is enough: in ServerBridgeSecondAliasOnly the first name does not
// identify the device, yet the result is true.
struct BridgeCase {
    const char* name;
    std::vector<std::string> jackNames;
    bool bridged;
};

class JackBridgedPorts : public testing::TestWithParam<BridgeCase> {};

TEST_P(JackBridgedPorts, RecognisesTheBridgesNames) {
    EXPECT_EQ(isBridgedByJack(keystation, GetParam().jackNames), GetParam().bridged);
}

// The case name becomes part of the test's name, so it must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, JackBridgedPorts,
    testing::Values(
        BridgeCase{
            "ServerBridgeFirstAlias",
            {"system:midi_capture_1", "alsa_pcm:Keystation-49-MK3/midi_capture_1", "Keystation-49-MK3:midi/capture_1"},
            true},
        BridgeCase{"ServerBridgeSecondAliasOnly", {"system:midi_capture_3", "Keystation-49-MK3:midi/capture_1"}, true},
        BridgeCase{"ServerBridgeOtherPortOfTheSameClient",
                   {"system:midi_capture_2", "alsa_pcm:Keystation-49-MK3/midi_capture_2"},
                   false},
        BridgeCase{"A2jWithClientId", {"a2j:Keystation 49 MK3 [24] (capture): Keystation 49 MK3 MIDI 1"}, true},
        BridgeCase{"A2jWithoutClientId", {"a2j:Keystation 49 MK3 (capture): Keystation 49 MK3 MIDI 1"}, true},
        BridgeCase{"A2jOtherClientId", {"a2j:Keystation 49 MK3 [25] (capture): Keystation 49 MK3 MIDI 1"}, false},
        BridgeCase{"PipeWireBridgeName", {"Midi-Bridge:Keystation 49 MK3:(capture_0) Keystation 49 MK3 MIDI 1"}, true},
        BridgeCase{
            "PipeWireAliasOnly",
            {"Midi-Bridge:renamed by the user", "alsa_pcm:Keystation 49 MK3:(capture_0) Keystation 49 MK3 MIDI 1"},
            true},
        BridgeCase{"PipeWireAliasWithTheDevicePath",
                   {"alsa_pcm:hw:3/Keystation 49 MK3:(capture_0) Keystation 49 MK3 MIDI 1"},
                   true},
        BridgeCase{"PipeWireOtherPortOfTheSameClient",
                   {"Midi-Bridge:Keystation 49 MK3:(capture_1) Keystation 49 MK3 MIDI 2"},
                   false},
        BridgeCase{"PipeWireClientWhoseNameEndsTheSame",
                   {"Midi-Bridge:Old Keystation 49 MK3:(capture_0) Keystation 49 MK3 MIDI 1"},
                   false},
        BridgeCase{
            "PipeWirePlaybackSide", {"Midi-Bridge:Keystation 49 MK3:(playback_0) Keystation 49 MK3 MIDI 1"}, false},
        BridgeCase{"UnrelatedPrograms", {"Seq:out", "jack_midi_clock:mclk_out"}, false},
        BridgeCase{"NoJack", {}, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// In UTF-8 the ö takes two bytes and each becomes a dash, hence Pian-- with two. Port 1 appears as
// midi_capture_2 because that name counts from one.
TEST(JackBridgedPortsNames, BytesOutsideAsciiBecomeDashes) {
    const AlsaSeqPort port{20, 1, "Pianö", "Out"};
    EXPECT_TRUE(isBridgedByJack(port, {"alsa_pcm:Pian--/midi_capture_2"}));
}

}  // namespace
