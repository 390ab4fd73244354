// The parts of VstInstrument that run on the audio thread (render, sendNextMidi), on the MIDI
// threads (receiveMidi) and on whichever thread the plug-in calls the host from: nothing here
// allocates, locks or waits, except a report the plug-in sends through the notify callback. The
// user-interface thread's parts are in VstInstrument.cpp.
#include "instrument/VstInstrument.h"

#include "instrument/KeyRange.h"
#include "instrument/PluginCalls.h"
#include "instrument/TransportTimeInfo.h"
#include "platform/MillisecondClock.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

constexpr std::uint32_t kTimingClock = 0xF8;
constexpr std::int32_t kClocksPerBeat = 24;

// The answer to audioMasterGetTime on any thread but the one inside render: each thread writes
// only its own, so a plug-in reading it on that thread meets no other thread's fill. Trivial and
// zero-initialised, so reaching it runs no constructor.
thread_local VstTimeInfo otherThreadTimeInfo{};

// The driver's buffer and our scratch never overlap: said on the parameters, where the compiler
// believes it, so the sum needs no overlap check. At -O2 it vectorises only a loop whose length
// it knows, so a whole sub-block (all but a block's last one) has a loop of its own.
void addInto(float* __restrict target, const float* __restrict rendered, int frames) {
    if (frames == VstInstrument::kSubBlockFrames) {
        for (int n = 0; n < VstInstrument::kSubBlockFrames; ++n) target[n] += rendered[n];
    } else {
        for (int n = 0; n < frames; ++n) target[n] += rendered[n];
    }
}

}  // namespace

