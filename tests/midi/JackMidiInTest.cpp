// The MIDI manager over a real JACK server (dummy back end) with real senders: jack_midiseq,
// jack_midi_clock and a client of our own.

#include "midi/MidiDirectX.h"
#include "platform/jack/JackAudioClient.h"
#include "platform/midi/JackMidiInDevices.h"
#include "tests/midi/MessageLog.h"
#include "tests/midi/MidiByteStreams.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TakeAgain.h"
#include "tests/support/jack/JackClockProbe.h"
#include "tests/support/jack/JackServer.h"
#include "tests/support/jack/JackTestSender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

using namespace std::chrono_literals;
using miditest::JackTestSender;
using miditest::MessageLog;
using miditest::packed;

// A message that starts no case of the table and cancels running status: once it arrives, every
// message of the bytes sent before it has arrived too.
const std::vector<std::uint8_t> kMarker{0xF3, 0x7F};
const std::uint32_t kMarkerMessage = packed(0xF3, 0x7F);

// The server publishes a new graph at a cycle boundary: other clients see a connection change
// a little after it is made; a busy machine may take far longer, and only a fault never gets there.
bool connectionsBecome(const JackTestSender& sender, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (sender.connections().size() != count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The same for a port of another client, as `client` sees it.
bool connectionsBecome(jack_client_t* client, const std::string& portName, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        const jack_port_t* port = jack_port_by_name(client, portName.c_str());
        const char** connected = port != nullptr ? jack_port_get_all_connections(client, port) : nullptr;
        std::size_t found = 0;
        for (const char** name = connected; name != nullptr && *name != nullptr; ++name) ++found;
        if (connected != nullptr) jack_free(connected);
        if (found == count) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
}

// A manager listening to every device, logging what the named source sends.
struct Listener {
    explicit Listener(const std::string& sourcePort) {
        for (int i = 0; i < midi.getPortCount(); ++i) {
            if (midi.getPortName(i) == sourcePort) port = i;
        }
        started = port >= 0 && midi.startAll() == 0;
        midi.setCallback(&MessageLog::callback, log.get());
    }
    MidiDirectX midi;
    std::unique_ptr<MessageLog> log = std::make_unique<MessageLog>();
    int port = -1;
    bool started = false;
};

class JackMidiIn : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new testsupport::JackServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server_->running()) << server_->failure(); }
    // Every case starts from a graph without the last case's senders.
    void TearDown() override { EXPECT_TRUE(miditest::waitForOnlySystemPorts()) << "a sender outlived its case"; }

    static std::vector<std::string> portNames(const Midi& midi) {
        std::vector<std::string> names;
        for (int i = 0; i < midi.getPortCount(); ++i) names.push_back(midi.getPortName(i));
        return names;
    }
    static std::vector<std::uint32_t> valuesOf(const std::vector<miditest::LoggedMessage>& messages) {
        std::vector<std::uint32_t> values;
        for (const auto& m : messages) values.push_back(m.message);
        return values;
    }

    static testsupport::JackServer* server_;
};

testsupport::JackServer* JackMidiIn::server_ = nullptr;

TEST_F(JackMidiIn, DeviceListNamesRunningSendersThenOurInputThenLaterOnes) {
    testsupport::ChildProcess midiseq({"jack_midiseq", "ListedSeq", "22050", "0", "60", "1000"});
    ASSERT_TRUE(miditest::waitForJackPort("ListedSeq:out"));
    JackTestSender hardware("bridge", "Keystation-49:midi/capture_1");
    ASSERT_TRUE(hardware.ready());

    MidiDirectX midi;
    const auto names = portNames(midi);
    EXPECT_NE(std::find(names.begin(), names.end(), "ListedSeq:out"), names.end());
    // A hardware port is named by its alias, not by its bare port name.
    EXPECT_NE(std::find(names.begin(), names.end(), "Keystation-49:midi/capture_1"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "bridge:out"), names.end());
    EXPECT_EQ(names.back(), "Tarvessa:midi_in") << "our own input follows the senders there at start";
    EXPECT_EQ(midi.getPortName(midi.getPortCount()), "none");

    JackTestSender later("later");
    ASSERT_TRUE(later.ready());
    EXPECT_EQ(portNames(midi), names) << "a new sender is listed by a watch, not behind the caller's back";
    midi.watchDevices();
    auto grown = names;
    grown.push_back("later:out");
    EXPECT_EQ(portNames(midi), grown) << "appended: every port keeps its number";
    midi.watchDevices();
    EXPECT_EQ(portNames(midi), grown) << "listed once";
}

