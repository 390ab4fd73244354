// The engine's work on the audio thread (render) and the MIDI threads (dispatchMidi): no lock,
// no allocation, no wait. How it hands things over with the user-interface thread is told in
// Application.cpp.
#include "engine/ApplicationState.h"

#include "platform/MillisecondClock.h"

// ---- audio and MIDI threads ----

namespace applicationthreads {

void renderTrampoline(float** inputs, int inputCount, float** outputs, int outputCount, int frames, void* context) {
    static_cast<Application*>(context)->render(inputs, inputCount, outputs, outputCount, frames);
}

void midiTrampoline(std::int32_t port, std::uint32_t message, platform::FrameStamp stamp, void* context) {
    static_cast<Application*>(context)->dispatchMidi(port, message, stamp);
}

}  // namespace applicationthreads

void Application::render(float** inputs, int inputCount, float** outputs, int outputCount, int frames) {
    const platform::HandOverGate::Inside section(state->gate);
    Audio* const audio = state->renderAudio.load(std::memory_order_seq_cst);
    if (audio == nullptr) return;

    const std::uint32_t startTime = platform::millisecondClock();
    const platform::FrameStamp firstFrame = audio->getRenderPosition();
    // The outputs arrive cleared: the first instance on a channel may render straight into it.
    std::uint64_t clearOutputs = outputCount >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << outputCount) - 1;
    if (state->instancesElsewhere.load(std::memory_order_relaxed) == 0) {
        state->slots.forEachOccupied([&](Instance& instance) {
            instance.render(inputs, inputCount, outputs, outputCount, frames, firstFrame, &clearOutputs);
        });
    } else {
        // Every child process is handed its period before any is waited for, and this process's
        // instances render meanwhile: a child on a core of its own renders beside them, one on
        // this thread's core as soon as this thread waits. Those on this core render in the
        // order they were handed their periods (at real-time priority each until it answers),
        // so they are handed theirs from the top down and collected from the bottom up: the
        // first this thread waits for is the last to render, and this thread sleeps and wakes
        // once a period for all of them. (The count only picks the walk: an instance of either
        // kind renders right in both.)
        state->slots.forEachOccupiedDownward([&](Instance& instance) {
            if (instance.rendersElsewhere()) instance.beginRender(inputs, inputCount, frames, firstFrame);
        });
        state->slots.forEachOccupied([&](Instance& instance) {
            if (!instance.rendersElsewhere())
                instance.render(inputs, inputCount, outputs, outputCount, frames, firstFrame, &clearOutputs);
        });
        state->slots.forEachOccupied([&](Instance& instance) {
            if (instance.rendersElsewhere())
                instance.render(inputs, inputCount, outputs, outputCount, frames, firstFrame, &clearOutputs);
        });
    }
    if (outputs != nullptr) {
        for (int channel = 0; channel < outputCount; ++channel) {
            float* const samples = outputs[channel];
            if (samples == nullptr) continue;
            // A channel no instance wrote still holds the driver's zeros: nothing to clamp. With
            // JACK's sixteen outputs and one window that is most of them.
            if (channel < 64 && (clearOutputs & (std::uint64_t{1} << channel)) != 0) continue;
            for (int n = 0; n < frames; ++n) {
                // Comparisons with NaN are false, so NaN passes through unchanged. Written as a
                // select with an unconditional store so that the compiler can vectorise it.
                const float sample = samples[n];
                samples[n] = sample > 1.0f ? 1.0f : (sample < -1.0f ? -1.0f : sample);
            }
        }
    }
    const std::uint32_t elapsed = platform::millisecondClock() - startTime;
    state->load.addBlock(elapsed, frames, audio->getRenderSampleRate());
    // After the load is measured: the meter shows what the instruments cost, as without a tap.
    if (RenderTap* const tap = state->tap.load(std::memory_order_seq_cst); tap != nullptr && outputs != nullptr) {
        tap->onBlock(outputs, outputCount, frames, audio->getRenderSampleRate());
    }
}

void Application::dispatchMidi(std::int32_t port, std::uint32_t message, platform::FrameStamp stamp) {
    const platform::HandOverGate::Inside section(state->gate);
    // A bridge's twin of another port: only a window listening to it by name hears it, so one
    // listening to every port hears the keyboard once.
    const Midi* const ports = state->dispatchMidiPorts.load(std::memory_order_seq_cst);
    const bool heardOnAll = ports == nullptr || ports->heardOnAll(port);
    state->slots.forEachOccupied([port, message, stamp, heardOnAll](Instance& instance) {
        if (heardOnAll || instance.midiPort() >= 0) instance.receiveMidi(port, message, stamp);
    });
}
