#pragma once
// What the engine asks of one instrument instance, wherever its plug-in runs: in this process
// (VstInstrument) or in a child process of its own (isolation::IsolatedInstance). Only what the
// engine, the windows, documents and the headless player use is here; what only one side has
// (the plug-in's effect, a child's health) stays on that side.
//
// Threads as VstInstrument says: the UI thread calls everything but render (the audio thread,
// one at a time) and receiveMidi (MIDI threads, any number).

#include "instrument/InstrumentNotifyCallback.h"
#include "platform/FrameStamp.h"
#include "platform/RealTime.h"
#include "platform/WaitDeadline.h"

#include <chrono>
#include <cstdint>
#include <string>

class Instance {
public:
    // How long the UI thread waits for an audio call to leave the instance before giving it up.
    static constexpr std::chrono::milliseconds kRenderWait{2000};

    // What became of the plug-in's process. An instance in this process is always Running.
    struct Failure {
        bool failed = false;
        // "killed by SIGSEGV (Segmentation fault)", "hung: no period answered for 2 s".
        std::string how;
    };

    virtual ~Instance() = default;

    virtual void setNotifyCallback(InstrumentNotifyCallback callback, void* context) = 0;
    // See VstInstrument::close.
    virtual int close(platform::Deadline deadline) = 0;
    virtual bool abandoned() const = 0;
    virtual bool waitUntilNoThreadInside(platform::Deadline deadline) const = 0;
    virtual const std::string& name() const = 0;
    virtual std::int32_t slot() const = 0;

    TV_REALTIME virtual void render(float* const* inputs, int inputCount, float* const* outputs, int outputCount,
                                    int frames, platform::FrameStamp firstFrame, std::uint64_t* clearOutputs) = 0;
    // Audio thread, for an instance whose plug-in renders in another process: hands it the period
    // (inputs, MIDI, time) and returns at once; the render of the same period that follows
    // collects the answer. With every such instance begun before any is rendered, the plug-ins
    // of those on cores of their own render side by side, and beside the instances of this
    // process, instead of one after another. Without it, render hands over and waits itself.
    // Nothing here.
    TV_REALTIME virtual void beginRender(float* const* /*inputs*/, int /*inputCount*/, int /*frames*/,
                                         platform::FrameStamp /*firstFrame*/) {}
    // Whether beginRender does anything: fixed for the instance's life, and read without a call.
    bool rendersElsewhere() const { return rendersElsewhere_; }
    TV_REALTIME virtual void receiveMidi(int port, std::uint32_t message, platform::FrameStamp stamp) = 0;
    // Queue pushes, in order with the MIDI received before: no lock, no allocation.
    TV_REALTIME virtual void queueAllNotesOff() = 0;
    TV_REALTIME virtual void releaseSoundingNotes() = 0;
    virtual bool takeNonFiniteOutputReport() = 0;
    // Any thread: the frames the plug-in delays its output by (0 when it says none).
    virtual std::int32_t initialDelay() const = 0;

    // Editor. `parentWindow` is a native window id.
    virtual int openEditor(void* parentWindow) = 0;
    virtual int getEditorSize(int& width, int& height) = 0;
    virtual void idleEditor() = 0;
    // A dispatcher call of the editor's (keys, the wheel) or of the parameter model. An instance
    // in another process passes only calls without a pointer and answers 0 to the others.
    virtual std::intptr_t dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                   float opt) = 0;
    virtual void setKnobMode(int mode) = 0;
    virtual int setSampleRate(float rate, platform::Deadline deadline) = 0;
    // UI thread: the real-time priority of the driver's thread (0: normal), for an instance whose
    // plug-in renders on a thread of its own that must keep the driver's pace. Nothing here: the
    // driver's own thread renders it.
    virtual void setRenderPriority(int /*priority*/) {}

    // State.
    virtual int getParameterCount() const = 0;
    virtual float getParameter(int index) const = 0;
    virtual void setParameter(int index, float value) = 0;
    virtual bool usesChunks() const = 0;
    virtual bool hasEditor() const = 0;
    virtual int getProgramCount() const = 0;
    // *data stays valid until the next call on this instance.
    virtual std::intptr_t getChunk(void** data) = 0;
    virtual std::intptr_t setChunk(void* data, std::intptr_t size) = 0;
    virtual std::intptr_t getProgramName(char* buffer) = 0;
    virtual std::intptr_t setProgramName(const char* name) = 0;

    // Routing (see VstInstrument).
    virtual int setMidiPort(int port) = 0;
    virtual int setMidiChannel(int channel) = 0;
    virtual int setKeyRangeEnabled(bool enabled) = 0;
    virtual int setKeyRange(int low, int high) = 0;
    virtual int setOctaveShift(int octaves) = 0;
    virtual int setOutputPair(int first, int second) = 0;
    virtual int setInputPair(int first, int second) = 0;
    virtual int midiPort() const = 0;
    // UI thread: the highest driver channel the instance plays into; -1 when none.
    virtual int highestOutputChannel() const = 0;

    virtual bool isModified() const = 0;
    virtual void setModified(bool modified) = 0;
    virtual void collectStateChange() = 0;
    virtual std::uint32_t millisecondsSinceStateChange() const = 0;

    // UI thread: whether the plug-in's process died or hangs. Also where an instance in another
    // process collects the plug-in's reports, so the window's tick calls it.
    virtual Failure failure() { return {}; }
    // UI thread: a new process on the same instrument and routing; the caller restores the state.
    // 0; -1 for an instance that cannot be reloaded.
    virtual int reload() { return -1; }

protected:
    Instance() = default;
    explicit Instance(bool rendersElsewhere) : rendersElsewhere_(rendersElsewhere) {}
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

private:
    const bool rendersElsewhere_ = false;
};
