#include "instrument/VstInstrument.h"

#include "instrument/HostCallback.h"
#include "instrument/InstrumentCatalogue.h"
#include "instrument/KeyRange.h"
#include "instrument/PluginCalls.h"
#include "platform/MillisecondClock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// More channels than any instrument has; a larger count is a broken effect, not a reason to
// allocate without bound.
constexpr int kMaxPluginChannels = 1024;

bool isUsableEffect(const AEffect* effect) {
    if (effect->magic != vst::kEffectMagic || effect->dispatcher == nullptr) return false;
    if (effect->numInputs < 0 || effect->numInputs > kMaxPluginChannels) return false;
    if (effect->numOutputs < 0 || effect->numOutputs > kMaxPluginChannels) return false;
    const bool canReplace = (effect->flags & vst::effFlagsCanReplacing) != 0 && effect->processReplacing != nullptr;
    return canReplace || effect->process != nullptr;
}

template <typename T>
bool exchangeChanged(std::atomic<T>& field, T value) {
    return field.exchange(value, std::memory_order_relaxed) != value;
}

// A plug-in with one channel keeps only the first of the pair, one with none keeps nothing.
bool storePair(std::atomic<std::int32_t>* map, int channels, int first, int second) {
    bool changed = false;
    if (channels > 0) changed |= exchangeChanged(map[0], first);
    if (channels > 1) changed |= exchangeChanged(map[1], second);
    return changed;
}

}  // namespace

VstInstrument::VstInstrument(std::int32_t slot) : slot_(slot), keyRange_(packKeyRange(0, 127)) {}

VstInstrument::~VstInstrument() {
    // An audio or MIDI call that picked this instance up just before it was taken out of the
    // engine's table may still be running through it. Nothing here may be freed while one is,
    // so this waits as long as it takes: the engine only destroys an instance after
    // waitUntilNoThreadInside held, and keeps one for which it did not.
    while (!waitUntilNoThreadInside(platform::deadlineIn(kRenderWait))) {
    }
}

