#pragma once
// A small JACK client that records its input ports into memory, for checking what another
// client played. Its process callback only copies into storage reserved up front.

#include "tests/support/jack/XrunCounter.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class JackRecorder {
public:
    JackRecorder(const std::string& clientName, int channels, double seconds);
    ~JackRecorder();
    JackRecorder(const JackRecorder&) = delete;
    JackRecorder& operator=(const JackRecorder&) = delete;

    bool ok() const { return client_ != nullptr; }
    std::string portName(int channel) const;
    // Connects the first port whose full name matches `pattern` (a JACK regular expression).
    bool connectFrom(const std::string& pattern, int channel);
    // Whether the first port matching `pattern` is connected to the port named `to`.
    bool isConnected(const std::string& pattern, const std::string& to) const;
    // Starts a take afresh: the next period the server runs is the first one recorded. The
    // process thread itself drops the last take's frames, so a period still running from before
    // cannot write into the new one.
    void start() {
        freshTake_.store(true, std::memory_order_release);
        recording_.store(true, std::memory_order_release);
    }
    void stop() { recording_.store(false, std::memory_order_release); }
    // Frames recorded in this take: none until its first period has run.
    std::size_t frames() const {
        return freshTake_.load(std::memory_order_acquire) ? 0 : count_.load(std::memory_order_acquire);
    }
    // Where the frame of that server frame time was recorded, or -1 when it was not (before or
    // after the recording, or in a period the recorder missed).
    std::int64_t indexOfFrameTime(jack_nframes_t frameTime) const;
    std::vector<float> channel(int c) const;
    int lastPeriod() const { return period_.load(std::memory_order_relaxed); }
    int sampleRate() const;
    // Waits until the server has run `count` more periods (false if none came for a minute): a
    // late period is reported a little after it.
    bool waitForCycles(int count) const;
    // Periods the server reported late (an overloaded machine): the graph's audio is not whole
    // then, whoever played it.
    int xruns() const { return xruns_.count(); }

private:
    static int process(jack_nframes_t frames, void* self);

    jack_client_t* client_ = nullptr;
    std::vector<jack_port_t*> ports_;
    std::vector<std::vector<float>> data_;
    std::atomic<bool> recording_{false};
    std::atomic<bool> freshTake_{false};
    std::atomic<std::size_t> count_{0};
    // Per recorded period: the server's frame time of its first frame and its length.
    struct Period {
        jack_nframes_t start;
        jack_nframes_t frames;
    };
    std::vector<Period> periods_;
    std::atomic<std::size_t> periodCount_{0};
    std::atomic<int> period_{0};
    testsupport::XrunCounter xruns_;
    std::atomic<std::uint64_t> cycles_{0};
};
