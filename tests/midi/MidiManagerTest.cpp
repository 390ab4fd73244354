/*
 * Drives the MIDI manager through fake devices and checks three things: the port names it reports,
 * the exact sequence of device calls it makes, and the messages that reach the callback. The fake
 * records calls as text such as "open 0", and its receive() plays the part of a device delivering
 * a message, so most tests need no hardware or server. A test starts the ports, injects messages
 * and reads them back from a MessageLog registered as the callback. The last test builds the
 * manager with its default devices instead, in an environment where no JACK server can be found.
 */
#include "midi/MidiDirectX.h"
#include "tests/midi/FakeMidiInDevices.h"
#include "tests/midi/MessageLog.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>

namespace {

using miditest::FakeDevice;
using miditest::FakeMidiInDevices;
using Calls = std::vector<std::string>;

// Builds a manager over fake devices and keeps a view of them.
struct FakeManager {
    // The raw pointer has to be taken before the move, because `owned` is null once the manager
    // has the devices.
    explicit FakeManager(std::vector<FakeDevice> devices) {
        auto owned = std::make_unique<FakeMidiInDevices>(std::move(devices));
        fake = owned.get();
        midi = std::make_unique<MidiDirectX>(std::move(owned));
    }
    // Not owned: the manager took the devices, so this must not be used after `midi` is reset.
    FakeMidiInDevices* fake;
    std::unique_ptr<MidiDirectX> midi;
};

TEST(MidiManagerNames, PortsCarryTheDeviceNamesAndNoneOutOfRange) {
    // The middle device has no name at all, which must give an empty string. That keeps it
    // distinct from "none", the answer for an index outside 0 to 2.
    FakeManager manager({{"Keystation 49"}, {std::nullopt}, {"Seq:out"}});
    Midi& midi = *manager.midi;
    ASSERT_EQ(midi.getPortCount(), 3);
    EXPECT_EQ(midi.getPortName(0), "Keystation 49");
    EXPECT_EQ(midi.getPortName(1), "");  // unreadable
    EXPECT_EQ(midi.getPortName(2), "Seq:out");
    EXPECT_EQ(midi.getPortName(3), "none");
    EXPECT_EQ(midi.getPortName(-1), "none");
    EXPECT_TRUE(manager.fake->calls.empty()) << "construction opens nothing";
}

TEST(MidiManagerNames, OneDeviceHasPortZeroAndNoPortOne) {
    FakeManager manager({{"USB Keyboard"}});
    EXPECT_EQ(manager.midi->getPortCount(), 1);
    EXPECT_EQ(manager.midi->getPortName(0), "USB Keyboard");
    EXPECT_EQ(manager.midi->getPortName(1), "none");
}

TEST(MidiManagerStart, OpensAndStartsEveryPortInOrder) {
    FakeManager manager({{"a"}, {"b"}});
    EXPECT_EQ(manager.midi->startAll(), 0);
    // Each port is opened and started before the next is touched. Opening all of them first would
    // fail here, even though the final state would be the same.
    EXPECT_EQ(manager.fake->calls, (Calls{"open 0", "start 0", "open 1", "start 1"}));
    EXPECT_EQ(manager.midi->stopAll(), 0);
    EXPECT_EQ(manager.fake->calls,
              (Calls{"open 0", "start 0", "open 1", "start 1", "stop 0", "close 0", "stop 1", "close 1"}));
    EXPECT_FALSE(manager.fake->isOpen(0));
    EXPECT_FALSE(manager.fake->isOpen(1));
}

TEST(MidiManagerStart, FirstDeviceFailingToOpenStopsBeforeTheSecond) {
    // The `true` makes this device refuse to open. The missing "open 1" below shows that startAll
    // returns at the first failure instead of going on to the ports that would work.
    FakeManager manager({{"busy", true}, {"free"}});
    EXPECT_EQ(manager.midi->startAll(), status::kMidiInOpenFailed);
    EXPECT_EQ(manager.fake->calls, (Calls{"open 0"}));
    EXPECT_FALSE(manager.fake->isOpen(1));
    EXPECT_EQ(manager.midi->getPortName(0), "busy") << "a port that failed still has its name";
}

TEST(MidiManagerStart, DeviceFailingToStartStaysOpenUntilClosed) {
    // The second flag lets the device open but makes its start fail. Port 1 is then left open and
    // not started, port 0 keeps running, and port 2 is never reached.
    FakeManager manager({{"a"}, {"stuck", false, true}, {"c"}});
    EXPECT_EQ(manager.midi->startAll(), status::kMidiInStartFailed);
    EXPECT_EQ(manager.fake->calls, (Calls{"open 0", "start 0", "open 1", "start 1"}));
    EXPECT_TRUE(manager.fake->isOpen(1));
    EXPECT_FALSE(manager.fake->isStarted(1));
    EXPECT_FALSE(manager.fake->isOpen(2));

    // Clears the record so that the next comparison covers stopAll alone.
    manager.fake->calls.clear();
    EXPECT_EQ(manager.midi->stopAll(), 0);
    // The port that never started is closed without a stop.
    EXPECT_EQ(manager.fake->calls, (Calls{"stop 0", "close 0", "close 1"}));
    EXPECT_FALSE(manager.fake->isOpen(1));
}

TEST(MidiManagerStart, StartingTwiceDoesNotLeaveTheFirstConnectionOpen) {
    FakeManager manager({{"a"}});
    ASSERT_EQ(manager.midi->startAll(), 0);
    manager.fake->calls.clear();
    ASSERT_EQ(manager.midi->startAll(), 0);
    // The second startAll stops and closes the running port before opening it again, so no open is
    // left without its close.
    EXPECT_EQ(manager.fake->calls, (Calls{"stop 0", "close 0", "open 0", "start 0"}));
}

TEST(MidiManagerStart, DestroyingTheManagerClosesOpenPorts) {
    FakeManager manager({{"a"}, {"b"}});
    ASSERT_EQ(manager.midi->startAll(), 0);
    // Takes hold of the call record itself before the reset, since `fake` cannot be read once the
    // manager is gone and the calls of interest are made during its destruction.
    const auto calls = manager.fake->callLog;
    calls->clear();
    manager.midi.reset();
    EXPECT_EQ(*calls, (Calls{"stop 0", "close 0", "stop 1", "close 1"}));
}

// A device the layer gains becomes a port at the next watch, opened and started while the
// others are (heard at once) and left closed while they are stopped.
TEST(MidiManagerStart, ADeviceGainedLaterIsOpenedAtTheWatchOnlyWhileStarted) {
    FakeManager manager({{"a"}});
    auto log = std::make_unique<miditest::MessageLog>();
    manager.midi->setCallback(&miditest::MessageLog::callback, log.get());
    ASSERT_EQ(manager.midi->startAll(), 0);
    manager.fake->appendOnReconnect({"later"});
    manager.midi->watchDevices();
    ASSERT_EQ(manager.midi->getPortCount(), 2);
    EXPECT_EQ(manager.midi->getPortName(1), "later");
    // Port 0 appears only once: the watch opens the new device and leaves the running one alone.
    EXPECT_EQ(manager.fake->calls, (Calls{"open 0", "start 0", "open 1", "start 1"}));
    // 0x403C90 is a note on with status 0x90, key 0x3C and velocity 0x40. Its arrival shows that
    // the callback set before this port existed covers it too.
    manager.fake->receive(1, platform::kMimData, 0x403C90);
    ASSERT_EQ(log->count(), 1u);
    EXPECT_EQ(log->messages()[0].port, 1);

    manager.midi->stopAll();
    manager.fake->calls.clear();
    // With the ports stopped, the watch still adds the device to the port count but makes no call
    // on it. The next startAll opens and starts it with the others.
    manager.fake->appendOnReconnect({"while stopped"});
    manager.midi->watchDevices();
    EXPECT_EQ(manager.midi->getPortCount(), 3);
    EXPECT_TRUE(manager.fake->calls.empty());
    EXPECT_EQ(manager.midi->startAll(), 0);
    EXPECT_TRUE(manager.fake->isStarted(2));
}

TEST(MidiManagerDelivery, MessagesGoToTheCallbackWithThePortNumber) {
    FakeManager manager({{"a"}, {"b"}});
    auto log = std::make_unique<miditest::MessageLog>();
    ASSERT_EQ(manager.midi->startAll(), 0);

    // This message is lost, not queued: if it were delivered once a callback is set, the log would
    // hold three messages below instead of two.
    manager.fake->receive(1, platform::kMimData, 0x403C90);
    EXPECT_EQ(log->count(), 0u) << "dropped while no callback is registered";

    EXPECT_EQ(manager.midi->setCallback(&miditest::MessageLog::callback, log.get()), 0);
    manager.fake->receive(1, platform::kMimData, 0x403C90);
    manager.fake->receive(0, platform::kMimData, 0xF8);
    // Open, close, long data and error notices are not messages.
    for (const std::uint32_t notice : {0x3C1u, 0x3C2u, 0x3C4u, 0x3C5u, 0x3C6u, 0x3CCu})
        manager.fake->receive(0, notice, 0x90);
    // Only the two data messages may be here, in the order they were received. The notices carried
    // 0x90, so one let through would show up as an extra entry.
    const auto messages = log->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].port, 1);
    EXPECT_EQ(messages[0].message, 0x403C90u);
    EXPECT_EQ(messages[1].port, 0);
    EXPECT_EQ(messages[1].message, 0xF8u);

    // The callback is still registered at this point, so it is the stop that keeps this message
    // out.
    manager.midi->stopAll();
    manager.fake->receive(1, platform::kMimData, 0x403C90);
    EXPECT_EQ(log->count(), 2u) << "nothing after stopAll";
}

