/*
 * Plays MIDI events from a test thread through a JACK output port, and polls the server for ports
 * that should appear or vanish. The sending methods hand the process callback a pointer to the
 * caller's vector, not a copy; the callback writes the events into one cycle and nulls the
 * pointer, which is the signal the waiting thread polls for. The vector must therefore stay alive
 * and unchanged until the wait has ended. The port checks at the end use a short-lived client of
 * their own.
 */
#include "tests/support/jack/JackTestSender.h"

#include "tests/support/WaitUntil.h"

#include <jack/midiport.h>

#include <chrono>
#include <thread>

namespace miditest {

JackTestSender::JackTestSender(const std::string& clientName, const std::string& alias) {
    jack_status_t status{};
    client_ = jack_client_open(clientName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName),
                               &status);
    if (client_ == nullptr) return;
    unsigned long flags = JackPortIsOutput;
    // With an alias the port also carries the flags of a hardware port, so a client that looks for
    // physical ports finds it.
    if (!alias.empty()) flags |= JackPortIsPhysical | JackPortIsTerminal;
    jack_port_t* port = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, flags, 0);
    if (port == nullptr) return;
    if (!alias.empty()) jack_port_set_alias(port, alias.c_str());
    // Set before activation: the process callback reads it from then on.
    port_ = port;
    jack_set_process_callback(client_, &JackTestSender::process, this);
    jack_on_shutdown(client_, &JackTestSender::shutdown, this);
    xruns_.attachTo(client_);
    // A null port_ makes send() and sendAt() return false at once; the client stays open until the
    // destructor closes it.
    if (jack_activate(client_) != 0) port_ = nullptr;
}

JackTestSender::~JackTestSender() {
    if (client_ != nullptr) jack_client_close(client_);
}

std::string JackTestSender::portName() const { return port_ != nullptr ? jack_port_name(port_) : std::string{}; }