std::intptr_t VstInstrument::callDispatcher(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                            std::intptr_t value, void* ptr, float opt) const {
    const plugincalls::Scope call(name_.c_str(), plugincalls::Call::Dispatcher, opcode);
    // A third party's plug-in may allocate or lock in any call: not ours to mend, so unchecked.
    const platform::UncheckedPluginCall unchecked(!pluginIsOurs_);
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

int VstInstrument::load(std::string_view instrumentName) {
    // An instance is loaded once: the audio thread may already be reading what a load sets up.
    if (library_ != nullptr) return status::kLibraryNotLoaded;
    if (!isValidInstrumentName(instrumentName)) return status::kLibraryNotLoaded;

    name_.assign(instrumentName);
    library_ = std::make_unique<PluginLibrary>(InstrumentCatalogue::find(instrumentName), instrumentName);
    const VstPluginEntryProc entryPoint = library_->entryPoint();
    if (entryPoint == nullptr) return status::kLibraryNotLoaded;

    AEffect* effect = nullptr;
    {
        const plugincalls::Scope call(name_.c_str(), plugincalls::Call::EntryPoint);
        effect = entryPoint(&hostCallback);
    }
    if (effect == nullptr || !isUsableEffect(effect)) return status::kNoEffect;

    numOutputs_ = effect->numOutputs;
    numInputs_ = effect->numInputs;
    canReplace_ = (effect->flags & vst::effFlagsCanReplacing) != 0 && effect->processReplacing != nullptr;
    pluginIsOurs_ = (static_cast<std::uint32_t>(effect->uniqueID) >> 16) == 0x5476;  // "Tv"
    outputMap_ = std::make_unique<std::atomic<std::int32_t>[]>(static_cast<std::size_t>(numOutputs_));
    inputMap_ = std::make_unique<std::atomic<std::int32_t>[]>(static_cast<std::size_t>(numInputs_));
    for (int i = 0; i < numOutputs_; ++i) outputMap_[i].store(i % 2, std::memory_order_relaxed);
    for (int i = 0; i < numInputs_; ++i) inputMap_[i].store(i % 2, std::memory_order_relaxed);

    // Each plug-in output and input gets a sub-block of its own: the plug-in renders there and
    // the result is added into the driver channel, whatever the plug-in's `process` does with
    // what it is given.
    scratch_.assign(static_cast<std::size_t>(numOutputs_ + numInputs_) * kSubBlockFrames, 0.0f);
    outputBuffers_.resize(static_cast<std::size_t>(numOutputs_));
    inputBuffers_.resize(static_cast<std::size_t>(numInputs_));
    for (int i = 0; i < numOutputs_; ++i)
        outputBuffers_[i] = scratch_.data() + static_cast<std::size_t>(i) * kSubBlockFrames;
    for (int i = 0; i < numInputs_; ++i) {
        inputBuffers_[i] = scratch_.data() + static_cast<std::size_t>(numOutputs_ + i) * kSubBlockFrames;
    }
    outputTargets_.assign(static_cast<std::size_t>(numOutputs_), nullptr);
    outputDirect_.assign(static_cast<std::size_t>(numOutputs_), 0);
    processOutputs_ = outputBuffers_;
    inputSources_.assign(static_cast<std::size_t>(numInputs_), nullptr);

    // From here on the host callback finds this instance.
    std::atomic_ref<void*>(effect->user).store(this, std::memory_order_release);

    // Plug-ins only make sound once opened and resumed; the block size is the largest sub-block.
    callDispatcher(effect, vst::effOpen, 0, 0, nullptr, 0.0f);
    callDispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, sampleRate_.load(std::memory_order_relaxed));
    callDispatcher(effect, vst::effSetBlockSize, 0, kSubBlockFrames, nullptr, 0.0f);
    callDispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);

    // Last of all: the audio thread never sees a half-loaded effect.
    effect_.store(effect, std::memory_order_seq_cst);
    return kLoadOk;
}

void VstInstrument::setNotifyCallback(InstrumentNotifyCallback callback, void* context) {
    notifyContext_.store(context, std::memory_order_release);
    notifyCallback_.store(callback, std::memory_order_release);
}

bool VstInstrument::waitUntilNoRenderInside(platform::Deadline deadline) const {
    return renderers_.waitForLeave(deadline);
}

bool VstInstrument::waitUntilNoThreadInside(platform::Deadline deadline) const {
    return renderers_.waitForLeave(deadline) && writers_.waitForLeave(deadline);
}

int VstInstrument::close(platform::Deadline deadline) {
    AEffect* effect = effect_.exchange(nullptr, std::memory_order_seq_cst);
    if (effect == nullptr) return 0;
    if (!waitUntilNoRenderInside(deadline)) {
        // The audio thread is still in the plug-in: suspending or closing it now would pull the
        // state from under a running process call.
        abandoned_ = true;
        return 0;
    }
    callDispatcher(effect, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    callDispatcher(effect, vst::effEditClose, 0, 0, nullptr, 0.0f);
    callDispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    return 0;
}

std::intptr_t VstInstrument::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                      float opt) {
    AEffect* effect = effect_.load(std::memory_order_acquire);
    if (effect == nullptr) return 0;
    // Another program is another sound: the window has changes to lose.
    if (opcode == vst::effSetProgram) noteStateChange();
    return callDispatcher(effect, opcode, index, value, ptr, opt);
}

bool VstInstrument::takeNonFiniteOutputReport() {
    if (nonFiniteReported_ || !nonFiniteOutput_.load(std::memory_order_acquire)) return false;
    nonFiniteReported_ = true;
    return true;
}

// ---- editor ----

int VstInstrument::openEditor(void* parentWindow) {
    dispatch(vst::effEditOpen, 0, 0, parentWindow, 0.0f);
    int width = 0;
    int height = 0;
    if (getEditorSize(width, height) == 0) notify(vst::audioMasterSizeWindow, width, height);
    return 0;
}