class VstInstrument::RenderingThread {
public:
    explicit RenderingThread(std::atomic<std::thread::id>& slot) : slot_(slot) {
        // Relaxed: only this thread ever finds its own id here, and it reads it after this store.
        slot_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    ~RenderingThread() { slot_.store(std::thread::id{}, std::memory_order_relaxed); }
    RenderingThread(const RenderingThread&) = delete;
    RenderingThread& operator=(const RenderingThread&) = delete;

private:
    std::atomic<std::thread::id>& slot_;
};

// ---- audio thread ----

void VstInstrument::render(float* const* inputs, int inputCount, float* const* outputs, int outputCount, int frames,
                           platform::FrameStamp firstFrame, std::uint64_t* clearOutputs) {
    const platform::HandOverGate::Inside inside(renderers_);
    const RenderingThread renderingThread(renderingThread_);
    if (effect_.load(std::memory_order_seq_cst) == nullptr) {
        drainMidiQueue();
        return;
    }
    if (suspended_.load(std::memory_order_seq_cst)) return;

    resolveRouting(inputs, inputCount, outputs, outputCount, clearOutputs);
    // One record for the whole block: the plug-in is called back to back, and the event calls
    // between record themselves inside it.
    const plugincalls::Scope call(name_.c_str(),
                                  canReplace_ ? plugincalls::Call::ProcessReplacing : plugincalls::Call::Process);
    for (int offset = 0; offset < frames; offset += kSubBlockFrames) {
        const int subBlock = std::min(kSubBlockFrames, frames - offset);
        // A message goes out in the first sub-block that holds its frame, or at once when its
        // frame has passed.
        sendNextMidiInside(firstFrame.plus(static_cast<std::uint32_t>(offset + subBlock)));
        AEffect* effect = effect_.load(std::memory_order_acquire);
        if (effect != nullptr && !suspended_.load(std::memory_order_acquire)) processSubBlock(effect, offset, subBlock);
    }
}

void VstInstrument::resolveRouting(float* const* inputs, int inputCount, float* const* outputs, int outputCount,
                                   std::uint64_t* clearOutputs) {
    std::uint64_t used = 0;
    std::uint64_t shared = 0;  // channels two of the plug-in's outputs go to: those must add
    for (int i = 0; i < numOutputs_; ++i) {
        const std::int32_t channel = outputMap_[i].load(std::memory_order_relaxed);
        const bool present = outputs != nullptr && channel >= 0 && channel < outputCount;
        outputTargets_[i] = present ? outputs[channel] : nullptr;
        const std::uint64_t bit = present && channel < 64 ? std::uint64_t{1} << channel : 0;
        shared |= used & bit;
        used |= bit;
    }
    const std::uint64_t clear = clearOutputs != nullptr ? *clearOutputs : 0;
    for (int i = 0; i < numOutputs_; ++i) {
        const std::int32_t channel = outputMap_[i].load(std::memory_order_relaxed);
        const std::uint64_t bit = outputTargets_[i] != nullptr && channel < 64 ? std::uint64_t{1} << channel : 0;
        const bool direct = (bit & clear & ~shared) != 0;
        outputDirect_[i] = direct ? 1 : 0;
        if (!direct) processOutputs_[i] = outputBuffers_[i];
    }
    if (clearOutputs != nullptr) *clearOutputs &= ~used;
    for (int i = 0; i < numInputs_; ++i) {
        const std::int32_t channel = inputMap_[i].load(std::memory_order_relaxed);
        const bool present = inputs != nullptr && channel >= 0 && channel < inputCount;
        inputSources_[i] = present ? inputs[channel] : nullptr;
    }
}

void VstInstrument::processSubBlock(AEffect* effect, int offset, int frames) {
    const auto bytes = static_cast<std::size_t>(frames) * sizeof(float);
    for (int i = 0; i < numInputs_; ++i) {
        const float* source = inputSources_[i];
        if (source != nullptr) {
            std::memcpy(inputBuffers_[i], source + offset, bytes);
        } else {
            std::memset(inputBuffers_[i], 0, bytes);
        }
    }
    // Zeroed also for processReplacing: an output the plug-in leaves alone must not repeat the
    // previous sub-block. An output rendered straight into its still cleared driver channel
    // needs neither that nor the sum.
    for (int i = 0; i < numOutputs_; ++i) {
        if (outputDirect_[i] != 0) {
            processOutputs_[i] = outputTargets_[i] + offset;
        } else {
            std::memset(outputBuffers_[i], 0, bytes);
        }
    }

    // A third party's plug-in may allocate or lock while it renders: not ours to mend, so unchecked.
    const platform::UncheckedPluginCall unchecked(!pluginIsOurs_);
    if (canReplace_) {
        effect->processReplacing(effect, inputBuffers_.data(), processOutputs_.data(), frames);
    } else {
        effect->process(effect, inputBuffers_.data(), processOutputs_.data(), frames);
    }

    for (int i = 0; i < numOutputs_; ++i) {
        if (outputTargets_[i] == nullptr || outputDirect_[i] != 0) continue;
        addInto(outputTargets_[i] + offset, outputBuffers_[i], frames);
    }
}

void VstInstrument::sendNextMidi() {
    const platform::HandOverGate::Inside inside(renderers_);
    const RenderingThread renderingThread(renderingThread_);
    sendNextMidiInside();
}

void VstInstrument::sendNextMidiInside(platform::FrameStamp dueBefore) {
    // While suspended the plug-in is left alone and the message stays queued.
    if (suspended_.load(std::memory_order_seq_cst)) return;
    std::uint32_t message = 0;
    if (!midiQueue_.pop(message, dueBefore)) return;
    AEffect* effect = effect_.load(std::memory_order_seq_cst);
    if (message == 0 || effect == nullptr) return;

    VstMidiEvent event{};
    event.type = vst::kVstMidiType;
    event.byteSize = static_cast<std::int32_t>(sizeof(VstMidiEvent) - 8);
    event.midiData[0] = static_cast<char>(message & 0xFF);
    event.midiData[1] = static_cast<char>((message >> 8) & 0xFF);
    event.midiData[2] = static_cast<char>((message >> 16) & 0xFF);
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&event);
    events.events[1] = nullptr;
    callDispatcher(effect, vst::effProcessEvents, 0, 0, &events, 0.0f);
}

void VstInstrument::drainMidiQueue() {
    // Bounded, so that writers who keep pushing cannot hold the audio thread here.
    std::uint32_t message = 0;
    for (std::uint64_t i = 0; i < MidiQueue::kCapacity && midiQueue_.pop(message); ++i) {
    }
}

// ---- MIDI threads ----

