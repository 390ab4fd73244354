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

// Whether every sample is a number: NaN and the infinities are the floats whose exponent bits are
// all set. Tested on the bits, so the loop vectorises and costs little beside the plug-in.
bool allFinite(const float* samples, int frames) {
    std::uint32_t nonFinite = 0;
    for (int n = 0; n < frames; ++n) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &samples[n], sizeof(bits));
        nonFinite |= static_cast<std::uint32_t>((bits & 0x7F800000u) == 0x7F800000u);
    }
    return nonFinite == 0;
}

VstMidiEvent midiEventOf(std::uint32_t message) {
    VstMidiEvent event{};
    event.type = vst::kVstMidiType;
    event.byteSize = static_cast<std::int32_t>(sizeof(VstMidiEvent) - 8);
    event.midiData[0] = static_cast<char>(message & 0xFF);
    event.midiData[1] = static_cast<char>((message >> 8) & 0xFF);
    event.midiData[2] = static_cast<char>((message >> 16) & 0xFF);
    return event;
}

constexpr std::uint32_t kNoteOff = 0x80;
constexpr std::uint32_t kNoteOn = 0x90;
constexpr std::uint32_t kControlChange = 0xB0;
constexpr std::uint32_t kProgramChange = 0xC0;
constexpr std::uint32_t kSustainPedal = 64;
constexpr std::uint32_t kAllSoundOff = 120;
constexpr std::uint32_t kAllNotesOffController = 123;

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
    if (releasePending_.load(std::memory_order_relaxed) && releasePending_.exchange(false, std::memory_order_acq_rel)) {
        if (AEffect* effect = effect_.load(std::memory_order_acquire); effect != nullptr) sendReleases(effect);
    }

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

    // One plug-in's NaN would make the whole mix NaN (and the clamp leaves NaN alone): its sub-block
    // is heard as silence, the others' sound stays.
    if (silenceNonFinite(offset, frames)) return;
    for (int i = 0; i < numOutputs_; ++i) {
        if (outputTargets_[i] == nullptr || outputDirect_[i] != 0) continue;
        addInto(outputTargets_[i] + offset, outputBuffers_[i], frames);
    }
}

bool VstInstrument::silenceNonFinite(int offset, int frames) {
    bool finite = true;
    for (int i = 0; i < numOutputs_ && finite; ++i) {
        if (outputTargets_[i] == nullptr) continue;
        finite = allFinite(outputDirect_[i] != 0 ? outputTargets_[i] + offset : outputBuffers_[i], frames);
    }
    if (finite) return false;
    // A channel rendered into directly held only this plug-in's sound: it goes back to the zeros
    // it was cleared to. What is rendered into scratch is simply not added.
    for (int i = 0; i < numOutputs_; ++i) {
        if (outputTargets_[i] != nullptr && outputDirect_[i] != 0) {
            std::memset(outputTargets_[i] + offset, 0, static_cast<std::size_t>(frames) * sizeof(float));
        }
    }
    nonFiniteOutput_.store(true, std::memory_order_release);
    return true;
}

void VstInstrument::sendNextMidi() {
    const platform::HandOverGate::Inside inside(renderers_);
    const RenderingThread renderingThread(renderingThread_);
    sendNextMidiInside();
}

void VstInstrument::sendNextMidiInside(platform::FrameStamp dueBefore) {
    // While suspended the plug-in is left alone and the message stays queued.
    if (suspended_.load(std::memory_order_seq_cst)) return;
    // A release mark is no message of its own: the message after it still goes in this sub-block.
    // Bounded like the drain: only a full queue's worth of marks is taken in one go.
    for (std::uint64_t i = 0; i < MidiQueue::kCapacity; ++i) {
        std::uint32_t message = 0;
        if (!midiQueue_.pop(message, dueBefore)) return;
        AEffect* effect = effect_.load(std::memory_order_seq_cst);
        if (message != MidiQueue::kReleaseMark) {
            if (message != 0 && effect != nullptr) sendMidi(effect, message);
            return;
        }
        if (effect != nullptr) sendReleases(effect);
    }
}

void VstInstrument::sendMidi(AEffect* effect, std::uint32_t message) {
    VstMidiEvent event = midiEventOf(message);
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&event);
    events.events[1] = nullptr;
    trackSounding(message);
    if ((message & 0xF0) == kProgramChange) noteStateChange();
    callDispatcher(effect, vst::effProcessEvents, 0, 0, &events, 0.0f);
}

