// What a patchbay sees of us on a real JACK server (dummy back end): the JACK driver's ports and
// their names, connections and latency, and the MIDI-in devices riding on its client with a
// sender of our own. The cases share one server.

#include "platform/ClientName.h"
#include "platform/asio/JackAsioDriver.h"
#include "platform/jack/JackAudioClient.h"
#include "platform/jack/JackPrettyName.h"
#include "platform/midi/JackMidiInDevices.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/jack/JackServer.h"
#include "tests/support/jack/JackTestSender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace {

using namespace std::chrono_literals;
using miditest::JackTestSender;
using testsupport::waitUntil;

// A client of the test's own, to look at the graph as a patchbay does.
class Patchbay {
public:
    Patchbay() {
        jack_status_t status{};
        client_ = jack_client_open("tvpatchbay", JackNoStartServer, &status);
    }
    ~Patchbay() {
        if (client_ != nullptr) jack_client_close(client_);
    }
    Patchbay(const Patchbay&) = delete;
    Patchbay& operator=(const Patchbay&) = delete;

    bool ok() const { return client_ != nullptr; }
    // -1: no such port.
    int connections(const std::string& port) const {
        jack_port_t* found = jack_port_by_name(client_, port.c_str());
        return found != nullptr ? jack_port_connected(found) : -1;
    }
    std::string prettyName(const std::string& port) const { return platform::prettyNameOf(client_, port); }
    // The clients that have ports and whose names begin with `prefix`.
    std::set<std::string> clientsNamed(const std::string& prefix) const {
        std::set<std::string> clients;
        const char** ports = jack_get_ports(client_, nullptr, nullptr, 0);
        for (const char** port = ports; port != nullptr && *port != nullptr; ++port) {
            const std::string name(*port);
            if (name.rfind(prefix, 0) == 0) clients.insert(name.substr(0, name.find(':')));
        }
        if (ports != nullptr) jack_free(ports);
        return clients;
    }
    jack_latency_range_t captureLatency(const std::string& port) const {
        jack_latency_range_t range{0, 0};
        if (jack_port_t* found = jack_port_by_name(client_, port.c_str()); found != nullptr)
            jack_port_get_latency_range(found, JackCaptureLatency, &range);
        return range;
    }

private:
    jack_client_t* client_ = nullptr;
};

struct Heard {
    std::atomic<int> count{0};
    std::atomic<std::uint32_t> last{0};
};

void hear(std::uint32_t, void* context, std::uint32_t message, platform::FrameStamp) {
    auto& heard = *static_cast<Heard*>(context);
    heard.last.store(message);
    heard.count.fetch_add(1);
}

// Opens and starts the device with `hear` as its callback; null when either fails.
std::unique_ptr<platform::OpenMidiIn> listen(platform::JackMidiInDevices& devices, int device, Heard& heard) {
    auto opened = devices.open(device, &hear, &heard);
    return opened != nullptr && opened->start() ? std::move(opened) : nullptr;
}

// A session manager's client id as the program's name for one case; "Tarvessa" again after it.
class ScopedClientName {
public:
    explicit ScopedClientName(std::string name) { platform::setClientName(std::move(name)); }
    ~ScopedClientName() { platform::setClientName("Tarvessa"); }
    ScopedClientName(const ScopedClientName&) = delete;
    ScopedClientName& operator=(const ScopedClientName&) = delete;
};

// Sends a note on and waits until the listener has heard one more message, that one.
bool heardNext(JackTestSender& keys, Heard& heard, std::uint8_t key) {
    const int before = heard.count.load();
    return keys.send({{0x90, key, 0x64}}) && waitUntil(20s, [&] { return heard.count.load() > before; }) &&
           heard.count.load() == before + 1 && heard.last.load() == (0x640090u | (std::uint32_t{key} << 8));
}

class JackPatchbay : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new testsupport::JackServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server_->running()) << server_->failure();
        ASSERT_TRUE(patchbay.ok());
    }
    void TearDown() override {
        platform::JackAudioClient::instance().setRenderDelay(0);
        EXPECT_TRUE(miditest::waitForOnlySystemPorts()) << "a client outlived its case";
    }

    static testsupport::JackServer* server_;
    Patchbay patchbay;
};

testsupport::JackServer* JackPatchbay::server_ = nullptr;

