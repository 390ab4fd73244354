#pragma once
// The ASIO-style driver over a JACK server: one JACK client whose ports are the driver's
// channels. Its only buffer size is the server's period and its only rate the server's rate;
// every JACK period is one buffer switch, on alternating halves of the double buffers, whose
// sample position is the server's frame time at the period's start. A period change reaches the
// host as a reset request; a server that goes away leaves a driver that answers ASE_NotPresent,
// so the host can load it again once a server runs. Its client is the program's one client
// (JackSharedClient.h), which the MIDI-in devices hold too: it keeps its name whichever of them
// comes first or stays last.

#include "platform/HandOverGate.h"
#include "platform/RealTime.h"
#include "platform/asio/AsioDriver.h"
#include "platform/jack/JackSharedClient.h"

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class JackAudioClient;

class JackAsioDriver final : public AsioDriver, private JackClientHolder {
public:
    static constexpr const char* kDriverName = "JACK";
    // Eight stereo pairs whatever the machine has: each window can play into a pair of its own.
    static constexpr std::int32_t kMinimumOutputs = 16;
    static constexpr std::int32_t kMaximumChannels = 32;
    // How long stopping waits for a buffer switch that already began: many periods.
    static constexpr std::chrono::milliseconds kSwitchWait{2000};
    // Which ports are connected is looked at after each notice of a change, once the server's
    // cycles use it (waited for in steps of kConnectionsPoll, at most kConnectionsSettle), and
    // after kConnectionsLookAgain without one.
    static constexpr std::chrono::milliseconds kConnectionsPoll{2};
    static constexpr std::chrono::milliseconds kConnectionsSettle{500};
    static constexpr std::chrono::milliseconds kConnectionsLookAgain{1000};

    JackAsioDriver();
    ~JackAsioDriver() override;
    JackAsioDriver(const JackAsioDriver&) = delete;
    JackAsioDriver& operator=(const JackAsioDriver&) = delete;

    bool init(void* sysRef) override;
    void getDriverName(char name[kAsioNameBytes]) override;
    std::int32_t getDriverVersion() override;
    void getErrorMessage(char text[kAsioErrorMessageBytes]) override;
    ASIOError start() override;
    ASIOError stop() override;
    ASIOError getChannels(std::int32_t* inputs, std::int32_t* outputs) override;
    ASIOError getLatencies(std::int32_t* input, std::int32_t* output) override;
    ASIOError getBufferSize(std::int32_t* minimum, std::int32_t* maximum, std::int32_t* preferred,
                            std::int32_t* granularity) override;
    ASIOError canSampleRate(ASIOSampleRate rate) override;
    ASIOError getSampleRate(ASIOSampleRate* rate) override;
    ASIOError setSampleRate(ASIOSampleRate rate) override;
    ASIOError getChannelInfo(ASIOChannelInfo* info) override;
    ASIOError createBuffers(ASIOBufferInfo* infos, std::int32_t channelCount, std::int32_t bufferSize,
                            const ASIOCallbacks* callbacks) override;
    ASIOError disposeBuffers() override;
    ASIOError controlPanel() override;
    TV_REALTIME ASIOError outputReady() override;

    // The JACK client's name (it may carry a suffix when the name was taken), for connecting to it.
    std::string clientName() const;

private:
    struct ActiveChannel {
        jack_port_t* port;
        float* halves[2];
        std::size_t portIndex;  // in inputPorts_ or outputPorts_
    };

    // JackClientHolder: the shared client's callbacks, in the audio role.
    TV_REALTIME void cycle(jack_nframes_t frames) override;
    void serverShutdown() override;
    void bufferSizeChanged(jack_nframes_t frames) override;
    void latency(jack_latency_callback_mode_t mode) override;
    void connectionsChanged() override;
    // The process callback's: whether output port `index` is wired (and so written); whether an
    // unwired one is still to be cleared.
    TV_REALTIME bool outputWired(std::size_t index);
    TV_REALTIME bool silenceUnwired(std::size_t index);
    // The messenger's: which ports have a connection now, for the process callback; after a
    // notice, once the server's cycles read the connections it was about.
    void lookAtConnections(std::unique_lock<std::mutex>& messengerLock, bool afterNotice);
    // Unregisters the ports while the server is there, and lets the client go.
    void releaseClient();
    void messengerLoop();
    bool stopSwitching();
    void disposeBuffersLocked();
    bool alive() const;

    // Where the MIDI-in devices that ride on the client are read from, looked up once.
    JackAudioClient* const hub_;

    // Control-thread state (and the messenger thread's, under controlMutex_).
    std::recursive_mutex controlMutex_;
    jack_client_t* client_ = nullptr;
    std::vector<jack_port_t*> inputPorts_;
    std::vector<jack_port_t*> outputPorts_;
    std::vector<float> bufferMemory_;
    std::string errorMessage_;
    ASIOCallbacks callbacks_{};
    bool buffersCreated_ = false;
    // A buffer switch did not return within kSwitchWait (the host's callback is stuck): the
    // buffers it may come back to stay as they are, and no new ones are made, until it is seen
    // to have left.
    bool switchStuck_ = false;

    // Read by the process callback once `running_` is seen set; written only while it is clear
    // and no cycle that saw it set is still inside `cycles_`.
    std::vector<ActiveChannel> activeInputs_;
    std::vector<ActiveChannel> activeOutputs_;
    // The output ports no buffer was made for (indices in outputPorts_): the switch writes
    // every other one whole.
    std::vector<std::size_t> idleOutputs_;
    std::int32_t blockFrames_ = 0;
    bool useTimeInfo_ = false;

    // Process-thread only.
    std::int32_t nextHalf_ = 0;
    // Cycles each output port is still to be cleared once it is found unwired.
    static constexpr std::uint8_t kClearsWhenUnwired = 4;
    std::array<std::uint8_t, kMaximumChannels> clearsLeft_{};
    std::uint64_t samplePosition_ = 0;
    ASIOTime time_{};
    double rate_ = 0.0;

    // Shared between the process callback, JACK's notification thread and the control thread.
    std::atomic<bool> running_{false};
    std::atomic<bool> serverGone_{false};
    std::atomic<std::int32_t> period_{0};
    // Whether each port (by its index) has a connection, as the messenger last found: a port
    // nobody reads is not fetched from the server or written, and an input nobody feeds reads
    // as the silence the server would hand out. Each fetch costs the process thread a trip
    // through the server's port table, and most of the sixteen outputs are usually unwired.
    // Until the messenger has looked, every port counts as connected.
    std::array<std::atomic<bool>, kMaximumChannels> inputConnected_;
    std::array<std::atomic<bool>, kMaximumChannels> outputConnected_;
    // Counted by the process callback, so the messenger can tell when the server's cycles read
    // the connections it was told of.
    std::atomic<std::uint32_t> cyclesRun_{0};
    // Every process cycle passes through it; stopping waits there for the cycle in flight.
    HandOverGate cycles_;

    // Sends reset requests to the host from a thread of ours: the host restarts the driver from
    // inside the message, which JACK's own notification thread must not do.
    std::mutex messengerMutex_;
    std::condition_variable messengerWake_;
    bool resetRequested_ = false;
    bool connectionsToLook_ = true;
    bool messengerQuit_ = false;
    std::thread messenger_;
};

}  // namespace platform
