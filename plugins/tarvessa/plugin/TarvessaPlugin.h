#pragma once
// One instance of the instrument as a VST 2.x effect: the dispatcher, the process functions and
// the parameter calls, and the hand-overs between the host's threads.
//
// Threads: the host's user-interface thread makes the dispatcher calls and runs the editor; the
// audio thread calls process/processReplacing and effProcessEvents. Parameter values live in
// atomics (any thread may set them), notes from the editor and the computer keyboard go through
// a lock-free queue, and the audio thread publishes which notes sound through atomics too. The
// program bank and the editor are the user-interface thread's alone.

#include "instrument/vst/VstAbi.h"
#include "plugins/tarvessa/dsp/Synth.h"
#include "plugins/tarvessa/editor/ComputerKeyboard.h"
#include "plugins/tarvessa/editor/Editor.h"
#include "plugins/tarvessa/editor/EditorHost.h"
#include "plugins/tarvessa/plugin/MessageQueue.h"
#include "plugins/tarvessa/state/Programs.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace tarvessa {

class TarvessaPlugin final : public EditorHost {
public:
    explicit TarvessaPlugin(audioMasterCallback host);
    ~TarvessaPlugin() override;
    TarvessaPlugin(const TarvessaPlugin&) = delete;
    TarvessaPlugin& operator=(const TarvessaPlugin&) = delete;

    AEffect* effect() { return &effect_; }

    // EditorHost
    ParameterArray parameterValues() const override;
    void beginEdit(int parameter) override;
    void editParameter(int parameter, float value) override;
    void endEdit(int parameter) override;
    int currentProgram() const override { return currentProgram_.load(std::memory_order_relaxed); }
    Program program(int index) const override;
    void selectProgram(int index) override;
    void playNote(int note, int velocity) override;
    std::array<std::uint64_t, 2> heldNotes() const override;
    int computerKeyboardLowestNote() const override { return keyboard_.lowestNote(); }
    int knobMode() const override { return knobMode_.load(std::memory_order_relaxed); }
    void editorResized(int width, int height) override;

private:
    static std::intptr_t dispatcherEntry(AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                         void* ptr, float opt);
    static void processEntry(AEffect* effect, float** inputs, float** outputs, std::int32_t frames);
    static void processReplacingEntry(AEffect* effect, float** inputs, float** outputs, std::int32_t frames);
    static void setParameterEntry(AEffect* effect, std::int32_t index, float value);
    static float getParameterEntry(AEffect* effect, std::int32_t index);

    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt);
    std::intptr_t callHost(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt);

    void setParameter(int index, float value);
    void setProgram(int index);
    void loadLiveValues(const ParameterArray& values);
    void storeLiveValuesInBank();
    std::intptr_t getChunk(bool wholeBank, void** data);
    std::intptr_t setChunk(const void* data, std::intptr_t size);
    std::intptr_t queueEvents(const VstEvents* events);
    std::intptr_t keyDown(int character, float modifiers);
    std::intptr_t keyUp(int character);

    // The audio thread's side.
    void render(float** outputs, std::int32_t frames, bool accumulate);
    void applyPendingEvent(std::size_t index);
    void readTempo();

    AEffect effect_{};
    audioMasterCallback host_;

    // Shared between threads.
    std::array<std::atomic<float>, kParameterCount> values_{};
    std::atomic<int> currentProgram_{0};
    std::atomic<float> sampleRate_{44100.0f};
    std::atomic<int> knobMode_{0};
    std::atomic<bool> soundOffRequested_{false};
    std::array<std::atomic<std::uint64_t>, 2> heldNotes_{};
    MessageQueue editorMessages_;

    // The user-interface thread's.
    ProgramBank bank_;
    std::vector<std::uint8_t> chunk_;
    ERect rect_{};
    ComputerKeyboard keyboard_;
    Editor editor_;

    // The audio thread's.
    struct PendingEvent {
        std::int32_t frame;
        std::uint8_t bytes[3];
    };
    static constexpr std::size_t kMaxPendingEvents = 1024;
    std::array<PendingEvent, kMaxPendingEvents> pending_{};
    std::size_t pendingCount_ = 0;
    static constexpr int kRenderChunk = 256;
    std::array<float, kRenderChunk> scratch_{};
    Synth synth_;
};

}  // namespace tarvessa