void VstInstrument::receiveMidi(int port, std::uint32_t message, platform::FrameStamp stamp) {
    const platform::HandOverGate::Inside inside(writers_);
    const std::int32_t acceptedPort = midiPort_.load(std::memory_order_relaxed);
    if (acceptedPort >= 0 && port != acceptedPort) return;

    const std::uint32_t status = message & 0xFF;
    if (status == kTimingClock) {
        countMidiClock();
        return;
    }

    const std::int32_t channel = midiChannel_.load(std::memory_order_relaxed);
    if (channel != 0 && static_cast<std::uint32_t>(channel) != (status & 0x0F) + 1) return;

    const std::uint32_t type = status >> 4;
    const bool isKeyMessage = type == 0x8 || type == 0x9 || type == 0xA;
    const auto key = static_cast<std::int64_t>((message >> 8) & 0xFF);
    if (isKeyMessage && keyRangeEnabled_.load(std::memory_order_relaxed)) {
        const std::uint64_t range = keyRange_.load(std::memory_order_relaxed);
        if (key > keyHighOf(range) || key < keyLowOf(range)) return;
    }
    const std::int32_t shift = octaveShift_.load(std::memory_order_relaxed);
    if (isKeyMessage && shift != 0) {
        const std::int64_t shifted = std::clamp<std::int64_t>(key + 12 * static_cast<std::int64_t>(shift), 0, 127);
        message = (message & ~0xFF00u) | (static_cast<std::uint32_t>(shifted) << 8);
    }
    midiQueue_.push(message, stamp);
}

void VstInstrument::countMidiClock() {
    lastClockArrival_.store(static_cast<std::int64_t>(platform::millisecondClock()), std::memory_order_relaxed);
    std::int32_t count = clockCount_.load(std::memory_order_relaxed);
    std::int32_t next = 0;
    do {
        next = count + 1 >= kClocksPerBeat ? 0 : count + 1;
    } while (!clockCount_.compare_exchange_weak(count, next, std::memory_order_relaxed));
    if (next != 0) return;

    // The clock is a wrapping 32-bit count: the time between two beats is taken modulo 2^32, and
    // any reading (including one past 2^31) counts as a previous beat.
    const std::uint32_t now = platform::millisecondClock();
    const std::int64_t previous = lastClockTime_.exchange(static_cast<std::int64_t>(now), std::memory_order_relaxed);
    if (previous < 0) return;
    const std::uint32_t elapsed = now - static_cast<std::uint32_t>(previous);
    // A whole beat within one millisecond is no tempo: keep the last one.
    if (elapsed == 0) return;
    tempo_.store(60000.0 / static_cast<double>(elapsed), std::memory_order_relaxed);
}

// ---- host requests ----

VstInstrument* VstInstrument::ownerOf(AEffect* effect) {
    if (effect == nullptr) return nullptr;
    return static_cast<VstInstrument*>(std::atomic_ref<void*>(effect->user).load(std::memory_order_acquire));
}

void VstInstrument::notify(std::int32_t opcode, std::int32_t index, std::int32_t value) {
    const InstrumentNotifyCallback callback = notifyCallback_.load(std::memory_order_acquire);
    if (callback != nullptr) callback(slot_, opcode, index, value, notifyContext_.load(std::memory_order_acquire));
}

std::intptr_t VstInstrument::handleHostRequest(std::int32_t opcode, std::int32_t index, std::intptr_t value, void*,
                                               float) {
    switch (opcode) {
    case vst::audioMasterAutomate: notify(vst::audioMasterAutomate, index, static_cast<std::int32_t>(value)); return 0;
    case vst::audioMasterSizeWindow:
        notify(vst::audioMasterSizeWindow, index, static_cast<std::int32_t>(value));
        return 0;
    case vst::audioMasterGetSampleRate: return static_cast<std::intptr_t>(sampleRate_.load(std::memory_order_relaxed));
    case vst::audioMasterGetTime: {
        VstTimeInfo& answer = renderingThread_.load(std::memory_order_relaxed) == std::this_thread::get_id()
                                  ? renderTimeInfo_
                                  : otherThreadTimeInfo;
        const std::int64_t clock = lastClockArrival_.load(std::memory_order_relaxed);
        const std::uint32_t sinceClock = platform::millisecondClock() - static_cast<std::uint32_t>(clock);
        if (clock < 0 || sinceClock >= transporttime::kClockSilence.count()) {
            platform::TransportPosition position;
            if (platform::queryTransport(position)) {
                transporttime::fill(answer, position);
                return reinterpret_cast<std::intptr_t>(&answer);
            }
        }
        const double tempo = tempo_.load(std::memory_order_relaxed);
        if (!(tempo > 0.0)) return 0;
        transporttime::fillFromClock(answer, tempo, sampleRate_.load(std::memory_order_relaxed));
        return reinterpret_cast<std::intptr_t>(&answer);
    }
    default: return 0;
    }
}