int VstInstrument::getEditorSize(int& width, int& height) {
    if (effect() == nullptr) return status::kNoEditorSize;
    ERect* rect = nullptr;
    dispatch(vst::effEditGetRect, 0, 0, &rect, 0.0f);
    // A plug-in without a rectangle (or with an inverted one) has no size to report.
    if (rect == nullptr || rect->right < rect->left || rect->bottom < rect->top) return status::kNoEditorSize;
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    return 0;
}

void VstInstrument::idleEditor() { dispatch(vst::effEditIdle, 0, 0, nullptr, 0.0f); }

void VstInstrument::setKnobMode(int mode) { dispatch(vst::effSetEditKnobMode, 0, mode, nullptr, 0.0f); }

int VstInstrument::setSampleRate(float rate, platform::Deadline deadline) {
    AEffect* effect = effect_.load(std::memory_order_acquire);
    // A plug-in divides by its rate: a rate that is no rate is not passed on.
    if (!(rate > 0.0f) || !std::isfinite(rate)) return 0;
    sampleRate_.store(rate, std::memory_order_relaxed);
    if (effect == nullptr) return 0;
    suspended_.store(true, std::memory_order_seq_cst);
    if (!waitUntilNoRenderInside(deadline)) {
        suspended_.store(false, std::memory_order_seq_cst);
        return 0;
    }
    callDispatcher(effect, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    callDispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, rate);
    callDispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    suspended_.store(false, std::memory_order_seq_cst);
    return 0;
}

// ---- state ----

int VstInstrument::getParameterCount() const {
    const AEffect* effect = this->effect();
    return effect != nullptr ? effect->numParams : 0;
}

float VstInstrument::getParameter(int index) const {
    AEffect* effect = this->effect();
    // Indexes come from documents: one the plug-in does not have is never passed on.
    if (effect == nullptr || effect->getParameter == nullptr || index < 0 || index >= effect->numParams) return 0.0f;
    const plugincalls::Scope call(name_.c_str(), plugincalls::Call::GetParameter);
    return effect->getParameter(effect, index);
}

void VstInstrument::setParameter(int index, float value) {
    AEffect* effect = this->effect();
    if (effect == nullptr || effect->setParameter == nullptr || index < 0 || index >= effect->numParams) return;
    const plugincalls::Scope call(name_.c_str(), plugincalls::Call::SetParameter);
    effect->setParameter(effect, index, value);
}

bool VstInstrument::usesChunks() const {
    const AEffect* effect = this->effect();
    return effect != nullptr && (effect->flags & vst::effFlagsProgramChunks) != 0;
}

bool VstInstrument::hasEditor() const {
    const AEffect* effect = this->effect();
    return effect != nullptr && (effect->flags & vst::effFlagsHasEditor) != 0;
}

int VstInstrument::getProgramCount() const {
    const AEffect* effect = this->effect();
    return effect != nullptr ? effect->numPrograms : 0;
}

std::intptr_t VstInstrument::getChunk(void** data) {
    void* chunk = nullptr;
    const std::intptr_t size = dispatch(vst::effGetChunk, 0, 0, &chunk, 0.0f);
    const bool valid = size > 0 && chunk != nullptr;
    if (data != nullptr) *data = valid ? chunk : nullptr;
    return valid ? size : 0;
}

std::intptr_t VstInstrument::setChunk(void* data, std::intptr_t size) {
    if (size < 0 || (data == nullptr && size > 0)) return 0;
    // An empty chunk is still a state to restore (an empty vector's data is null): the plug-in
    // gets a valid buffer, of which it may read nothing.
    char empty[1] = {};
    return dispatch(vst::effSetChunk, 0, size, data != nullptr ? data : empty, 0.0f);
}

