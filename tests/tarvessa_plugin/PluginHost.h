#pragma once
// A small VST 2.x host for the tests and the benchmark: loads a plug-in library with dlopen,
// creates one effect, sends it MIDI and renders it, and records what the plug-in asks of the host.

#include "instrument/vst/VstAbi.h"
#include "tests/support/Signal.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tarvessatest {

struct HostCall {
    std::int32_t opcode;
    std::int32_t index;
    std::intptr_t value;
    float opt;
};

class PluginHost {
public:
    // Loads the library at `path` and creates an effect; `prepare` sends effOpen, the sample rate,
    // the block size and effMainsChanged first, as most hosts do.
    explicit PluginHost(const std::string& path, bool prepare = true, float sampleRate = 44100.0f);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    bool loaded() const { return effect_ != nullptr; }
    AEffect* effect() const { return effect_; }
    std::intptr_t dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0, void* ptr = nullptr,
                           float opt = 0.0f);

    void midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int32_t deltaFrames = 0);
    void noteOn(int note, int velocity, std::int32_t deltaFrames = 0) {
        midi(0x90, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity), deltaFrames);
    }
    void noteOff(int note, std::int32_t deltaFrames = 0) {
        midi(0x80, static_cast<std::uint8_t>(note), 0, deltaFrames);
    }
    void controlChange(int controller, int value) {
        midi(0xB0, static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(value));
    }

    // Renders `frames` with processReplacing in blocks of `block`, sending the queued MIDI before
    // the first block. Returns the left channel; `right` receives the right one when given.
    std::vector<float> render(int frames, int block = 512, std::vector<float>* right = nullptr);

    void setParameter(int index, float value) { effect_->setParameter(effect_, index, value); }
    float parameter(int index) const { return effect_->getParameter(effect_, index); }

    // What audioMasterGetTime answers: a tempo above 0 makes it answer with kVstTempoValid set.
    void setTempo(double beatsPerMinute);

    std::vector<HostCall> calls() const;
    std::vector<HostCall> calls(std::int32_t opcode) const;
    void clearCalls();

private:
    static std::intptr_t callback(AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                  void* ptr, float opt);
    std::intptr_t answer(std::int32_t opcode, std::int32_t index, std::intptr_t value, float opt);

    void* library_ = nullptr;
    AEffect* effect_ = nullptr;
    std::vector<VstMidiEvent> queued_;
    mutable std::mutex callsMutex_;
    std::vector<HostCall> calls_;
    VstTimeInfo timeInfo_{};
    double tempo_ = 0.0;
    bool editorOpen_ = false;
};

// Signal measures (rms is the shared one of tests/support).
using testsupport::rms;
float peak(const std::vector<float>& samples, std::size_t from = 0, std::size_t to = SIZE_MAX);
// Frequency from the upward zero crossings (interpolated) between from and to.
double frequencyOf(const std::vector<float>& samples, double sampleRate, std::size_t from, std::size_t to);

}  // namespace tarvessatest