// Each window may play into a pair of its own whatever the machine has (the dummy back end has
// one pair of playback ports); only the first pair goes to the speakers, and no input is wired.
TEST_F(JackPatchbay, TheDriverOffersEightPairsAndWiresOnlyTheFirstToTheSpeakers) {
    platform::JackAsioDriver driver;
    ASSERT_TRUE(driver.init(nullptr));
    std::int32_t inputs = 0;
    std::int32_t outputs = 0;
    ASSERT_EQ(driver.getChannels(&inputs, &outputs), platform::ASE_OK);
    EXPECT_GE(outputs, 16);
    const std::string client = driver.clientName();
    for (int out = 1; out <= outputs; ++out) {
        EXPECT_EQ(patchbay.connections(client + ":out_" + std::to_string(out)), out <= 2 ? 1 : 0) << "out " << out;
    }
    for (int in = 1; in <= inputs; ++in) EXPECT_EQ(patchbay.connections(client + ":in_" + std::to_string(in)), 0);
}

TEST_F(JackPatchbay, PortsCarryTheNamesAPatchbayShows) {
    JackTestSender keys("keys");
    ASSERT_TRUE(keys.ready());
    platform::JackMidiInDevices devices;
    platform::JackAsioDriver driver;
    ASSERT_TRUE(driver.init(nullptr));
    const std::string client = driver.clientName();
    EXPECT_EQ(patchbay.prettyName(client + ":out_1"), "Out 1");
    EXPECT_EQ(patchbay.prettyName(client + ":out_16"), "Out 16");
    EXPECT_EQ(patchbay.prettyName(client + ":in_1"), "In 1");
    EXPECT_EQ(patchbay.prettyName(client + ":midi_in"), "Midi in");
    Heard heard;
    auto device = devices.open(0, &hear, &heard);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(patchbay.prettyName(devices.inputPortName(0)), "Midi in: keys:out");
}

// What comes out is a period late (MIDI read at the top of the period it arrived in) plus the
// instruments' delay; a new delay reaches the server's figures without any port changing.
TEST_F(JackPatchbay, TheOutputsLatencyIsThePeriodPlusTheInstrumentsDelayAndFollowsIt) {
    platform::JackAsioDriver driver;
    ASSERT_TRUE(driver.init(nullptr));
    const std::string out = driver.clientName() + ":out_1";
    const auto period = static_cast<jack_nframes_t>(server_->period());
    ASSERT_TRUE(waitUntil(20s, [&] { return patchbay.captureLatency(out).max == period; }))
        << patchbay.captureLatency(out).max;
    EXPECT_EQ(patchbay.captureLatency(out).min, period);

    platform::JackAudioClient::instance().setRenderDelay(100);
    EXPECT_TRUE(waitUntil(20s, [&] { return patchbay.captureLatency(out).max == period + 100; }))
        << patchbay.captureLatency(out).max;
    EXPECT_EQ(patchbay.captureLatency(out).min, period + 100);
}

// The sender comes back between two looks, and the ports move onto the driver's client before
// the next look: the port that replaces the old one copies its connections (none: the sender was
// away), so the next look must still see the sender as new and connect it.
TEST_F(JackPatchbay, ASenderBackJustBeforeTheDriverOpensIsConnectedByTheNextLook) {
    auto keys = std::make_unique<JackTestSender>("comeback");
    ASSERT_TRUE(keys->ready());
    platform::JackMidiInDevices devices;
    Heard heard;
    auto device = listen(devices, 0, heard);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(waitUntil(20s, [&] { return keys->connections().size() == 1; }));

    keys.reset();
    ASSERT_TRUE(miditest::waitForJackPortGone("comeback:out"));
    devices.reconnect();
    EXPECT_FALSE(devices.sourcePresent(0));
    keys = std::make_unique<JackTestSender>("comeback");
    ASSERT_TRUE(keys->ready());
    platform::JackAsioDriver driver;
    ASSERT_TRUE(driver.init(nullptr));
    ASSERT_EQ(devices.hostClientName(), driver.clientName());
    devices.reconnect();
    ASSERT_TRUE(waitUntil(20s, [&] { return keys->connections().size() == 1; }));
    ASSERT_TRUE(keys->send({{0x90, 0x45, 0x64}}));
    EXPECT_TRUE(waitUntil(20s, [&] { return heard.count.load() == 1; }));
    EXPECT_EQ(heard.last.load(), 0x644590u);
    device.reset();
}

