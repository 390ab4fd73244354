#pragma once
// A JACK MIDI sender of our own, for streams the third-party senders do not make: system
// exclusive, running status across events, real-time bytes inside messages. It can also pose as
// a hardware port (physical, with an alias) or flood its port with notes.

#include "tests/support/jack/XrunCounter.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace miditest {

class JackTestSender {
public:
    // `alias`, when given, makes the port a physical one carrying that alias, as a bridge does.
    explicit JackTestSender(const std::string& clientName, const std::string& alias = {});
    ~JackTestSender();
    JackTestSender(const JackTestSender&) = delete;
    JackTestSender& operator=(const JackTestSender&) = delete;

    bool ready() const { return port_ != nullptr; }
    std::string portName() const;
    jack_client_t* client() const { return client_; }

    // Writes the events (one JACK MIDI event each) in the next process cycle and waits until
    // they are written. The events must stay alive until it returns.
    bool send(const std::vector<std::vector<std::uint8_t>>& events);
    // Writes each event at its offset in the next process cycle (offsets ascending and below the
    // period) and waits until they are written; `cycleStart` is that cycle's frame time.
    struct TimedEvent {
        jack_nframes_t offset;
        std::vector<std::uint8_t> bytes;
    };
    bool sendAt(const std::vector<TimedEvent>& events, jack_nframes_t& cycleStart);
    // The same in two steps, for the first cycle that starts at or after the frame time
    // `firstCycle`: several senders armed for one frame write in the same cycle.
    void armAt(const std::vector<TimedEvent>& events, jack_nframes_t firstCycle);
    bool waitUntilSent(const std::vector<TimedEvent>& events, jack_nframes_t& cycleStart);
    // While on, every cycle carries one note on.
    void flood(bool on) { flood_.store(on, std::memory_order_release); }
    // The ports ours is connected to.
    std::vector<std::string> connections() const;
    // Waits until the server has run `count` more process cycles (false if it stops first):
    // the measure of "long enough for anything to have arrived" on a machine of any speed.
    bool waitForCycles(int count) const;
    // Waits until the server's shutdown notice has reached this client (false after a minute).
    bool waitForServerGone() const;
    // Periods the server reported late: a client not run in such a period never reads what was
    // sent in it, so MIDI may be lost without a fault of the receiver's.
    int xruns() const { return xruns_.count(); }

private:
    static int process(jack_nframes_t frames, void* self);
    static void shutdown(void* self);

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::atomic<const std::vector<std::vector<std::uint8_t>>*> pending_{nullptr};
    std::atomic<const std::vector<TimedEvent>*> pendingTimed_{nullptr};
    std::atomic<jack_nframes_t> timedCycleStart_{0};
    std::atomic<jack_nframes_t> firstCycle_{0};
    std::atomic<bool> waitsForCycle_{false};
    std::atomic<bool> flood_{false};
    std::atomic<std::uint64_t> cycles_{0};
    std::atomic<bool> serverGone_{false};
    testsupport::XrunCounter xruns_;
};

// Waits until a port of that full name exists on the current server.
bool waitForJackPort(const std::string& portName, int timeoutMilliseconds = 5000);
// Waits until no port of that full name is left.
bool waitForJackPortGone(const std::string& portName, int timeoutMilliseconds = 10000);
// Waits until no client but the server's own ("system") has a port left: a sender killed at the
// end of a test leaves the graph a little later, and one still there would take the name the next
// test gives its own sender.
bool waitForOnlySystemPorts(int timeoutMilliseconds = 10000);

}  // namespace miditest
