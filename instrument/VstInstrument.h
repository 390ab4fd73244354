#pragma once
// One running instrument: a plug-in effect created from an instrument's library and hosted
// through the VST 2.x interface. Called from three sides:
//   - the UI thread: load, close, editor, state, settings, panic (queueAllNotesOff);
//   - MIDI callback threads (any number): receiveMidi;
//   - the audio thread (one at a time): render, sendNextMidi.
// The plug-in may call the host back from any of them. What runs on the audio and MIDI threads
// is marked TV_REALTIME and lives in VstInstrumentRealtime.cpp.

#include "instrument/Instance.h"
#include "instrument/InstrumentNotifyCallback.h"
#include "instrument/MidiQueue.h"
#include "instrument/PluginLibrary.h"
#include "instrument/vst/VstAbi.h"
#include "platform/FrameStamp.h"
#include "platform/HandOverGate.h"
#include "platform/RealTime.h"
#include "platform/StatusCodes.h"
#include "platform/WaitDeadline.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class VstInstrument : public Instance {
public:
    static constexpr int kSubBlockFrames = 44;
    static constexpr float kInitialSampleRate = 44100.0f;

    // Load results.
    static constexpr int kLoadOk = 0;

    static constexpr std::uint32_t kAllNotesOff = 0x7BB0;  // control change 123, channel 1

    explicit VstInstrument(std::int32_t slot);
    // Only an instance whose load failed is destroyed (a loaded one lives until the process
    // ends). Waits until no audio or MIDI thread is inside, and calls nothing in the plug-in.
    ~VstInstrument() override;
    VstInstrument(const VstInstrument&) = delete;
    VstInstrument& operator=(const VstInstrument&) = delete;

    // UI thread, once per instance. 0, status::kLibraryNotLoaded or status::kNoEffect.
    int load(std::string_view instrumentName);
    void setNotifyCallback(InstrumentNotifyCallback callback, void* context) override;
    // Suspends and closes the plug-in after any render inside it has left. A render still inside
    // at `deadline` never returned: the plug-in is then left alone (never called again, and its
    // code may still be running, so nothing it could touch is freed) and the instance is
    // abandoned. Always 0.
    int close(platform::Deadline deadline = platform::deadlineIn(kRenderWait)) override;
    // Whether close gave the instance up (see close).
    bool abandoned() const override { return abandoned_; }
    // True once no audio or MIDI call is inside this instance; false when one still is at
    // `deadline`. The destructor may only run after this held.
    bool waitUntilNoThreadInside(platform::Deadline deadline) const override;
    // The instrument's name as load was given it.
    const std::string& name() const override { return name_; }

    // The plug-in's dispatcher, or 0 without an effect.
    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt) override;

    // Audio thread. Adds the plug-in's outputs into the driver buffers its outputs are mapped to,
    // in sub-blocks of 44 frames, sending one queued MIDI message before each. The tables hold
    // `inputCount` / `outputCount` buffers of `frames` samples (either table may be null).
    // `firstFrame` is the frame clock's value at the block's first sample, when the driver keeps
    // one: a message stamped with a frame then waits for the sub-block that contains its frame.
    // `clearOutputs`, when given, has a bit set for every driver output (0-63) that still holds
    // the zeros the driver cleared it to: an output of the plug-in that alone goes to such a
    // channel is rendered straight into it (adding to zeros is writing), and the bit of every
    // channel this instance adds to is cleared.
    TV_REALTIME void render(float* const* inputs, int inputCount, float* const* outputs, int outputCount, int frames,
                            platform::FrameStamp firstFrame = {}, std::uint64_t* clearOutputs = nullptr) override;
    // Audio thread: sends the oldest queued message, if any, to the plug-in.
    TV_REALTIME void sendNextMidi();

    // MIDI callback threads: filters, transposes and queues one packed short message, with the
    // frame it is to be heard at when its source knows one.
    TV_REALTIME void receiveMidi(int port, std::uint32_t message, platform::FrameStamp stamp = {}) override;
    // UI thread (or the render thread of a child that hosts the instance): queues All Notes Off
    // on channel 1, past every filter.
    TV_REALTIME void queueAllNotesOff() override;
    // UI thread: every note the plug-in holds gets its note off (and a held sustain pedal its
    // release) after the messages queued so far. For a change that would filter those note offs
    // out (a routing setting, a source that went away): the plug-in would hold them until panic.
    // Also the render thread of a child that hosts the instance, in order with the period's MIDI.
    TV_REALTIME void releaseSoundingNotes() override;
    // UI thread: true once after the plug-in first rendered a sub-block that was not all numbers
    // (NaN or infinity), which the mix got as silence instead.
    bool takeNonFiniteOutputReport() override;

    // Editor (UI thread).
    int openEditor(void* parentWindow) override;
    // 0 with the editor's size; status::kNoEditorSize without an effect or without a usable rectangle.
    int getEditorSize(int& width, int& height) override;
    void idleEditor() override;
    void setKnobMode(int mode) override;
    // Suspends the plug-in (after any render inside it has left), sets the rate, resumes. A
    // render still inside at `deadline` leaves the rate unchanged. 0.
    // Before load it only chooses the rate the plug-in is opened at (some plug-ins take their
    // rate once, when they are opened, from the host's answer to audioMasterGetSampleRate).
    int setSampleRate(float rate, platform::Deadline deadline = platform::deadlineIn(kRenderWait)) override;

    // State (UI thread).
    int getParameterCount() const override;
    float getParameter(int index) const override;
    void setParameter(int index, float value) override;
    bool usesChunks() const override;
    // Whether the plug-in draws an editor of its own (effFlagsHasEditor).
    bool hasEditor() const override;
    int getProgramCount() const override;
    // The plug-in's whole-bank chunk; *data is the plug-in's memory. 0 and null when it has none.
    std::intptr_t getChunk(void** data) override;
    std::intptr_t setChunk(void* data, std::intptr_t size) override;
    static constexpr int kProgramNameBufferSize = 25;
    // Fills `buffer` (at least kProgramNameBufferSize bytes) with the current program's name.
    std::intptr_t getProgramName(char* buffer) override;
    std::intptr_t setProgramName(const char* name) override;

    // Routing settings (UI thread); each sets `modified` when the value changes. A change of the
    // port, channel, key range or octave also releases the notes that sound (releaseSoundingNotes).
    // All return 0.
    int setMidiPort(int port) override;
    int setMidiChannel(int channel) override;
    int setKeyRangeEnabled(bool enabled) override;
    int setKeyRange(int low, int high) override;
    int setOctaveShift(int octaves) override;
    int setOutputPair(int first, int second) override;
    int highestOutputChannel() const override;
    int setInputPair(int first, int second) override;

    int midiPort() const override { return midiPort_.load(std::memory_order_relaxed); }
    int midiChannel() const { return midiChannel_.load(std::memory_order_relaxed); }
    bool keyRangeEnabled() const { return keyRangeEnabled_.load(std::memory_order_relaxed); }
    int keyLow() const;
    int keyHigh() const;
    int octaveShift() const { return octaveShift_.load(std::memory_order_relaxed); }
    // The frames the plug-in delays its output by (its AEffect's initialDelay, which it may
    // change at any time and then say so); 0 without an effect or with a negative figure.
    std::int32_t initialDelay() const override;
    // The driver channel of a plug-in output / input, -1 for one the plug-in does not have.
    int outputChannel(int output) const;
    int inputChannel(int input) const;

    bool isModified() const override { return modified_.load(std::memory_order_relaxed); }
    // Also forgets any change of the plug-in's state not collected yet (see collectStateChange).
    void setModified(bool modified) override;
    // Any thread (the plug-in reports from its audio, MIDI or editor thread): the plug-in's own
    // state changed, by a parameter it reported (audioMasterAutomate) or a program change. Only
    // an atomic flag and the time are set; the UI thread collects them.
    TV_REALTIME void noteStateChange();
    // UI thread: a state change noted since the last call marks the instance modified, as a
    // routing setting does.
    void collectStateChange() override;
    // Takes the state change noted since the last take (or collect), for an owner that passes it
    // on elsewhere: a child that hosts the instance, from its render thread.
    TV_REALTIME bool takeStateChange() { return stateChanged_.exchange(false, std::memory_order_acq_rel); }
    // UI thread: milliseconds since the plug-in's state last changed; none yet counts as long ago.
    std::uint32_t millisecondsSinceStateChange() const override;

    std::int32_t slot() const override { return slot_; }
    int numOutputs() const { return numOutputs_; }
    int numInputs() const { return numInputs_; }
    // The effect, or null before load and after close.
    AEffect* effect() const { return effect_.load(std::memory_order_acquire); }
    // Measured from MIDI clock; not above 0 while none has been measured.
    double tempo() const { return tempo_.load(std::memory_order_relaxed); }
    // MIDI messages dropped because the queue was full.
    std::uint64_t droppedMidiMessages() const { return midiQueue_.droppedCount(); }

    // The host callback's way in: the instance an effect belongs to, or null (no effect, or its
    // `user` not set yet because the entry point is still running).
    TV_REALTIME static VstInstrument* ownerOf(AEffect* effect);
    // audioMasterAutomate, audioMasterGetTime and audioMasterSizeWindow for this instance.
    // Not real-time as a whole: the time and the rate are answered from atomics (the time in a
    // record of the asking thread's own, valid until it asks again), but a report (automation, a
    // window size) goes to whoever registered the notify callback.
    std::intptr_t handleHostRequest(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt);

