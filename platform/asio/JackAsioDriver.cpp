#include "platform/asio/JackAsioDriver.h"

#include "platform/ErrorReporter.h"
#include "platform/RenderThreadPriority.h"
#include "platform/asio/JackControlProgram.h"
#include "platform/jack/JackAudioClient.h"
#include "platform/jack/JackPrettyName.h"
#include "platform/jack/JackTransport.h"

#include <jack/thread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace platform {
namespace {

// JACK carries 32-bit floats in the machine's order.
constexpr ASIOSampleType kJackSampleType = ASIOSTFloat32LSB;

std::int32_t countPorts(jack_client_t* client, unsigned long flags) {
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
    if (ports == nullptr) return 0;
    std::int32_t n = 0;
    while (ports[n] != nullptr) ++n;
    jack_free(ports);
    return n;
}

// The first pair only: it is the one a window plays into unless told otherwise; the other pairs
// are there for windows the user routes elsewhere.
void connectToPlayback(jack_client_t* client, const std::vector<jack_port_t*>& outputs) {
    const char** physical =
        jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    if (physical == nullptr) return;
    for (std::size_t i = 0; i < outputs.size() && i < 2 && physical[i] != nullptr; ++i) {
        jack_connect(client, jack_port_name(outputs[i]), physical[i]);
    }
    jack_free(physical);
}

void copyText(char* destination, std::size_t size, const std::string& text) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}

}  // namespace

JackAsioDriver::JackAsioDriver() : hub_(&JackAudioClient::instance()) {
    for (auto& connected : inputConnected_) connected.store(true, std::memory_order_relaxed);
    for (auto& connected : outputConnected_) connected.store(true, std::memory_order_relaxed);
}

JackAsioDriver::~JackAsioDriver() {
    if (messenger_.joinable()) {
        {
            std::lock_guard lock(messengerMutex_);
            messengerQuit_ = true;
        }
        messengerWake_.notify_all();
        messenger_.join();
    }
    std::lock_guard lock(controlMutex_);
    if (!stopSwitching()) {
        // The host's callback may still come back to the buffers: they outlive the driver.
        static_cast<void>(new std::vector<float>(std::move(bufferMemory_)));
    }
    if (client_ != nullptr) {
        withdrawTransport();
        // What rides on the client moves off it while its cycles still run.
        hub_->closing(client_, !serverGone_.load(std::memory_order_acquire));
        releaseClient();
    }
}

void JackAsioDriver::releaseClient() {
    // The client may stay, held by the MIDI-in devices: no cycle or notice may reach this driver
    // any more, and its ports go with it.
    JackSharedClient& shared = JackSharedClient::instance();
    shared.detach(client_, JackSharedClient::kAudioRole);
    if (!serverGone_.load(std::memory_order_acquire)) {
        for (auto* ports : {&inputPorts_, &outputPorts_}) {
            for (jack_port_t* port : *ports) {
                clearPrettyName(client_, port);
                jack_port_unregister(client_, port);
            }
        }
    }
    inputPorts_.clear();
    outputPorts_.clear();
    shared.release(client_, JackSharedClient::kAudioRole);
    client_ = nullptr;
}

bool JackAsioDriver::alive() const { return client_ != nullptr && !serverGone_.load(std::memory_order_acquire); }

