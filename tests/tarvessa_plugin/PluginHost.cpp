/*
 * Loads a plug-in library, drives its single effect through the dispatcher and process calls, and
 * answers the requests the plug-in makes in return. MIDI waits in a queue until render hands the
 * whole list over and then pulls audio block by block. Requests from the plug-in enter through a
 * static callback, which finds the host object in the effect's user field. The call record and the
 * tempo are shared between both directions and guarded by one mutex. The two free functions at the
 * end measure the rendered samples.
 */
#include "tests/tarvessa_plugin/PluginHost.h"

#include "platform/RealTime.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tarvessatest {

// Each failure returns early and leaves effect_ null, so loaded() has to be checked before
// anything else: dispatch, render and the parameter calls use the pointer unchecked.
PluginHost::PluginHost(const std::string& path, bool prepare, float sampleRate) {
    // Recording a host call must not allocate while a test counts the plug-in's allocations.
    calls_.reserve(1 << 16);
    // RTLD_NOW makes an unresolved symbol fail here, not in the middle of a render.
    library_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) return;
    auto entry = reinterpret_cast<VstPluginEntryProc>(::dlsym(library_, "VSTPluginMain"));
    if (entry == nullptr) entry = reinterpret_cast<VstPluginEntryProc>(::dlsym(library_, "main"));
    if (entry == nullptr) return;
    AEffect* effect = entry(&PluginHost::callback);
    if (effect == nullptr || effect->magic != vst::kEffectMagic) return;
    // Set before the first dispatch, so that requests made from effOpen onwards reach this object.
    // Those made inside the entry function find no user pointer yet.
    effect->user = this;
    effect_ = effect;
    if (prepare) {
        dispatch(vst::effOpen);
        dispatch(vst::effSetSampleRate, 0, 0, nullptr, sampleRate);
        dispatch(vst::effSetBlockSize, 0, 512);
        dispatch(vst::effMainsChanged, 0, 1);
    } else {
        dispatch(vst::effSetSampleRate, 0, 0, nullptr, sampleRate);
    }
}

// Processing stops before the editor and the effect are closed, and effClose comes last because no
// call may use the effect after it.
PluginHost::~PluginHost() {
    if (effect_ != nullptr) {
        dispatch(vst::effMainsChanged, 0, 0);
        if (editorOpen_) dispatch(vst::effEditClose);
        dispatch(vst::effClose);
    }
    // The library stays loaded, as a real host keeps it: plug-ins may leave threads or atexit work.
}

std::intptr_t PluginHost::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt) {
    const std::intptr_t result = effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    if (opcode == vst::effEditOpen && result != 0) editorOpen_ = true;
    if (opcode == vst::effEditClose) editorOpen_ = false;
    return result;
}

void PluginHost::midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::int32_t deltaFrames) {
    VstMidiEvent event{};
    event.type = vst::kVstMidiType;
    // The size leaves out the type and byteSize fields themselves: 32 - 8 = 24.
    event.byteSize = sizeof(VstMidiEvent) - 8;
    event.deltaFrames = deltaFrames;
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    queued_.push_back(event);
}

std::vector<float> PluginHost::render(int frames, int block, std::vector<float>* right) {
    std::vector<float> left(static_cast<std::size_t>(frames));
    std::vector<float> rightSamples(static_cast<std::size_t>(frames));
    if (!queued_.empty()) {
        // VstEvents declares room for two pointers; a longer list lives in a larger buffer.
        std::vector<std::uint8_t> storage(sizeof(VstEvents) + queued_.size() * sizeof(VstEvent*));
        auto* events = reinterpret_cast<VstEvents*>(storage.data());
        events->numEvents = static_cast<std::int32_t>(queued_.size());
        for (std::size_t i = 0; i < queued_.size(); ++i) events->events[i] = reinterpret_cast<VstEvent*>(&queued_[i]);
        // The list points into queued_ and storage, so the queue is cleared only after the call
        // returns. This runs even for zero frames, which lets render(0) deliver events without
        // advancing the sound.
        dispatch(vst::effProcessEvents, 0, 0, events);
        queued_.clear();
    }
    for (int done = 0; done < frames; done += block) {
        // The last block may be shorter: 1000 frames in blocks of 512 give 512 and 488.
        const int count = std::min(block, frames - done);
        float* outputs[2] = {left.data() + done, rightSamples.data() + done};
        effect_->processReplacing(effect_, nullptr, outputs, count);
    }
    if (right != nullptr) *right = std::move(rightSamples);
    return left;
}

void PluginHost::setTempo(double beatsPerMinute) {
    std::lock_guard lock(callsMutex_);
    tempo_ = beatsPerMinute;
}

std::vector<HostCall> PluginHost::calls() const {
    std::lock_guard lock(callsMutex_);
    return calls_;
}

std::vector<HostCall> PluginHost::calls(std::int32_t opcode) const {
    std::vector<HostCall> matching;
    // Works on the copy that calls() returns. Taking the lock here as well would deadlock, as the
    // mutex is not recursive.
    for (const HostCall& call : calls())
        if (call.opcode == opcode) matching.push_back(call);
    return matching;
}

void PluginHost::clearCalls() {
    std::lock_guard lock(callsMutex_);
    calls_.clear();
}

std::intptr_t PluginHost::callback(AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value, void*,
                                   float opt) {
    // Answered before the effect is looked at, since a plug-in may ask for the version while it is
    // still being created.
    if (opcode == vst::audioMasterVersion) return 2400;
    if (effect == nullptr || effect->user == nullptr) return 0;
    return static_cast<PluginHost*>(effect->user)->answer(opcode, index, value, opt);
}

std::intptr_t PluginHost::answer(std::int32_t opcode, std::int32_t index, std::intptr_t value, float opt) {
#ifdef TV_REALTIME_SANITIZER
    // This host's record of the calls takes a lock that the test's thread reads it under: the
    // test's doing, not the plug-in's, so the RealtimeSanitizer looks away for the answer only.
    const __rtsan::ScopedDisabler recording;
#endif
    std::lock_guard lock(callsMutex_);
    // Once the reserved 65536 entries are full, further calls are answered but not recorded, so
    // the vector never grows here.
    if (calls_.size() < calls_.capacity()) calls_.push_back({opcode, index, value, opt});
    if (opcode == vst::audioMasterGetTime) {
        if (tempo_ <= 0.0) return 0;
        timeInfo_.sampleRate = 44100.0;
        timeInfo_.tempo = tempo_;
        timeInfo_.flags |= vst::kVstTempoValid;
        // Points at a member, so the next request overwrites the same structure.
        return reinterpret_cast<std::intptr_t>(&timeInfo_);
    }
    return 0;
}

float peak(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    to = std::min(to, samples.size());
    float result = 0.0f;
    for (std::size_t i = from; i < to; ++i) result = std::max(result, std::abs(samples[i]));
    return result;
}

// The first crossing only starts the measurement, and each later one closes a period. Crossings at
// 100.25 and 1100.25 with ten periods between them give 44100 * 10 / 1000 = 441 Hz. Fewer than two
// crossings give 0.
double frequencyOf(const std::vector<float>& samples, double sampleRate, std::size_t from, std::size_t to) {
    to = std::min(to, samples.size());
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            // Straight line between the two samples: -0.25 at 99 and 0.75 at 100 cross zero at
            // 99.25.
            const double at = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
            if (first < 0.0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    if (crossings == 0) return 0.0;
    return sampleRate * crossings / (last - first);
}

}  // namespace tarvessatest
