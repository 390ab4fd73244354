#pragma once
// A JACK MIDI receiver of our own beside the manager under test: it records the frame at which
// each MIDI clock was placed (cycle start plus the event's offset), so a tempo can be measured
// in the frames that really passed, and the clocks the graph really carried can be counted.
// The cycle start is the server's current one: a probe running a cycle late stamps it a cycle
// late.

#include "tests/support/jack/XrunCounter.h"

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace miditest {

class JackClockProbe {
public:
    explicit JackClockProbe(const std::string& clientName);
    ~JackClockProbe();
    JackClockProbe(const JackClockProbe&) = delete;
    JackClockProbe& operator=(const JackClockProbe&) = delete;

    bool ready() const { return port_ != nullptr; }
    bool connectFrom(const std::string& sourcePort) const;

    // The frames of the clocks received so far, in order.
    std::vector<jack_nframes_t> clockFrames() const;
    std::size_t clocks() const { return count_.load(std::memory_order_acquire); }
    // Late cycles the server reported: in one, a client may read a buffer its source has not
    // written yet, and so miss that cycle's clocks or see the last cycle's again.
    int xruns() const { return xruns_.count(); }

private:
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::array<jack_nframes_t, 8192> frames_{};
    std::atomic<std::size_t> count_{0};
    testsupport::XrunCounter xruns_;
};

}  // namespace miditest