// Our own input on the driver's client is wired by the user alone, and heard once wired.
TEST_F(JackPatchbay, OurInputOnTheDriversClientIsHeardOnceWiredByHand) {
    platform::JackMidiInDevices devices;
    platform::JackAsioDriver driver;
    ASSERT_TRUE(driver.init(nullptr));
    Heard heard;
    auto device = listen(devices, devices.ownInputDevice(), heard);
    ASSERT_NE(device, nullptr);
    const std::string ours = driver.clientName() + ":midi_in";
    EXPECT_EQ(patchbay.connections(ours), 0);
    JackTestSender keys("byhand");
    ASSERT_TRUE(keys.ready());
    devices.reconnect();
    ASSERT_TRUE(keys.waitForCycles(3));
    EXPECT_EQ(patchbay.connections(ours), 0) << "a source that appears is not wired to it";
    ASSERT_EQ(jack_connect(keys.client(), keys.portName().c_str(), ours.c_str()), 0);
    ASSERT_TRUE(waitUntil(20s, [&] { return patchbay.connections(ours) == 1; }));
    ASSERT_TRUE(keys.send({{0x90, 0x40, 0x50}}));
    EXPECT_TRUE(waitUntil(20s, [&] { return heard.count.load() == 1; }));
    EXPECT_EQ(heard.last.load(), 0x504090u);
    device.reset();
}

// A source away for a while is looked for at every watch, but never connected while it is
// away: the server would log a failed connection each time.
TEST_F(JackPatchbay, AnAbsentSourceLeavesNoLineInTheServersLog) {
    const std::string log = "/tmp/" + server_->name() + ".log";
    const auto unknownPortLines = [&] {
        std::ifstream in(log);
        int lines = 0;
        for (std::string line; std::getline(in, line);) lines += line.find("Unknown") != std::string::npos ? 1 : 0;
        return lines;
    };
    auto keys = std::make_unique<JackTestSender>("away");
    ASSERT_TRUE(keys->ready());
    platform::JackMidiInDevices devices;
    Heard heard;
    auto device = listen(devices, 0, heard);
    ASSERT_NE(device, nullptr);
    keys.reset();
    ASSERT_TRUE(miditest::waitForJackPortGone("away:out"));
    const int before = unknownPortLines();
    JackTestSender clock("clock");
    ASSERT_TRUE(clock.ready());
    for (int watch = 0; watch < 5; ++watch) {
        devices.reconnect();
        ASSERT_TRUE(clock.waitForCycles(3));
    }
    EXPECT_EQ(unknownPortLines(), before);
    device.reset();
}

// The driver and the MIDI-in devices share one client under the program's name (here a session
// manager's client id), whichever comes first and whichever stays: never a second client, never
// one the server renamed. Through every step the source stays connected, the wiring a user made
// to our own input stays, and what the source plays is heard once.
TEST_F(JackPatchbay, DriverAndDevicesShareOneClientUnderTheProgramsNameInEveryOrder) {
    const std::string name = "Tarvessa.nKEYS";
    const ScopedClientName session(name);
    JackTestSender keys("keys");
    JackTestSender wired("wired");
    ASSERT_TRUE(keys.ready());
    ASSERT_TRUE(wired.ready());
    const auto ours = [&] { return patchbay.clientsNamed("Tarvessa"); };
    const std::set<std::string> justOurName{name};
    struct Order {
        const char* what;
        bool driverFirst;
        bool driverGoesFirst;
    };
    const Order orders[] = {{"devices, driver; driver goes", false, true},
                            {"driver, devices; driver goes", true, true},
                            {"driver, devices; devices go", true, false},
                            {"devices, driver; devices go", false, false}};
    for (const Order& order : orders) {
        SCOPED_TRACE(order.what);
        auto driver = std::make_unique<platform::JackAsioDriver>();
        if (order.driverFirst) {
            ASSERT_TRUE(driver->init(nullptr));
            EXPECT_EQ(ours(), justOurName);
        }
        auto devices = std::make_unique<platform::JackMidiInDevices>();
        ASSERT_EQ(devices->hostClientName(), name);
        EXPECT_EQ(ours(), justOurName);
        Heard heard;
        auto device = listen(*devices, 0, heard);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(jack_connect(wired.client(), wired.portName().c_str(), (name + ":midi_in").c_str()), 0);
        ASSERT_TRUE(heardNext(keys, heard, 0x40));
        if (!order.driverFirst) {
            ASSERT_TRUE(driver->init(nullptr));
            EXPECT_EQ(driver->clientName(), name);
            EXPECT_EQ(ours(), justOurName);
            EXPECT_TRUE(heardNext(keys, heard, 0x41)) << "with the driver";
        }
        EXPECT_EQ(devices->inputPortName(0), name + ":midi_in_1");
        if (order.driverGoesFirst) {
            driver.reset();
            EXPECT_EQ(ours(), justOurName);
            EXPECT_EQ(devices->hostClientName(), name);
            EXPECT_EQ(patchbay.connections(name + ":out_1"), -1) << "the driver's ports went with it";
            EXPECT_TRUE(heardNext(keys, heard, 0x42)) << "after the driver";
            EXPECT_EQ(wired.connections(), std::vector<std::string>{name + ":midi_in"});
        } else {
            device.reset();
            devices.reset();
            EXPECT_EQ(ours(), justOurName);
            EXPECT_EQ(patchbay.connections(name + ":midi_in"), -1) << "the devices' ports went with them";
            EXPECT_EQ(patchbay.connections(name + ":out_1"), 1);
        }
        device.reset();
        devices.reset();
        driver.reset();
        ASSERT_TRUE(waitUntil(20s, [&] { return ours().empty(); }));
    }
}