private:
    TV_REALTIME void sendNextMidiInside(platform::FrameStamp dueBefore = {});
    TV_REALTIME void sendMidi(AEffect* effect, std::uint32_t message);
    TV_REALTIME void trackSounding(std::uint32_t message);
    TV_REALTIME void sendReleases(AEffect* effect);
    TV_REALTIME bool silenceNonFinite(int offset, int frames);
    TV_REALTIME void drainMidiQueue();
    TV_REALTIME void countMidiClock();
    TV_REALTIME void resolveRouting(float* const* inputs, int inputCount, float* const* outputs, int outputCount,
                                    std::uint64_t* clearOutputs);
    TV_REALTIME void processSubBlock(AEffect* effect, int offset, int frames);
    bool waitUntilNoRenderInside(platform::Deadline deadline) const;
    int changeNoteFilter(bool changed);
    void notify(std::int32_t opcode, std::int32_t index, std::int32_t value);
    // Every call into the plug-in goes through one of these, which record it (see PluginCalls.h).
    // Marks the calling thread as the one inside render for the scope's life.
    class RenderingThread;
    // Any thread, so not marked: the user-interface thread's calls (effOpen, chunks) may allocate,
    // and the audio thread's one (the events of sendNextMidiInside) is checked through its caller.
    std::intptr_t callDispatcher(AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                 void* ptr, float opt) const;

    // Where the render has its answer to audioMasterGetTime built: only the thread inside render
    // (or sendNextMidi) writes it, and the plug-in reads it there, before that thread asks again.
    // Any other thread's answer is a record of that thread's own (VstInstrumentRealtime.cpp), so
    // no answer is ever written while its asker reads it.
    VstTimeInfo renderTimeInfo_{};
    // The thread inside render or sendNextMidi now, or none. Only that thread stores its own id
    // and clears it, so a thread that reads its own id is the one inside.
    std::atomic<std::thread::id> renderingThread_{};
    static_assert(std::atomic<std::thread::id>::is_always_lock_free);

    // MIDI clock: kept by the MIDI threads.
    std::atomic<std::int64_t> lastClockTime_{-1};  // millisecond-clock value of the last 24th clock; -1 none
    std::atomic<std::int32_t> clockCount_{0};
    std::atomic<double> tempo_{-1.0};
    // Millisecond-clock value of the last clock message of any count; -1 none. While none has
    // come for a while, the song position comes from the transport, if the driver has one.
    std::atomic<std::int64_t> lastClockArrival_{-1};
    // The rate the plug-in was last given; the host callback answers it from any thread.
    std::atomic<float> sampleRate_{kInitialSampleRate};

    // Hand-over between the UI thread and the audio thread.
    // The effect is published last by load (release) and withdrawn first by close. An audio
    // call first enters `renderers_` and only then reads `effect_` and `suspended_`; close and
    // setSampleRate first withdraw (clear `effect_` / set `suspended_`) and only then wait at
    // the gate (HandOverGate.h): either the audio call sees the withdrawal and leaves the plug-in
    // alone, or the UI thread waits for it to leave (the audio thread never waits). A stopped
    // driver renders nothing, so the wait ends at once.
    std::atomic<AEffect*> effect_{nullptr};
    std::atomic<bool> suspended_{false};
    // Mutable: waiting at a gate flips its epoch, which changes nothing a caller can see.
    mutable platform::HandOverGate renderers_;
    // receiveMidi and queueAllNotesOff touch only the queue; the destructor waits for them too.
    mutable platform::HandOverGate writers_;

    // Fixed at load, before the effect is published; read by the audio thread afterwards.
    int numOutputs_ = 0;
    int numInputs_ = 0;
    bool canReplace_ = false;
    // Ours (the bundled instrument, the test fixtures: unique IDs "Tv.."): the RealtimeSanitizer
    // checks its calls too; a third party's it does not (platform::UncheckedPluginCall).
    bool pluginIsOurs_ = false;
    std::unique_ptr<std::atomic<std::int32_t>[]> outputMap_;
    std::unique_ptr<std::atomic<std::int32_t>[]> inputMap_;
    std::vector<float> scratch_;         // kSubBlockFrames samples per output, then per input
    std::vector<float*> outputBuffers_;  // what the plug-in is given: its own scratch
    std::vector<float*> inputBuffers_;
    std::vector<float*> outputTargets_;   // audio thread: this block's driver channel per output, or null
    std::vector<char> outputDirect_;      // audio thread: rendered straight into its driver channel
    std::vector<float*> processOutputs_;  // audio thread: what `process` gets this sub-block
    std::vector<const float*> inputSources_;

    const std::int32_t slot_;
    MidiQueue midiQueue_;
    // What the plug-in was sent and still sounds: a bit per key of each channel, and the
    // channels whose sustain pedal is down. The audio thread's (the one thread that sends MIDI
    // to the plug-in at a time).
    std::uint64_t soundingKeys_[16][2] = {};
    std::uint16_t sustainedChannels_ = 0;
    // A release the queue had no room for: the next render makes it.
    std::atomic<bool> releasePending_{false};
    // Set by the audio thread when a sub-block of the plug-in was not all numbers.
    std::atomic<bool> nonFiniteOutput_{false};
    bool nonFiniteReported_ = false;  // UI thread

    // Routing settings: written by the UI thread, read by the MIDI and audio threads.
    std::atomic<std::int32_t> midiPort_{-1};
    std::atomic<std::int32_t> midiChannel_{0};
    std::atomic<bool> keyRangeEnabled_{false};
    std::atomic<std::uint64_t> keyRange_;  // low in bits 0-31, high in bits 32-63: read as one pair
    std::atomic<std::int32_t> octaveShift_{0};

    std::atomic<InstrumentNotifyCallback> notifyCallback_{nullptr};
    std::atomic<void*> notifyContext_{nullptr};

    std::unique_ptr<PluginLibrary> library_;
    std::atomic<bool> modified_{false};
    // Written by any thread the plug-in reports from, collected by the UI thread.
    std::atomic<bool> stateChanged_{false};
    std::atomic<std::uint32_t> lastStateChange_{0};  // millisecond clock; meaningful once one was noted
    std::atomic<bool> anyStateChange_{false};
    // Set by load before any call into the plug-in and never changed: the call records point at it.
    std::string name_;
    bool abandoned_ = false;  // UI thread
};
