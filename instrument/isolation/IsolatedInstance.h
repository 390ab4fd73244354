#pragma once
// The engine's instance whose plug-in runs in a child process (IsolatedInstrument): what the
// engine asks of any instance, answered through the child, and the routing and "modified" state
// the window reads kept here, since the child's copy is behind a socket.

#include "instrument/Instance.h"
#include "instrument/isolation/IsolatedInstrument.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace isolation {

class IsolatedInstance final : public Instance {
public:
    IsolatedInstance(std::int32_t slot, std::string hostProgram);
    ~IsolatedInstance() override;

    // UI thread, once: starts the child on the instrument. 0, or the load's status (-1 when no
    // child could be started).
    int load(std::string_view instrumentName, float sampleRate, std::uint32_t maxFrames, int priority = 0);

    void setNotifyCallback(InstrumentNotifyCallback callback, void* context) override;
    int close(platform::Deadline deadline) override;
    bool abandoned() const override { return false; }
    bool waitUntilNoThreadInside(platform::Deadline deadline) const override;
    const std::string& name() const override { return name_; }
    std::int32_t slot() const override { return slot_; }

    TV_REALTIME void render(float* const* inputs, int inputCount, float* const* outputs, int outputCount, int frames,
                            platform::FrameStamp firstFrame, std::uint64_t* clearOutputs) override;
    TV_REALTIME void beginRender(float* const* inputs, int inputCount, int frames,
                                 platform::FrameStamp firstFrame) override {
        child_.beginRender(inputs, inputCount, frames, firstFrame);
    }
    TV_REALTIME void receiveMidi(int port, std::uint32_t message, platform::FrameStamp stamp) override;
    TV_REALTIME void queueAllNotesOff() override { child_.queueAllNotesOff(); }
    TV_REALTIME void releaseSoundingNotes() override { child_.releaseSoundingNotes(); }
    bool takeNonFiniteOutputReport() override { return false; }
    std::int32_t initialDelay() const override { return child_.initialDelay(); }

    int openEditor(void* parentWindow) override;
    int getEditorSize(int& width, int& height) override { return child_.getEditorSize(width, height); }
    void idleEditor() override;
    // A call that writes a text into `ptr` (TextCalls.h) writes at most kMaxText characters and a
    // terminator; any other call with a pointer does nothing.
    static constexpr std::size_t kMaxText = 64;
    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt) override;
    void setKnobMode(int mode) override;
    int setSampleRate(float rate, platform::Deadline deadline) override;
    void setRenderPriority(int priority) override { child_.setPriority(priority); }

    int getParameterCount() const override { return child_.getParameterCount(); }
    float getParameter(int index) const override { return child_.getParameter(index); }
    void setParameter(int index, float value) override { child_.setParameter(index, value); }
    bool usesChunks() const override { return child_.usesChunks(); }
    bool hasEditor() const override { return child_.hasEditor(); }
    int getProgramCount() const override { return child_.getProgramCount(); }
    std::intptr_t getChunk(void** data) override;
    std::intptr_t setChunk(void* data, std::intptr_t size) override;
    std::intptr_t getProgramName(char* buffer) override;
    std::intptr_t setProgramName(const char* name) override;

    int setMidiPort(int port) override;
    int setMidiChannel(int channel) override;
    int setKeyRangeEnabled(bool enabled) override;
    int setKeyRange(int low, int high) override;
    int setOctaveShift(int octaves) override;
    int setOutputPair(int first, int second) override;
    int setInputPair(int first, int second) override;
    int midiPort() const override { return port_; }
    int highestOutputChannel() const override { return std::max(outputFirst_, outputSecond_); }

    bool isModified() const override { return modified_; }
    void setModified(bool modified) override;
    void collectStateChange() override;
    std::uint32_t millisecondsSinceStateChange() const override;

    Failure failure() override;
    int reload() override;

    // Tests and diagnostics.
    IsolatedInstrument& child() { return child_; }

private:
    // Sends the routing the child's instance filters MIDI with; a change marks the instance
    // modified, as in the program.
    int changeRouting(int port, int channel, bool keyRangeEnabled, int low, int high, int octaveShift);
    // The plug-in's reports that came with answers go on to the engine as an instance in the
    // program would send them.
    void passReports();
    void noteStateChange();

    const std::int32_t slot_;
    std::string name_;
    // Its calls wait for the child; the instance's const getters ask it too.
    mutable IsolatedInstrument child_;
    std::atomic<InstrumentNotifyCallback> notifyCallback_{nullptr};
    std::atomic<void*> notifyContext_{nullptr};
    int port_ = -1;
    int channel_ = 0;
    bool keyRangeEnabled_ = false;
    int keyLow_ = 0;
    int keyHigh_ = 127;
    int octaveShift_ = 0;
    int outputFirst_ = 0;
    int outputSecond_ = 1;
    int inputFirst_ = 0;
    int inputSecond_ = 1;
    int knobMode_ = 0;
    bool editorOpen_ = false;
    std::uint64_t editorParent_ = 0;
    bool modified_ = false;
    bool stateChanged_ = false;
    bool anyStateChange_ = false;
    std::uint32_t lastStateChange_ = 0;
    // What getChunk hands out, valid until the next call.
    std::vector<unsigned char> chunk_;
};

}  // namespace isolation