bool JackTestSender::send(const std::vector<std::vector<std::uint8_t>>& events) {
    if (port_ == nullptr) return false;
    pending_.store(&events, std::memory_order_release);
    // Only a hang ends here: a busy machine may delay a cycle a long time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pending_.load(std::memory_order_acquire) != nullptr) {
        if (std::chrono::steady_clock::now() > deadline) {
            // The exchange fails when the callback has cleared the pointer since the last check.
            // The events did go out then, so a failed exchange returns true.
            const auto* expected = &events;
            // Taken back if the process callback did not get to it.
            return !pending_.compare_exchange_strong(expected, nullptr);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool JackTestSender::sendAt(const std::vector<TimedEvent>& events, jack_nframes_t& cycleStart) {
    if (port_ == nullptr) return false;
    // Clears what an earlier armAt() may have left set, so that the next cycle takes the events
    // whatever its start frame.
    waitsForCycle_.store(false, std::memory_order_relaxed);
    pendingTimed_.store(&events, std::memory_order_release);
    return waitUntilSent(events, cycleStart);
}

// Returns without waiting; waitUntilSent() with the same vector completes the call. The pointer is
// stored last because its release store is what makes the two relaxed values before it visible to
// the callback.
void JackTestSender::armAt(const std::vector<TimedEvent>& events, jack_nframes_t firstCycle) {
    firstCycle_.store(firstCycle, std::memory_order_relaxed);
    waitsForCycle_.store(true, std::memory_order_relaxed);
    pendingTimed_.store(&events, std::memory_order_release);
}

bool JackTestSender::waitUntilSent(const std::vector<TimedEvent>& events, jack_nframes_t& cycleStart) {
    if (port_ == nullptr) return false;
    // The limit runs from this call, not from the armed cycle: events armed more than 20 s ahead,
    // 882000 frames at 44100 Hz, are taken back and reported as not sent.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pendingTimed_.load(std::memory_order_acquire) != nullptr) {
        if (std::chrono::steady_clock::now() > deadline) {
            const auto* expected = &events;
            // If the exchange fails because the callback has just finished, the loop ends at its
            // next check and the call succeeds.
            if (pendingTimed_.compare_exchange_strong(expected, nullptr)) return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The callback stores this value before it nulls the pointer, so it belongs to the events just
    // sent.
    cycleStart = timedCycleStart_.load(std::memory_order_acquire);
    return true;
}

std::vector<std::string> JackTestSender::connections() const {
    std::vector<std::string> names;
    if (port_ == nullptr) return names;
    const char** connected = jack_port_get_all_connections(client_, port_);
    // JACK returns null rather than an empty list when nothing is connected, so the array itself
    // is tested too.
    for (const char** name = connected; name != nullptr && *name != nullptr; ++name) names.emplace_back(*name);
    if (connected != nullptr) jack_free(connected);
    return names;
}

bool JackTestSender::waitForCycles(int count) const {
    if (port_ == nullptr) return false;
    const std::uint64_t target = cycles_.load(std::memory_order_acquire) + static_cast<std::uint64_t>(count);
    return testsupport::waitUntil(std::chrono::seconds(60),
                                  [&] { return cycles_.load(std::memory_order_acquire) >= target; });
}

// The flag is set by the shutdown callback and not cleared again, so later calls return true at
// once. A sender whose client did not open waits the full minute and returns false.
bool JackTestSender::waitForServerGone() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!serverGone_.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void JackTestSender::shutdown(void* self) {
    static_cast<JackTestSender*>(self)->serverGone_.store(true, std::memory_order_release);
}

int JackTestSender::process(jack_nframes_t frames, void* self) {
    auto& sender = *static_cast<JackTestSender*>(self);
    sender.cycles_.fetch_add(1, std::memory_order_release);
    void* buffer = jack_port_get_buffer(sender.port_, frames);
    // JACK does not empty a MIDI output buffer between cycles; without this, old events would be
    // sent again.
    jack_midi_clear_buffer(buffer);
    jack_nframes_t time = 0;
    if (const auto* events = sender.pending_.load(std::memory_order_acquire); events != nullptr) {
        for (const auto& event : *events) {
            // Untimed events take one frame each, so three of them go out at offsets 0, 1 and 2. A
            // list longer than the cycle is cut here, not carried over to the next one.
            if (time >= frames) break;
            jack_midi_event_write(buffer, time++, event.data(), event.size());
        }
        sender.pending_.store(nullptr, std::memory_order_release);
    }
    const auto* timed = sender.pendingTimed_.load(std::memory_order_acquire);
    const jack_nframes_t cycleStart = jack_last_frame_time(sender.client_);
    // The signed difference keeps the order right when the 32-bit frame counter wraps: with
    // firstCycle_ at 10, a cycle starting at 4294967290 gives -16 and still waits. A target inside
    // a cycle is met by the following one: 1100 waits past the cycle at 1024 and goes out in the
    // one at 1280.
    if (timed != nullptr && sender.waitsForCycle_.load(std::memory_order_relaxed) &&
        static_cast<std::int32_t>(cycleStart - sender.firstCycle_.load(std::memory_order_relaxed)) < 0) {
        timed = nullptr;  // armed for a later cycle
    }
    if (timed != nullptr) {
        for (const auto& event : *timed) {
            // Offsets must be in ascending order and below the period length, since the first one
            // outside the cycle ends the list and the rest are not sent later.
            if (event.offset >= frames) break;
            jack_midi_event_write(buffer, event.offset, event.bytes.data(), event.bytes.size());
        }
        sender.timedCycleStart_.store(cycleStart, std::memory_order_release);
        sender.pendingTimed_.store(nullptr, std::memory_order_release);
    }
    // Adds one note to each cycle that has a frame left, at the offset after the untimed events.
    if (sender.flood_.load(std::memory_order_acquire) && time < frames) {
        const std::uint8_t note[] = {0x90, 0x3C, 0x64};
        jack_midi_event_write(buffer, time, note, sizeof(note));
    }
    return 0;
}

namespace {

// Polls every 20 ms until the port's presence matches the wanted state. The check comes before the
// deadline test, so even a timeout of 0 looks once. When no server answers the result is false for
// both states: a port does not count as gone because its server is.
bool waitForJackPortPresence(const std::string& portName, bool present, int timeoutMilliseconds) {
    jack_status_t status{};
    jack_client_t* client = jack_client_open("tvtest-probe", JackNoStartServer, &status);
    if (client == nullptr) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    bool reached = false;
    while (!(reached = (jack_port_by_name(client, portName.c_str()) != nullptr) == present) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    jack_client_close(client);
    return reached;
}

}  // namespace

bool waitForJackPort(const std::string& portName, int timeoutMilliseconds) {
    return waitForJackPortPresence(portName, true, timeoutMilliseconds);
}

bool waitForJackPortGone(const std::string& portName, int timeoutMilliseconds) {
    return waitForJackPortPresence(portName, false, timeoutMilliseconds);
}

bool waitForOnlySystemPorts(int timeoutMilliseconds) {
    jack_status_t status{};
    jack_client_t* client = jack_client_open("tvtest-probe", JackNoStartServer, &status);
    if (client == nullptr) return false;
    // Asked back from JACK, which may have changed the requested name if another client already
    // held it.
    const std::string own = std::string(jack_get_client_name(client)) + ":";
    const auto othersLeft = [&] {
        const char** ports = jack_get_ports(client, nullptr, nullptr, 0);
        bool left = false;
        for (const char** name = ports; name != nullptr && *name != nullptr && !left; ++name) {
            const std::string port(*name);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            left = port.rfind("system:", 0) != 0 && port.rfind(own, 0) != 0;
        }
        if (ports != nullptr) jack_free(ports);
        return left;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    bool left = false;
    while ((left = othersLeft()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    jack_client_close(client);
    return !left;
}

}  // namespace miditest