bool JackAsioDriver::init(void* /*sysRef*/) {
    std::lock_guard lock(controlMutex_);
    if (client_ != nullptr) return alive();
    // Never start a server on the user's behalf: no server means no driver.
    client_ = JackSharedClient::instance().acquire(JackSharedClient::kAudioRole);
    if (client_ == nullptr) {
        errorMessage_ = "The JACK server is not running";
        return false;
    }
    period_.store(static_cast<std::int32_t>(jack_get_buffer_size(client_)), std::memory_order_relaxed);
    rate_ = static_cast<double>(jack_get_sample_rate(client_));

    const std::int32_t playback = countPorts(client_, JackPortIsPhysical | JackPortIsInput);
    const std::int32_t capture = countPorts(client_, JackPortIsPhysical | JackPortIsOutput);
    const std::int32_t outputs = std::clamp(playback, kMinimumOutputs, kMaximumChannels);
    const std::int32_t inputs = std::min(capture, kMaximumChannels);
    char portName[32];
    bool registered = true;
    for (std::int32_t i = 0; i < inputs && registered; ++i) {
        std::snprintf(portName, sizeof portName, "in_%d", i + 1);
        jack_port_t* port = jack_port_register(client_, portName, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        registered = port != nullptr;
        if (registered) inputPorts_.push_back(port);
        if (registered) setPrettyName(client_, port, "In " + std::to_string(i + 1));
    }
    for (std::int32_t i = 0; i < outputs && registered; ++i) {
        std::snprintf(portName, sizeof portName, "out_%d", i + 1);
        jack_port_t* port = jack_port_register(client_, portName, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        registered = port != nullptr;
        if (registered) outputPorts_.push_back(port);
        if (registered) setPrettyName(client_, port, "Out " + std::to_string(i + 1));
    }
    if (!registered) {
        errorMessage_ = "The JACK client could not be set up";
        releaseClient();
        return false;
    }
    // The client is active already (it may carry the MIDI-in devices): its cycles reach the
    // driver only now that the ports are there, and the server asks for their latency anew.
    JackSharedClient::instance().attach(client_, JackSharedClient::kAudioRole, this);
    jack_recompute_total_latencies(client_);
    // Outputs go to the speakers once, so that an instrument sounds without a patchbay; inputs
    // stay unconnected: an instrument needs no microphone, and whoever wants one wires it.
    if (jackAutoConnect()) connectToPlayback(client_, outputPorts_);
    messenger_ = std::thread([this] { messengerLoop(); });
    // The MIDI-in devices move their ports onto this client: one client for audio and MIDI.
    hub_->opened(client_);
    publishJackTransport(client_);
    // The priority the server runs this client's process thread at (-1 for a server without
    // real-time scheduling): the pace the instruments' own render threads keep up with.
    setRenderThreadPriority(jack_client_real_time_priority(client_));
    return true;
}

void JackAsioDriver::getDriverName(char name[kAsioNameBytes]) { copyText(name, kAsioNameBytes, kDriverName); }

std::int32_t JackAsioDriver::getDriverVersion() { return 1; }

void JackAsioDriver::getErrorMessage(char text[kAsioErrorMessageBytes]) {
    std::lock_guard lock(controlMutex_);
    copyText(text, kAsioErrorMessageBytes, errorMessage_);
}

std::string JackAsioDriver::clientName() const {
    return client_ != nullptr ? std::string(jack_get_client_name(client_)) : std::string();
}

ASIOError JackAsioDriver::start() {
    std::lock_guard lock(controlMutex_);
    if (!alive()) return ASE_NotPresent;
    if (!buffersCreated_) return ASE_InvalidMode;
    if (running_.load(std::memory_order_relaxed)) return ASE_OK;
    nextHalf_ = 0;
    samplePosition_ = 0;
    running_.store(true, std::memory_order_seq_cst);
    return ASE_OK;
}

bool JackAsioDriver::stopSwitching() {
    running_.store(false, std::memory_order_seq_cst);
    // A buffer switch that already began finishes before the host may touch its buffers. The
    // process callback enters the gate before it looks at running_, so once the gate is passed
    // no switch runs or can start. A dead server runs no cycle, so this never waits long; a
    // switch already known stuck is only looked at once more.
    const Deadline deadline = switchStuck_ ? std::chrono::steady_clock::now() : deadlineIn(kSwitchWait);
    const bool wasStuck = switchStuck_;
    switchStuck_ = !cycles_.waitForLeave(deadline);
    if (switchStuck_ && !wasStuck) reportError({Problem::AudioThreadStuck, 0, kDriverName});
    return !switchStuck_;
}

ASIOError JackAsioDriver::stop() {
    std::lock_guard lock(controlMutex_);
    stopSwitching();
    return ASE_OK;
}

ASIOError JackAsioDriver::getChannels(std::int32_t* inputs, std::int32_t* outputs) {
    std::lock_guard lock(controlMutex_);
    if (!alive()) return ASE_NotPresent;
    *inputs = static_cast<std::int32_t>(inputPorts_.size());
    *outputs = static_cast<std::int32_t>(outputPorts_.size());
    return ASE_OK;
}

ASIOError JackAsioDriver::getLatencies(std::int32_t* input, std::int32_t* output) {
    std::lock_guard lock(controlMutex_);
    if (!alive()) return ASE_NotPresent;
    const std::int32_t period = period_.load(std::memory_order_relaxed);
    jack_latency_range_t range{0, 0};
    *input = period;
    *output = period;
    if (!inputPorts_.empty()) {
        jack_port_get_latency_range(inputPorts_[0], JackCaptureLatency, &range);
        *input += static_cast<std::int32_t>(range.max);
    }
    if (!outputPorts_.empty()) {
        jack_port_get_latency_range(outputPorts_[0], JackPlaybackLatency, &range);
        *output += static_cast<std::int32_t>(range.max);
    }
    return ASE_OK;
}

ASIOError JackAsioDriver::getBufferSize(std::int32_t* minimum, std::int32_t* maximum, std::int32_t* preferred,
                                        std::int32_t* granularity) {
    std::lock_guard lock(controlMutex_);
    if (!alive()) return ASE_NotPresent;
    const std::int32_t period = period_.load(std::memory_order_relaxed);
    *minimum = period;
    *maximum = period;
    *preferred = period;
    *granularity = 0;
    return ASE_OK;
}

ASIOError JackAsioDriver::canSampleRate(ASIOSampleRate rate) {
    std::lock_guard lock(controlMutex_);
    if (!alive()) return ASE_NotPresent;
    return rate == static_cast<double>(jack_get_sample_rate(client_)) ? ASE_OK : ASE_NoClock;
}

ASIOError JackAsioDriver::getSampleRate(ASIOSampleRate* rate) {
    std::lock_guard lock(controlMutex_);
    if (!alive()) return ASE_NotPresent;
    *rate = static_cast<double>(jack_get_sample_rate(client_));
    return ASE_OK;
}

ASIOError JackAsioDriver::setSampleRate(ASIOSampleRate rate) {
    // The server's rate is fixed while it runs; only that rate can be "set".
    return canSampleRate(rate);
}

ASIOError JackAsioDriver::getChannelInfo(ASIOChannelInfo* info) {
    std::lock_guard lock(controlMutex_);
    if (!alive()) return ASE_NotPresent;
    const auto& ports = info->isInput != ASIOFalse ? inputPorts_ : outputPorts_;
    if (info->channel < 0 || info->channel >= static_cast<std::int32_t>(ports.size())) return ASE_InvalidParameter;
    jack_port_t* port = ports[static_cast<std::size_t>(info->channel)];
    const auto& active = info->isInput != ASIOFalse ? activeInputs_ : activeOutputs_;
    info->isActive = std::any_of(active.begin(), active.end(), [&](const ActiveChannel& c) { return c.port == port; })
                         ? ASIOTrue
                         : ASIOFalse;
    info->channelGroup = 0;
    info->type = kJackSampleType;
    std::snprintf(info->name, kAsioNameBytes, "%s %d", info->isInput != ASIOFalse ? "In" : "Out", info->channel + 1);
    return ASE_OK;
}

ASIOError JackAsioDriver::createBuffers(ASIOBufferInfo* infos, std::int32_t channelCount, std::int32_t bufferSize,
                                        const ASIOCallbacks* callbacks) {
    std::lock_guard lock(controlMutex_);
    if (!alive()) return ASE_NotPresent;
    if (buffersCreated_) disposeBuffersLocked();
    // A switch still in the host's callback may come back to the old buffers.
    if (switchStuck_ && !stopSwitching()) return ASE_HWMalfunction;
    if (bufferSize != period_.load(std::memory_order_relaxed)) return ASE_InvalidMode;
    if (callbacks->bufferSwitch == nullptr && callbacks->bufferSwitchTimeInfo == nullptr) return ASE_InvalidParameter;
    for (std::int32_t i = 0; i < channelCount; ++i) {
        const auto& ports = infos[i].isInput != ASIOFalse ? inputPorts_ : outputPorts_;
        if (infos[i].channelNum < 0 || infos[i].channelNum >= static_cast<std::int32_t>(ports.size())) {
            return ASE_InvalidParameter;
        }
    }
    const std::size_t block = static_cast<std::size_t>(bufferSize);
    try {
        bufferMemory_.assign(static_cast<std::size_t>(channelCount) * 2 * block, 0.0f);
        activeInputs_.reserve(static_cast<std::size_t>(channelCount));
        activeOutputs_.reserve(static_cast<std::size_t>(channelCount));
        idleOutputs_.reserve(outputPorts_.size());
    } catch (const std::bad_alloc&) {
        bufferMemory_.clear();
        return ASE_NoMemory;
    }
    activeInputs_.clear();
    activeOutputs_.clear();
    for (std::int32_t i = 0; i < channelCount; ++i) {
        float* first = bufferMemory_.data() + static_cast<std::size_t>(i) * 2 * block;
        infos[i].buffers[0] = first;
        infos[i].buffers[1] = first + block;
        const bool input = infos[i].isInput != ASIOFalse;
        const auto& ports = input ? inputPorts_ : outputPorts_;
        const auto portIndex = static_cast<std::size_t>(infos[i].channelNum);
        ActiveChannel channel{ports[portIndex], {first, first + block}, portIndex};
        (input ? activeInputs_ : activeOutputs_).push_back(channel);
    }
    idleOutputs_.clear();
    for (std::size_t index = 0; index < outputPorts_.size(); ++index) {
        const bool active = std::any_of(activeOutputs_.begin(), activeOutputs_.end(),
                                        [index](const ActiveChannel& c) { return c.portIndex == index; });
        if (!active) idleOutputs_.push_back(index);
    }
    callbacks_ = *callbacks;
    useTimeInfo_ = callbacks_.bufferSwitchTimeInfo != nullptr && callbacks_.asioMessage != nullptr &&
                   callbacks_.asioMessage(kAsioSelectorSupported, kAsioSupportsTimeInfo, nullptr, nullptr) == 1 &&
                   callbacks_.asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1;
    if (callbacks_.bufferSwitch == nullptr) useTimeInfo_ = true;
    blockFrames_ = bufferSize;
    buffersCreated_ = true;
    return ASE_OK;
}

void JackAsioDriver::disposeBuffersLocked() {
    buffersCreated_ = false;
    // Left as they are while a switch may still use them; createBuffers replaces them once it
    // has left.
    if (!stopSwitching()) return;
    activeInputs_.clear();
    activeOutputs_.clear();
    idleOutputs_.clear();
    bufferMemory_.clear();
    bufferMemory_.shrink_to_fit();
    blockFrames_ = 0;
}

ASIOError JackAsioDriver::disposeBuffers() {
    std::lock_guard lock(controlMutex_);
    if (!buffersCreated_) return ASE_InvalidMode;
    disposeBuffersLocked();
    return ASE_OK;
}

ASIOError JackAsioDriver::controlPanel() {
    if (!startJackControlProgram()) reportError({Problem::JackControlProgramMissing, 0, {}});
    return ASE_OK;
}

ASIOError JackAsioDriver::outputReady() { return ASE_OK; }

void JackAsioDriver::serverShutdown() {
    // Only a flag: this runs on a JACK thread that must not call back into JACK.
    serverGone_.store(true, std::memory_order_release);
}

void JackAsioDriver::cycle(jack_nframes_t frames) {
    const HandOverGate::Inside cycle(cycles_);
    // MIDI first: what arrived in this period is queued before the period is rendered, each
    // message stamped with its frame on the same clock as the block's sample position below.
    hub_->runCycle(client_, frames);
    const jack_nframes_t cycleStart = jack_last_frame_time(client_);
    const std::size_t bytes = static_cast<std::size_t>(frames) * sizeof(float);
    // A period other than the buffers' arrives between a period change and the host's restart:
    // those cycles stay silent.
    if (!running_.load(std::memory_order_seq_cst) || static_cast<std::int32_t>(frames) != blockFrames_) {
        for (jack_port_t* port : outputPorts_) std::memset(jack_port_get_buffer(port, frames), 0, bytes);
    } else {
        const std::int32_t half = nextHalf_;
        nextHalf_ = 1 - half;
        for (const ActiveChannel& c : activeInputs_) {
            if (inputConnected_[c.portIndex].load(std::memory_order_relaxed)) {
                std::memcpy(c.halves[half], jack_port_get_buffer(c.port, frames), bytes);
            } else {
                // The silence the server hands out for it, in this half too: a half last filled
                // while it was wired would otherwise play again every other period.
                std::memset(c.halves[half], 0, bytes);
            }
        }
        if (useTimeInfo_) {
            const std::uint64_t nanoseconds = static_cast<std::uint64_t>(jack_get_time()) * 1000u;
            time_.timeInfo.speed = 1.0;
            time_.timeInfo.systemTime = {static_cast<std::uint32_t>(nanoseconds >> 32),
                                         static_cast<std::uint32_t>(nanoseconds)};
            // The server's frame time, carried to 64 bits across its wrap.
            if (cycleStart < static_cast<std::uint32_t>(samplePosition_)) samplePosition_ += std::uint64_t{1} << 32;
            samplePosition_ = (samplePosition_ & ~std::uint64_t{0xFFFFFFFF}) | cycleStart;
            time_.timeInfo.samplePosition = {static_cast<std::uint32_t>(samplePosition_ >> 32),
                                             static_cast<std::uint32_t>(samplePosition_)};
            time_.timeInfo.sampleRate = rate_;
            time_.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
            callbacks_.bufferSwitchTimeInfo(&time_, half, ASIOTrue);
        } else {
            callbacks_.bufferSwitch(half, ASIOTrue);
        }
        // Each port with a buffer is copied whole, so only the others need clearing; a port
        // nobody reads needs neither, once it holds silence.
        for (const ActiveChannel& c : activeOutputs_) {
            if (outputWired(c.portIndex)) {
                std::memcpy(jack_port_get_buffer(c.port, frames), c.halves[half], bytes);
            } else if (silenceUnwired(c.portIndex)) {
                std::memset(jack_port_get_buffer(c.port, frames), 0, bytes);
            }
        }
        for (const std::size_t index : idleOutputs_) {
            if (outputWired(index) || silenceUnwired(index))
                std::memset(jack_port_get_buffer(outputPorts_[index], frames), 0, bytes);
        }
    }
    cyclesRun_.fetch_add(1, std::memory_order_release);
}

bool JackAsioDriver::outputWired(std::size_t index) {
    if (!outputConnected_[index].load(std::memory_order_relaxed)) return false;
    clearsLeft_[index] = kClearsWhenUnwired;
    return true;
}

bool JackAsioDriver::silenceUnwired(std::size_t index) {
    // Whoever wires the port next reads what its buffer holds until the next look finds the
    // wire: silence, not a period from long ago. A server may hand out more than one buffer
    // for a port in turn, so it is cleared for a few cycles.
    if (clearsLeft_[index] == 0) return false;
    --clearsLeft_[index];
    return true;
}

void JackAsioDriver::bufferSizeChanged(jack_nframes_t frames) {
    period_.store(static_cast<std::int32_t>(frames), std::memory_order_relaxed);
    {
        std::lock_guard lock(messengerMutex_);
        resetRequested_ = true;
    }
    messengerWake_.notify_all();
}

void JackAsioDriver::latency(jack_latency_callback_mode_t mode) {
    // What comes out of an output was played in the period its MIDI arrived in (read at the top
    // of that period, heard one period later) and delayed by the instruments; every output
    // depends on every input. Capture: the inputs' latency onto the outputs; playback: the
    // outputs' onto the inputs. The ports are fixed while the client is active.
    const jack_nframes_t own = jack_get_buffer_size(client_) + static_cast<jack_nframes_t>(hub_->renderDelay());
    const bool capture = mode == JackCaptureLatency;
    const auto& from = capture ? inputPorts_ : outputPorts_;
    const auto& to = capture ? outputPorts_ : inputPorts_;
    jack_latency_range_t range{0, 0};
    bool first = true;
    for (jack_port_t* port : from) {
        jack_latency_range_t r{};
        jack_port_get_latency_range(port, mode, &r);
        range.min = first ? r.min : std::min(range.min, r.min);
        range.max = first ? r.max : std::max(range.max, r.max);
        first = false;
    }
    range.min += own;
    range.max += own;
    for (jack_port_t* port : to) jack_port_set_latency_range(port, mode, &range);
}

void JackAsioDriver::connectionsChanged() {
    {
        std::lock_guard lock(messengerMutex_);
        connectionsToLook_ = true;
    }
    messengerWake_.notify_all();
}

void JackAsioDriver::lookAtConnections(std::unique_lock<std::mutex>& messengerLock, bool afterNotice) {
    // A notice may come before the server's cycles use the new connections, and what a client
    // reads of them is what its cycles use: the look waits for two more cycles (at most a
    // while: a stopped server runs none, and the next look comes anyway). The look that comes
    // now and then finds them settled long since.
    const std::uint32_t cyclesBefore = cyclesRun_.load(std::memory_order_acquire);
    const Deadline giveUp = deadlineIn(kConnectionsSettle);
    while (afterNotice && !messengerQuit_ && cyclesRun_.load(std::memory_order_acquire) - cyclesBefore < 2 &&
           std::chrono::steady_clock::now() < giveUp) {
        messengerWake_.wait_for(messengerLock, kConnectionsPoll);
    }
    messengerLock.unlock();
    {
        std::lock_guard lock(controlMutex_);
        if (alive()) {
            for (std::size_t i = 0; i < inputPorts_.size(); ++i)
                inputConnected_[i].store(jack_port_connected(inputPorts_[i]) > 0, std::memory_order_relaxed);
            for (std::size_t i = 0; i < outputPorts_.size(); ++i)
                outputConnected_[i].store(jack_port_connected(outputPorts_[i]) > 0, std::memory_order_relaxed);
        }
    }
    messengerLock.lock();
}

void JackAsioDriver::messengerLoop() {
    std::unique_lock wait(messengerMutex_);
    while (true) {
        // Looked at again now and then besides: a notice the server never sent costs a port
        // its sound for that long at most.
        const bool woken = messengerWake_.wait_for(
            wait, kConnectionsLookAgain, [this] { return messengerQuit_ || resetRequested_ || connectionsToLook_; });
        if (messengerQuit_) return;
        if (connectionsToLook_ || !woken) {
            const bool afterNotice = connectionsToLook_;
            connectionsToLook_ = false;
            lookAtConnections(wait, afterNotice);
            continue;
        }
        resetRequested_ = false;
        wait.unlock();
        decltype(callbacks_.asioMessage) message = nullptr;
        {
            std::lock_guard lock(controlMutex_);
            // Only buffers of another size need the host's restart.
            if (alive() && buffersCreated_ && blockFrames_ != period_.load(std::memory_order_relaxed)) {
                message = callbacks_.asioMessage;
            }
        }
        // Sent without holding our lock: the host's restart takes its own lock and then calls
        // back into this driver, and its control thread may hold that lock while calling us.
        if (message != nullptr && message(kAsioSelectorSupported, kAsioResetRequest, nullptr, nullptr) == 1) {
            message(kAsioResetRequest, 0, nullptr, nullptr);
        }
        wait.lock();
    }
}

}  // namespace platform