// A session switch gives the program a new client id: the next client to open carries it. The
// devices move to the driver's client under the new name when the driver comes back, stay on it
// when the driver goes, and on their own take the new name at the next look; each time the
// source and the user's wiring come along, and nothing under an old name stays.
TEST_F(JackPatchbay, ANewSessionNameReachesTheClientWithTheWiringKept) {
    ScopedClientName session("Tarvessa.nONE");
    JackTestSender keys("keys");
    JackTestSender wired("wired");
    ASSERT_TRUE(keys.ready());
    ASSERT_TRUE(wired.ready());
    const auto ours = [&] { return patchbay.clientsNamed("Tarvessa"); };
    platform::JackMidiInDevices devices;
    Heard heard;
    auto device = listen(devices, 0, heard);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(jack_connect(wired.client(), wired.portName().c_str(), "Tarvessa.nONE:midi_in"), 0);
    auto driver = std::make_unique<platform::JackAsioDriver>();
    ASSERT_TRUE(driver->init(nullptr));
    ASSERT_TRUE(heardNext(keys, heard, 0x40));

    // As a switch does: the driver goes, the name changes, the driver comes back.
    driver.reset();
    platform::setClientName("Tarvessa.nTWO");
    driver = std::make_unique<platform::JackAsioDriver>();
    ASSERT_TRUE(driver->init(nullptr));
    EXPECT_EQ(driver->clientName(), "Tarvessa.nTWO");
    EXPECT_EQ(devices.hostClientName(), "Tarvessa.nTWO");
    EXPECT_EQ(ours(), std::set<std::string>{"Tarvessa.nTWO"});
    EXPECT_EQ(keys.connections(), std::vector<std::string>{"Tarvessa.nTWO:midi_in_1"});
    EXPECT_EQ(wired.connections(), std::vector<std::string>{"Tarvessa.nTWO:midi_in"});
    EXPECT_TRUE(heardNext(keys, heard, 0x41)) << "on the driver's client";
    driver.reset();
    EXPECT_EQ(ours(), std::set<std::string>{"Tarvessa.nTWO"});
    EXPECT_TRUE(heardNext(keys, heard, 0x42)) << "on after the driver went";

    // No driver to reopen: the next look does.
    platform::setClientName("Tarvessa.nTHREE");
    devices.reconnect();
    EXPECT_EQ(devices.hostClientName(), "Tarvessa.nTHREE");
    EXPECT_EQ(ours(), std::set<std::string>{"Tarvessa.nTHREE"});
    EXPECT_EQ(keys.connections(), std::vector<std::string>{"Tarvessa.nTHREE:midi_in_1"});
    EXPECT_EQ(wired.connections(), std::vector<std::string>{"Tarvessa.nTHREE:midi_in"});
    EXPECT_TRUE(heardNext(keys, heard, 0x43)) << "under the new name";
    device.reset();
}

// A second driver beside the first cannot share its client (the ports are taken): it gets one of
// its own, which the server names as it can, and the first keeps the name.
TEST_F(JackPatchbay, ASecondDriverGetsAClientOfItsOwn) {
    platform::JackAsioDriver first;
    ASSERT_TRUE(first.init(nullptr));
    platform::JackAsioDriver second;
    ASSERT_TRUE(second.init(nullptr));
    EXPECT_EQ(first.clientName(), "Tarvessa");
    EXPECT_NE(second.clientName(), "Tarvessa");
    EXPECT_EQ(patchbay.connections(second.clientName() + ":out_1"), 1);
}

}  // namespace
