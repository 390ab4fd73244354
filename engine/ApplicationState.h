#pragma once
// The engine's state, shared by the user-interface side (Application.cpp) and the audio and MIDI
// side (ApplicationRealtime.cpp). Private to the engine.

#include "audio/Audio.h"
#include "engine/Application.h"
#include "engine/LoadMeter.h"
#include "engine/RenderTap.h"
#include "engine/SlotTable.h"
#include "engine/TickThread.h"
#include "instrument/VstInstrument.h"
#include "midi/Midi.h"
#include "platform/HandOverGate.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

struct Application::State {
    AudioFactory makeAudio;
    MidiFactory makeMidi;
    std::unique_ptr<Audio> audio;
    std::unique_ptr<Midi> midi;
    // What render uses; null before start and once shutdown has begun.
    std::atomic<Audio*> renderAudio{nullptr};
    // What dispatchMidi asks which ports a listener to every port hears; null before start and
    // once shutdown has begun, so that a MIDI thread still passing never reads the manager that
    // shutdown frees.
    std::atomic<const Midi*> dispatchMidiPorts{nullptr};

    // On cache lines of its own: every render and every MIDI message passes it.
    alignas(64) platform::HandOverGate gate;
    SlotTable slots;
    LoadMeter load;
    // Every instance that loaded, open or closed: none is freed before the engine goes.
    std::vector<std::unique_ptr<Instance>> instances;
    // How many instances in the table render in another process: while there are none, render
    // walks the table once, as it always did.
    std::atomic<int> instancesElsewhere{0};
    // Whether new instances run in a child process of their own.
    bool isolateInstances = false;
    // The driver thread's priority the instances in child processes were last given.
    int instancePriority = 0;
    std::string instanceHost;
    std::string inProcessInstrument;  // stays here all the same; empty: none

    std::int32_t knobMode = 0;
    // The rate the instances were last given; a driver that opens at a rate of its own moves them.
    float instrumentRate = 0.0f;
    // The plug-in may report from any thread it calls the host from, so these are atomics.
    std::atomic<InstrumentNotifyCallback> notifyCallback{nullptr};
    std::atomic<void*> notifyContext{nullptr};
    bool idleBusy = false;

    TickThread tick;
    // The slots whose window asked for the editor: the tick runs while there is one.
    std::vector<bool> editorOpen;
    void setEditorOpen(int slot, bool open) {
        if (slot < 0) return;
        if (static_cast<std::size_t>(slot) >= editorOpen.size()) editorOpen.resize(static_cast<std::size_t>(slot) + 1);
        editorOpen[static_cast<std::size_t>(slot)] = open;
        tick.setActive(std::find(editorOpen.begin(), editorOpen.end(), true) != editorOpen.end());
    }
    bool started = false;
    bool shutDown = false;
    // Where each rendered block goes after the load is measured (a recording); null: nowhere.
    std::atomic<RenderTap*> tap{nullptr};
    // A gate wait failed: the audio thread is stuck in a plug-in.
    bool readerStuck = false;
    std::vector<Application::Abandoned> abandoned;

    platform::Deadline renderWaitDeadline() const {
        return readerStuck ? std::chrono::steady_clock::now() : platform::deadlineIn(Instance::kRenderWait);
    }
    bool waitForReaders(platform::Deadline deadline) {
        if (gate.waitForLeave(deadline)) return true;
        readerStuck = true;
        return false;
    }
    // Keeps what a stuck reader may still be using until the process ends.
    template <typename T>
    static void keepForever(std::unique_ptr<T> object) {
        static_cast<void>(object.release());
    }
};

namespace applicationthreads {

// The driver's thread and the MIDI threads come in through these (ApplicationRealtime.cpp).
TV_REALTIME void renderTrampoline(float** inputs, int inputCount, float** outputs, int outputCount, int frames,
                                  void* context);
TV_REALTIME void midiTrampoline(std::int32_t port, std::uint32_t message, platform::FrameStamp stamp, void* context);

}  // namespace applicationthreads