std::intptr_t VstInstrument::getProgramName(char* buffer) {
    if (buffer == nullptr) return 0;
    // Many plug-ins write longer names than the 24 characters the interface allows: they write
    // into room of our own, and the caller gets at most 24 characters.
    char name[1024] = {};
    const std::intptr_t result = dispatch(vst::effGetProgramName, 0, 0, name, 0.0f);
    name[sizeof(name) - 1] = '\0';
    const std::size_t length = std::min<std::size_t>(std::strlen(name), kProgramNameBufferSize - 1);
    std::memcpy(buffer, name, length);
    buffer[length] = '\0';
    return result;
}

std::intptr_t VstInstrument::setProgramName(const char* name) {
    if (name == nullptr) return 0;
    return dispatch(vst::effSetProgramName, 0, 0, const_cast<char*>(name), 0.0f);
}

// ---- routing settings ----

// The settings that decide which notes pass, and as which key: after a change the note off of a
// note held before it may be filtered out or moved to another key, so what sounds is released.
int VstInstrument::changeNoteFilter(bool changed) {
    if (!changed) return 0;
    releaseSoundingNotes();
    setModified(true);
    return 0;
}

int VstInstrument::setMidiPort(int port) { return changeNoteFilter(exchangeChanged(midiPort_, port)); }

int VstInstrument::setMidiChannel(int channel) { return changeNoteFilter(exchangeChanged(midiChannel_, channel)); }

int VstInstrument::setKeyRangeEnabled(bool enabled) {
    return changeNoteFilter(exchangeChanged(keyRangeEnabled_, enabled));
}

int VstInstrument::setKeyRange(int low, int high) {
    const bool changed = exchangeChanged(keyRange_, packKeyRange(low, high));
    // A range that is off filters nothing: moving it leaves every note's note off passing.
    if (changed && !keyRangeEnabled()) {
        setModified(true);
        return 0;
    }
    return changeNoteFilter(changed);
}

int VstInstrument::setOctaveShift(int octaves) { return changeNoteFilter(exchangeChanged(octaveShift_, octaves)); }

int VstInstrument::setOutputPair(int first, int second) {
    if (storePair(outputMap_.get(), numOutputs_, first, second)) setModified(true);
    return 0;
}

int VstInstrument::setInputPair(int first, int second) {
    if (storePair(inputMap_.get(), numInputs_, first, second)) setModified(true);
    return 0;
}

void VstInstrument::setModified(bool modified) {
    stateChanged_.store(false, std::memory_order_relaxed);
    modified_.store(modified, std::memory_order_relaxed);
}

void VstInstrument::collectStateChange() {
    if (takeStateChange()) modified_.store(true, std::memory_order_relaxed);
}

std::uint32_t VstInstrument::millisecondsSinceStateChange() const {
    if (!anyStateChange_.load(std::memory_order_acquire)) return std::numeric_limits<std::uint32_t>::max();
    return platform::millisecondClock() - lastStateChange_.load(std::memory_order_relaxed);
}

int VstInstrument::keyLow() const { return keyLowOf(keyRange_.load(std::memory_order_relaxed)); }
int VstInstrument::keyHigh() const { return keyHighOf(keyRange_.load(std::memory_order_relaxed)); }

int VstInstrument::highestOutputChannel() const {
    int highest = -1;
    for (int output = 0; output < numOutputs_; ++output) highest = std::max(highest, outputChannel(output));
    return highest;
}

int VstInstrument::outputChannel(int output) const {
    return output >= 0 && output < numOutputs_ ? outputMap_[output].load(std::memory_order_relaxed) : -1;
}

int VstInstrument::inputChannel(int input) const {
    return input >= 0 && input < numInputs_ ? inputMap_[input].load(std::memory_order_relaxed) : -1;
}

std::int32_t VstInstrument::initialDelay() const {
    AEffect* const effect = this->effect();
    if (effect == nullptr) return 0;
    // The plug-in writes the field from its own threads without telling us beforehand.
    const std::int32_t frames = std::atomic_ref<std::int32_t>(effect->initialDelay).load(std::memory_order_relaxed);
    return std::max(frames, std::int32_t{0});
}