// Each message has its own value, so the logs show where it went: 0x90 and 0x93 reach the first
// log, 0x91 the second, and 0x92 neither. Setting the first callback again after null resumes
// delivery to it.
TEST(MidiManagerDelivery, ANewCallbackReplacesTheOldOneAndNullDrops) {
    FakeManager manager({{"a"}});
    auto first = std::make_unique<miditest::MessageLog>();
    auto second = std::make_unique<miditest::MessageLog>();
    ASSERT_EQ(manager.midi->startAll(), 0);
    manager.midi->setCallback(&miditest::MessageLog::callback, first.get());
    manager.fake->receive(0, platform::kMimData, 0x90);
    manager.midi->setCallback(&miditest::MessageLog::callback, second.get());
    manager.fake->receive(0, platform::kMimData, 0x91);
    manager.midi->setCallback(nullptr, nullptr);
    manager.fake->receive(0, platform::kMimData, 0x92);
    manager.midi->setCallback(&miditest::MessageLog::callback, first.get());
    manager.fake->receive(0, platform::kMimData, 0x93);
    ASSERT_EQ(first->count(), 2u);
    EXPECT_EQ(first->messages()[1].message, 0x93u);
    ASSERT_EQ(second->count(), 1u);
    EXPECT_EQ(second->messages()[0].message, 0x91u);
}

TEST(MidiManagerWithoutServices, NoJackServerAndNoSequencerGiveZeroPorts) {
    // The process id makes the server name one that no running server is likely to have. Both
    // variables must be set before the manager is constructed below.
    const testsupport::ScopedEnvironment server{"JACK_DEFAULT_SERVER", "tvtest-absent-" + std::to_string(::getpid())};
    // Keeps the JACK client library from launching a server itself when it finds none.
    const testsupport::ScopedEnvironment noStart{"JACK_NO_START_SERVER", "1"};
    MidiDirectX midi;
    // A sequencer could supply ports of its own, and the zero count below would then not hold.
    if (::access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has a sequencer";
    EXPECT_EQ(midi.getPortCount(), 0);
    EXPECT_EQ(midi.getPortName(0), "none");
    // Having no ports is not an error: starting has nothing to do and returns 0.
    EXPECT_EQ(midi.startAll(), 0);
    // The callback would dereference this null context if it were called, but with no ports no
    // message can arrive to call it.
    EXPECT_EQ(midi.setCallback(&miditest::MessageLog::callback, nullptr), 0);
    EXPECT_EQ(midi.stopAll(), 0);
}

}  // namespace