// A sender started after the program is listed at the next watch, connected once and heard on
// its new port while the others keep playing; gone, it stays listed, and back it plays again.
TEST_F(JackMidiIn, ASourceStartedAfterTheProgramIsListedConnectedAndHeard) {
    JackTestSender first("first");
    ASSERT_TRUE(first.ready());
    Listener listener("first:out");
    ASSERT_TRUE(listener.started);
    auto& [midi, log, port, started] = listener;
    const int before = midi.getPortCount();

    auto late = std::make_unique<JackTestSender>("latecomer");
    ASSERT_TRUE(late->ready());
    midi.watchDevices();
    ASSERT_EQ(midi.getPortCount(), before + 1);
    const int latePort = before;
    EXPECT_EQ(midi.getPortName(latePort), "latecomer:out");
    ASSERT_TRUE(connectionsBecome(*late, 1));
    // A message sent in a period the server ran late never reaches us, through no fault of ours:
    // sent again until heard, a few times; a port that is not wired never hears it.
    const auto heard = [&](JackTestSender& sender, int from, std::vector<std::uint8_t> bytes) {
        const std::uint32_t message = packed(bytes[0], bytes[1], bytes[2]);
        for (int attempt = 0; attempt < 5; ++attempt) {
            sender.send({bytes});
            if (log->waitFor(
                    [&](const auto& all) {
                        return std::any_of(all.begin(), all.end(),
                                           [&](const auto& m) { return m.port == from && m.message == message; });
                    },
                    5s))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(heard(*late, latePort, {0x90, 0x41, 0x60}));
    EXPECT_TRUE(heard(first, port, {0x90, 0x3C, 0x64})) << "the others play on";

    late.reset();
    ASSERT_TRUE(miditest::waitForJackPortGone("latecomer:out"));
    EXPECT_EQ(midi.watchDevices(), std::vector<std::int32_t>{latePort}) << "its held notes lost their note off";
    EXPECT_EQ(midi.getPortCount(), before + 1) << "an absent source stays listed";
    late = std::make_unique<JackTestSender>("latecomer");
    ASSERT_TRUE(late->ready());
    midi.watchDevices();
    EXPECT_EQ(midi.getPortCount(), before + 1) << "back under its name: the same port";
    ASSERT_TRUE(connectionsBecome(*late, 1));
    EXPECT_TRUE(heard(*late, latePort, {0x80, 0x41, 0x00}));
    midi.stopAll();
}

TEST_F(JackMidiIn, NotesFromJackMidiseqArriveOnceEachWithTheirPort) {
    // A loop of half a second at 44100 Hz: note 60 on at its start, off a quarter second later.
    testsupport::ChildProcess midiseq({"jack_midiseq", "Seq", "22050", "0", "60", "11025"});
    ASSERT_TRUE(miditest::waitForJackPort("Seq:out"));
    JackTestSender other("quiet");  // a second device that stays silent
    ASSERT_TRUE(other.ready());
    const std::uint32_t noteOn = packed(0x90, 60, 64);
    const std::uint32_t noteOff = packed(0x80, 60, 64);
    // A period the server reported late may lose a note on the way, whoever receives it: a take
    // with one is taken again.
    testsupport::takeAgainWhileLate(5, [&](testsupport::Take& take) {
        const int xrunsBefore = other.xruns();
        Listener listener("Seq:out");
        ASSERT_TRUE(listener.started);
        auto& [midi, log, port, started] = listener;
        EXPECT_TRUE(log->waitFor([&](const auto& all) {
            return std::count_if(all.begin(), all.end(), [&](const auto& m) { return m.message == noteOn; }) >= 3;
        }));
        midi.stopAll();
        EXPECT_TRUE(other.waitForCycles(4));  // a late period is reported a little after it
        take.late = other.xruns() != xrunsBefore;
        if (take.late && !take.last) return;

        const auto messages = log->messages();
        const auto firstOn =
            std::find_if(messages.begin(), messages.end(), [&](const auto& m) { return m.message == noteOn; });
        ASSERT_NE(firstOn, messages.end());
        for (auto it = firstOn; it != messages.end(); ++it) {
            EXPECT_EQ(it->port, port);
            // Exactly one callback each: ons and offs alternate.
            const bool expectOn = (it - firstOn) % 2 == 0;
            EXPECT_EQ(it->message, expectOn ? noteOn : noteOff) << "message " << (it - firstOn);
        }
    });
}

TEST_F(JackMidiIn, ClockFromJackMidiClockArrivesAtItsTempo) {
    // A loaded machine makes the server skip cycles, and jack_midi_clock never sends the clocks
    // that fell in them: counted against wall time or another sender's beat, the tempo looks
    // wrong. So the tempo is measured in the frames a probe of our own saw the clocks at, and the
    // manager must deliver the clocks the probe received from the same graph: exactly, unless
    // the server ran late.
    testsupport::ChildProcess clock({"jack_midi_clock", "-b", "120", "-B"});
    const std::string clockPort = "jack_midi_clock:mclk_out";
    ASSERT_TRUE(miditest::waitForJackPort(clockPort));
    JackTestSender transport("transport");
    ASSERT_TRUE(transport.ready());
    miditest::JackClockProbe probe("probe");
    ASSERT_TRUE(probe.connectFrom(clockPort));
    Listener listener(clockPort);
    ASSERT_TRUE(listener.started);
    auto& [midi, log, port, started] = listener;
    // Both connections in the graph the server runs before the first clock.
    ASSERT_TRUE(connectionsBecome(transport.client(), clockPort, 2));
    ASSERT_TRUE(transport.waitForCycles(4));

    const int xrunsBefore = probe.xruns();
    jack_transport_start(transport.client());
    constexpr std::size_t kClocks = 150;  // about three seconds
    EXPECT_TRUE(log->waitFor([&](const auto&) { return probe.clocks() >= kClocks; }, 60s));
    jack_transport_stop(transport.client());
    EXPECT_TRUE(log->waitFor(
        [](const auto& all) {
            return std::any_of(all.begin(), all.end(), [](const auto& m) { return m.message == 0xFC; });
        },
        60s));
    // The probe may run after the manager in the cycle that carried the stop.
    ASSERT_TRUE(transport.waitForCycles(2));
    midi.stopAll();

    std::size_t delivered = 0;
    for (const auto& m : log->messages()) {
        EXPECT_EQ(m.port, port);
        // Clock, and the start, continue and stop that follow the transport.
        EXPECT_TRUE(m.message == 0xF8 || m.message == 0xFA || m.message == 0xFB || m.message == 0xFC)
            << std::hex << m.message;
        if (m.message == 0xF8) ++delivered;
    }
    const auto clockFrames = probe.clockFrames();
    const auto lateCycles = static_cast<std::size_t>(probe.xruns() - xrunsBefore);
    const std::size_t difference = std::max(delivered, clockFrames.size()) - std::min(delivered, clockFrames.size());
    EXPECT_LE(difference, lateCycles) << "every clock the graph carried, once: " << delivered << " of "
                                      << clockFrames.size() << " with " << lateCycles << " late cycles";
    ASSERT_GE(clockFrames.size(), kClocks);

    // 24 clocks a quarter note at 120 a minute and 44100 Hz. A gap of several periods is clocks
    // lost in skipped cycles. jack_midi_clock may place the clock after such a gap a cycle early,
    // and a late probe stamps a clock a cycle late: the ends of the span are each known to within
    // half a clock period, which still leaves a tempo off by a beat a minute far out.
    const double clockPeriod = 44100.0 * 60.0 / (120.0 * 24.0);
    long periods = 0;
    for (std::size_t i = 1; i < clockFrames.size(); ++i) {
        periods += std::lround((clockFrames[i] - clockFrames[i - 1]) / clockPeriod);
    }
    const double span = clockFrames.back() - clockFrames.front();
    EXPECT_NEAR(span, static_cast<double>(periods) * clockPeriod, clockPeriod)
        << "frames over " << periods << " clock periods";
}

TEST_F(JackMidiIn, ByteStreamsFromOurSenderGiveTheTableMessages) {
    JackTestSender sender("streams");
    ASSERT_TRUE(sender.ready());
    Listener listener("streams:out");
    ASSERT_TRUE(listener.started);
    auto& [midi, log, port, started] = listener;

    // A case sent in a period the server reported late may lose messages on the way, whoever
    // receives them: such a take is let settle and sent again. Late periods come in bursts on a
    // busy machine, so there are many takes (each some ten periods long).
    constexpr int kTakes = 40;
    std::size_t seen = 0;
    auto sendAndCollect = [&](const std::vector<miditest::Bytes>& events) {
        std::vector<miditest::LoggedMessage> caseMessages;
        const auto takes = testsupport::takeAgainWhileLate(kTakes, [&](testsupport::Take& take) {
            const int xrunsBefore = sender.xruns();
            EXPECT_TRUE(sender.send(events));
            const std::vector<miditest::Bytes> marker{kMarker};
            EXPECT_TRUE(sender.send(marker));
            const auto markerArrived = [&](const auto& all) {
                return std::any_of(all.begin() + static_cast<long>(seen), all.end(),
                                   [](const auto& m) { return m.message == kMarkerMessage; });
            };
            // A deadline only for a hang: a loaded machine may hold a cycle back for seconds.
            const bool arrived =
                log->waitFor([&](const auto& all) { return markerArrived(all) || sender.xruns() != xrunsBefore; }, 30s);
            // The server reports a late period a little after it: give the report time to come.
            EXPECT_TRUE(sender.waitForCycles(4));
            if (sender.xruns() != xrunsBefore) {
                EXPECT_TRUE(sender.waitForCycles(8));  // what is still on its way arrives
                seen = log->messages().size();
                take.late = true;
                return;
            }
            EXPECT_TRUE(arrived);
            const auto all = log->messages();
            caseMessages.assign(all.begin() + static_cast<long>(seen), all.end());
            seen = all.size();
            EXPECT_FALSE(caseMessages.empty());
            if (!caseMessages.empty()) caseMessages.pop_back();  // the marker
        });
        if (takes.late) ADD_FAILURE() << "every take ran into a late period";
        return caseMessages;
    };
    sendAndCollect({});
    for (const auto& streamCase : miditest::byteStreamCases()) {
        SCOPED_TRACE(streamCase.name);
        const auto messages = sendAndCollect(streamCase.events);
        EXPECT_EQ(valuesOf(messages), streamCase.expected);
        for (const auto& m : messages) EXPECT_EQ(m.port, port);
    }
    midi.stopAll();
}

TEST_F(JackMidiIn, AfterStopAllNothingArrivesAndTheConnectionsAreGone) {
    JackTestSender sender("stopper");
    ASSERT_TRUE(sender.ready());
    Listener listener("stopper:out");
    ASSERT_TRUE(listener.started);
    auto& [midi, log, port, started] = listener;
    EXPECT_TRUE(connectionsBecome(sender, 1));
    sender.send({{0x90, 0x3C, 0x64}, kMarker});
    ASSERT_TRUE(log->waitFor([](const auto& all) { return all.size() == 2; }));

    EXPECT_EQ(midi.stopAll(), 0);
    EXPECT_TRUE(connectionsBecome(sender, 0));
    sender.flood(true);
    for (int i = 0; i < 5; ++i) sender.send({{0x90, 0x3C, 0x64}, kMarker});
    // A connected port would have had them within the cycle they were sent in.
    ASSERT_TRUE(sender.waitForCycles(8));
    EXPECT_EQ(log->count(), 2u);

    // And the ports can be opened again.
    ASSERT_EQ(midi.startAll(), 0);
    EXPECT_TRUE(log->waitFor([](const auto& all) { return all.size() > 2; }));
    midi.stopAll();
}

// Connections are the user's once made: a source disconnected by hand stays so through the
// device watches; the same sender gone and back is a new appearance and is connected again.
TEST_F(JackMidiIn, ASourceTheUserDisconnectedStaysSoUntilItComesBack) {
    auto sender = std::make_unique<JackTestSender>("unplugged");
    ASSERT_TRUE(sender->ready());
    Listener listener("unplugged:out");
    ASSERT_TRUE(listener.started);
    auto& [midi, log, port, started] = listener;
    ASSERT_TRUE(connectionsBecome(*sender, 1));
    const std::string ours = sender->connections().front();
    ASSERT_EQ(jack_disconnect(sender->client(), sender->portName().c_str(), ours.c_str()), 0);
    ASSERT_TRUE(connectionsBecome(*sender, 0));
    for (int watch = 0; watch < 5; ++watch) {
        midi.watchDevices();
        // Long enough for a connection the watch made to be seen.
        ASSERT_TRUE(sender->waitForCycles(3));
        EXPECT_TRUE(sender->connections().empty()) << "connected again at watch " << watch + 1;
    }
    sender->send({{0x90, 0x3C, 0x64}, kMarker});
    ASSERT_TRUE(sender->waitForCycles(4));
    EXPECT_EQ(log->count(), 0u);

    // The sender restarts between two watches: the next one sees a new sender.
    sender.reset();
    ASSERT_TRUE(miditest::waitForJackPortGone("unplugged:out"));
    sender = std::make_unique<JackTestSender>("unplugged");
    ASSERT_TRUE(sender->ready());
    midi.watchDevices();
    ASSERT_TRUE(connectionsBecome(*sender, 1));
    sender->send({{0x90, 0x3C, 0x64}, kMarker});
    EXPECT_TRUE(log->waitFor([](const auto& all) { return all.size() == 2; }));
    midi.stopAll();
}

TEST_F(JackMidiIn, WithAutoConnectOffNoSourceIsConnected) {
    platform::setJackAutoConnect(false);
    JackTestSender sender("unwired");
    ASSERT_TRUE(sender.ready());
    Listener listener("unwired:out");
    EXPECT_TRUE(listener.started) << "a device opens without its connection";
    for (int watch = 0; watch < 3; ++watch) {
        listener.midi.watchDevices();
        ASSERT_TRUE(sender.waitForCycles(3));
    }
    EXPECT_TRUE(sender.connections().empty());
    platform::setJackAutoConnect(true);
    listener.midi.stopAll();
}

// Our own input exists with or without sources and is wired by nobody but the user: what a
// sender wired to it by hand plays is heard on its port.
TEST_F(JackMidiIn, OurOwnInputIsThereUnwiredAndHeardOnceWiredByHand) {
    MidiDirectX midi;
    const int own = midi.getPortCount() - 1;
    ASSERT_GE(own, 0);
    ASSERT_EQ(midi.getPortName(own), "Tarvessa:midi_in");
    ASSERT_TRUE(miditest::waitForJackPort("Tarvessa:midi_in")) << "there before anything is opened";
    auto log = std::make_unique<MessageLog>();
    ASSERT_EQ(midi.startAll(), 0);
    midi.setCallback(&MessageLog::callback, log.get());
    // Auto-connect off: a source that appears is wired to nothing, ours included.
    platform::setJackAutoConnect(false);
    JackTestSender sender("byhand");
    ASSERT_TRUE(sender.ready());
    midi.watchDevices();
    ASSERT_TRUE(sender.waitForCycles(3));
    EXPECT_TRUE(sender.connections().empty()) << "a source that appears later is not wired to it";
    platform::setJackAutoConnect(true);
    ASSERT_EQ(jack_connect(sender.client(), sender.portName().c_str(), "Tarvessa:midi_in"), 0);
    ASSERT_TRUE(connectionsBecome(sender, 1));
    sender.send({{0x90, 0x40, 0x50}, kMarker});
    ASSERT_TRUE(log->waitFor([](const auto& all) { return all.size() == 2; }));
    const auto messages = log->messages();
    EXPECT_EQ(messages[0].message, packed(0x90, 0x40, 0x50));
    EXPECT_EQ(messages[0].port, own);
    // Stopped, it keeps its port and the wiring the user made.
    midi.stopAll();
    ASSERT_TRUE(sender.waitForCycles(3));
    EXPECT_EQ(sender.connections(), std::vector<std::string>{"Tarvessa:midi_in"});
}

TEST_F(JackMidiIn, ASenderGoneBeforeStartFailsToOpen) {
    auto sender = std::make_unique<JackTestSender>("leaving");
    ASSERT_TRUE(sender->ready());
    MidiDirectX midi;
    const auto names = portNames(midi);
    ASSERT_NE(std::find(names.begin(), names.end(), "leaving:out"), names.end());
    sender.reset();
    EXPECT_EQ(midi.startAll(), status::kMidiInOpenFailed);
    EXPECT_EQ(midi.stopAll(), 0);
}

// Its own suite, so its server is the only one the program runs.
TEST(JackMidiInServerLoss, DevicesSurviveTheServerGoingAway) {
    testsupport::JackServer ownServer;
    ASSERT_TRUE(ownServer.running()) << ownServer.failure();
    JackTestSender sender("doomed");
    ASSERT_TRUE(sender.ready());
    auto midi = std::make_unique<MidiDirectX>();
    ASSERT_EQ(midi->getPortCount(), 2);  // the sender and our own input
    ASSERT_EQ(midi->startAll(), 0);
    ownServer.stop();
    // The manager shows no sign of having seen the server go; a client of ours in this process
    // hears of it the same way, so the manager has most likely heard too. Both checks below must
    // hold whether it has or not: before, closing and opening meet a dead connection instead.
    ASSERT_TRUE(sender.waitForServerGone());
    EXPECT_EQ(midi->stopAll(), 0);
    EXPECT_EQ(midi->startAll(), status::kMidiInOpenFailed);
    midi.reset();
}

}  // namespace