void VstInstrument::trackSounding(std::uint32_t message) {
    const std::uint32_t type = message & 0xF0;
    const std::uint32_t channel = message & 0x0F;
    const std::uint32_t data1 = (message >> 8) & 0x7F;
    const std::uint32_t data2 = (message >> 16) & 0x7F;
    std::uint64_t& word = soundingKeys_[channel][data1 / 64];
    const std::uint64_t bit = std::uint64_t{1} << (data1 % 64);
    const auto channelBit = static_cast<std::uint16_t>(1u << channel);
    if (type == kNoteOn && data2 != 0) {
        word |= bit;
    } else if (type == kNoteOff || type == kNoteOn) {
        word &= ~bit;
    } else if (type == kControlChange && data1 == kSustainPedal) {
        sustainedChannels_ = static_cast<std::uint16_t>(data2 >= 64 ? sustainedChannels_ | channelBit
                                                                    : sustainedChannels_ & ~channelBit);
    } else if (type == kControlChange && (data1 == kAllNotesOffController || data1 == kAllSoundOff)) {
        soundingKeys_[channel][0] = 0;
        soundingKeys_[channel][1] = 0;
    }
}

void VstInstrument::sendReleases(AEffect* effect) {
    // A few events per call, from room on this thread's stack: the longest release (every key
    // of every channel) is many calls, and none allocates.
    constexpr int kBatch = 16;
    struct Batch {  // VstEvents with room for more events
        std::int32_t numEvents;
        std::intptr_t reserved;
        VstEvent* events[kBatch + 1];
    };
    VstMidiEvent midi[kBatch];
    Batch batch{};
    int count = 0;
    const auto flush = [&] {
        if (count == 0) return;
        batch.numEvents = count;
        batch.events[count] = nullptr;
        callDispatcher(effect, vst::effProcessEvents, 0, 0, &batch, 0.0f);
        count = 0;
    };
    const auto add = [&](std::uint32_t message) {
        midi[count] = midiEventOf(message);
        batch.events[count] = reinterpret_cast<VstEvent*>(&midi[count]);
        if (++count == kBatch) flush();
    };
    // The pedal first: a note off under a held pedal would go on sounding.
    for (std::uint32_t channel = 0; channel < 16; ++channel) {
        if ((sustainedChannels_ & (1u << channel)) != 0) add(kControlChange | channel | (kSustainPedal << 8));
    }
    sustainedChannels_ = 0;
    for (std::uint32_t channel = 0; channel < 16; ++channel) {
        for (std::uint32_t half = 0; half < 2; ++half) {
            std::uint64_t keys = soundingKeys_[channel][half];
            while (keys != 0) {
                const auto key =
                    static_cast<std::uint32_t>(half * 64 + static_cast<std::uint32_t>(__builtin_ctzll(keys)));
                keys &= keys - 1;
                add(kNoteOff | channel | (key << 8));
            }
            soundingKeys_[channel][half] = 0;
        }
    }
    flush();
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

void VstInstrument::queueAllNotesOff() {
    const platform::HandOverGate::Inside inside(writers_);
    midiQueue_.push(kAllNotesOff);
}

void VstInstrument::releaseSoundingNotes() {
    const platform::HandOverGate::Inside inside(writers_);
    // In the queue, so that a note queued before the change is released too; with no room
    // there, at the start of the next block.
    if (!midiQueue_.push(MidiQueue::kReleaseMark)) releasePending_.store(true, std::memory_order_release);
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

void VstInstrument::noteStateChange() {
    lastStateChange_.store(platform::millisecondClock(), std::memory_order_relaxed);
    anyStateChange_.store(true, std::memory_order_release);
    stateChanged_.store(true, std::memory_order_release);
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
    case vst::audioMasterAutomate:
        noteStateChange();
        notify(vst::audioMasterAutomate, index, static_cast<std::int32_t>(value));
        return 0;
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
        const double tempo = tempo_.load(std::memory_order_relaxed);
        if (clock < 0 || sinceClock >= transporttime::kClockSilence.count()) {
            platform::TransportPosition position;
            if (platform::queryTransport(position)) {
                transporttime::fill(answer, position, tempo);
                return reinterpret_cast<std::intptr_t>(&answer);
            }
        }
        if (!(tempo > 0.0)) return 0;
        transporttime::fillFromClock(answer, tempo, sampleRate_.load(std::memory_order_relaxed));
        return reinterpret_cast<std::intptr_t>(&answer);
    }
    default: return 0;
    }
}
