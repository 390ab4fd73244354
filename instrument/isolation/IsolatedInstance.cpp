/*
 * Stands in for an instrument that runs in a child process: calls made on this object are passed
 * to child_, and the values the child cannot give back are kept here. The MIDI routing, output and
 * input pairs, knob mode and editor window are remembered as they are set, so that an unchanged
 * value costs nothing and reload can give a fresh child what it lacks. Reports from the child wait
 * in child_ until passReports takes them, which happens on the thread of whichever editor,
 * dispatch, failure or collect call comes next. State changes go through two steps:
 * noteStateChange marks and times them, and collectStateChange turns the mark into modified_.
 */
#include "instrument/isolation/IsolatedInstance.h"

#include "instrument/isolation/TextCalls.h"
#include "instrument/vst/VstAbi.h"
#include "platform/MillisecondClock.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace isolation {

IsolatedInstance::IsolatedInstance(std::int32_t slot, std::string hostProgram)
    : Instance(true), slot_(slot), child_(std::move(hostProgram)) {}

IsolatedInstance::~IsolatedInstance() = default;

int IsolatedInstance::load(std::string_view instrumentName, float sampleRate, std::uint32_t maxFrames, int priority) {
    name_ = std::string(instrumentName);
    return child_.load(instrumentName, sampleRate, maxFrames, priority);
}

void IsolatedInstance::setNotifyCallback(InstrumentNotifyCallback callback, void* context) {
    // The context goes in before the callback, and passReports loads them the other way round, so
    // a reader that sees this callback also sees a context at least as new as the one stored with
    // it.
    notifyContext_.store(context, std::memory_order_release);
    notifyCallback_.store(callback, std::memory_order_release);
}

int IsolatedInstance::close(platform::Deadline deadline) {
    // A deadline already past gives a negative remainder, which is raised to zero below; a part of
    // a millisecond is dropped, so 0.9 ms left also counts as zero.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A child that does not end in time is killed: nothing of it is in this process to abandon.
    child_.close(std::max(left, std::chrono::milliseconds{0}));
    return 0;
}

bool IsolatedInstance::waitUntilNoThreadInside(platform::Deadline) const {
    // The render waits a bounded share of a period and MIDI only queues: close already waited.
    return true;
}

void IsolatedInstance::render(float* const* inputs, int inputCount, float* const* outputs, int outputCount, int frames,
                              platform::FrameStamp firstFrame, std::uint64_t* clearOutputs) {
    child_.render(inputs, inputCount, outputs, outputCount, frames, firstFrame, clearOutputs);
}

void IsolatedInstance::receiveMidi(int port, std::uint32_t message, platform::FrameStamp stamp) {
    child_.receiveMidi(port, message, stamp);
}

int IsolatedInstance::openEditor(void* parentWindow) {
    editorParent_ = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(parentWindow));
    // Set before the call and whatever its result, so from here on idleEditor sends idles and
    // reload opens the editor again, until effEditClose goes through dispatch.
    editorOpen_ = true;
    const int result = child_.openEditor(editorParent_);
    passReports();
    return result;
}

void IsolatedInstance::idleEditor() {
    if (editorOpen_) child_.sendEditorEvent(vst::effEditIdle, 0, 0, 0.0f);
    passReports();
}

std::intptr_t IsolatedInstance::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                         float opt) {
    if (ptr != nullptr) {
        // A pointer of this process means nothing in the child; a text the call would write
        // comes back over the socket instead.
        if (!isTextCall(opcode)) return 0;
        const std::string text = child_.readText(opcode, index, static_cast<std::int32_t>(value));
        // At most kMaxText characters are copied and a terminator follows, so ptr must have room
        // for kMaxText + 1 bytes.
        const std::size_t length = std::min(text.size(), kMaxText);
        std::memcpy(ptr, text.data(), length);
        static_cast<char*>(ptr)[length] = '\0';
        return 0;
    }
    // Cleared before the call goes out, so that no later idle is sent and a reload does not bring
    // back a closed editor.
    if (opcode == vst::effEditClose) editorOpen_ = false;
    // Only the low 32 bits of value travel. The host runs just the opcodes it lists as pointerless
    // and answers 0 for the others.
    const std::intptr_t result = child_.sendEditorEvent(opcode, index, static_cast<std::int32_t>(value), opt);
    if (opcode == vst::effSetProgram) noteStateChange();
    passReports();
    return result;
}

void IsolatedInstance::setKnobMode(int mode) {
    // Kept for reload, since a new child starts without it.
    knobMode_ = mode;
    child_.sendEditorEvent(vst::effSetEditKnobMode, 0, mode, 0.0f);
}

int IsolatedInstance::setSampleRate(float rate, platform::Deadline) {
    child_.setSampleRate(rate);
    return 0;
}

std::intptr_t IsolatedInstance::getChunk(void** data) {
    // The caller gets a pointer into chunk_, not a copy of its own: it holds until the next
    // getChunk, which clears and refills the buffer.
    chunk_.clear();
    const bool got = child_.getChunk(chunk_);
    if (data != nullptr) *data = got ? chunk_.data() : nullptr;
    return got ? static_cast<std::intptr_t>(chunk_.size()) : 0;
}

std::intptr_t IsolatedInstance::setChunk(void* data, std::intptr_t size) {
    // Also keeps a negative size from turning into a huge one in the cast below.
    if (data == nullptr || size <= 0) return 0;
    return child_.setChunk(data, static_cast<std::size_t>(size));
}

std::intptr_t IsolatedInstance::getProgramName(char* buffer) {
    if (buffer == nullptr) return 0;
    const std::string name = child_.getProgramName();
    // The buffer the caller gives holds a program name as the interface bounds it.
    constexpr std::size_t kRoom = 24;
    // A name of 30 characters is cut to 24 with the terminator at buffer[24], so the caller's
    // buffer needs 25 bytes.
    const std::size_t length = std::min(name.size(), kRoom);
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
    return 0;
}

std::intptr_t IsolatedInstance::setProgramName(const char* name) {
    return name != nullptr ? child_.setProgramName(name) : 0;
}

// The child takes the six routing values as one message, so each setter passes its new value along
// with the five current ones. A call that changes nothing sends nothing and leaves modified_
// alone: setting the key range 36 to 60 twice marks the instance once, even if setModified(false)
// came in between.
int IsolatedInstance::changeRouting(int port, int channel, bool keyRangeEnabled, int low, int high, int octaveShift) {
    const bool changed = port != port_ || channel != channel_ || keyRangeEnabled != keyRangeEnabled_ ||
                         low != keyLow_ || high != keyHigh_ || octaveShift != octaveShift_;
    if (!changed) return 0;
    port_ = port;
    channel_ = channel;
    keyRangeEnabled_ = keyRangeEnabled;
    keyLow_ = low;
    keyHigh_ = high;
    octaveShift_ = octaveShift;
    child_.setRouting(port, channel, keyRangeEnabled, low, high, octaveShift);
    modified_ = true;
    return 0;
}

int IsolatedInstance::setMidiPort(int port) {
    return changeRouting(port, channel_, keyRangeEnabled_, keyLow_, keyHigh_, octaveShift_);
}

int IsolatedInstance::setMidiChannel(int channel) {
    return changeRouting(port_, channel, keyRangeEnabled_, keyLow_, keyHigh_, octaveShift_);
}

int IsolatedInstance::setKeyRangeEnabled(bool enabled) {
    return changeRouting(port_, channel_, enabled, keyLow_, keyHigh_, octaveShift_);
}

int IsolatedInstance::setKeyRange(int low, int high) {
    return changeRouting(port_, channel_, keyRangeEnabled_, low, high, octaveShift_);
}

int IsolatedInstance::setOctaveShift(int octaves) {
    return changeRouting(port_, channel_, keyRangeEnabled_, keyLow_, keyHigh_, octaves);
}

int IsolatedInstance::setOutputPair(int first, int second) {
    if (first == outputFirst_ && second == outputSecond_) return 0;
    outputFirst_ = first;
    outputSecond_ = second;
    child_.setOutputPair(first, second);
    modified_ = true;
    return 0;
}

int IsolatedInstance::setInputPair(int first, int second) {
    if (first == inputFirst_ && second == inputSecond_) return 0;
    inputFirst_ = first;
    inputSecond_ = second;
    child_.setInputPair(first, second);
    modified_ = true;
    return 0;
}

void IsolatedInstance::noteStateChange() {
    stateChanged_ = true;
    anyStateChange_ = true;
    lastStateChange_ = platform::millisecondClock();
}

void IsolatedInstance::setModified(bool modified) {
    // As in the program: a change not collected yet is forgotten, the child's too.
    child_.takeStateChange();
    // The time of the last change stays, so millisecondsSinceStateChange goes on counting from it.
    stateChanged_ = false;
    modified_ = modified;
}

void IsolatedInstance::collectStateChange() {
    // Comes first because an automation report among those waiting sets stateChanged_, which is
    // read and cleared at the end.
    passReports();
    // A program change the child's instance took from MIDI.
    if (child_.takeStateChange()) noteStateChange();
    if (std::exchange(stateChanged_, false)) modified_ = true;
}

std::uint32_t IsolatedInstance::millisecondsSinceStateChange() const {
    // Before the first change the answer is the largest 32-bit value, so it compares as longer ago
    // than a real one.
    if (!anyStateChange_) return std::numeric_limits<std::uint32_t>::max();
    return platform::millisecondClock() - lastStateChange_;
}

void IsolatedInstance::passReports() {
    const InstrumentNotifyCallback callback = notifyCallback_.load(std::memory_order_acquire);
    // Reports are taken even when no callback is set: they are then dropped, but an automation
    // report still counts as a state change.
    for (const auto& [opcode, index, value] : child_.takeNotifications()) {
        if (opcode == vst::audioMasterAutomate) noteStateChange();
        if (callback != nullptr) callback(slot_, opcode, index, value, notifyContext_.load(std::memory_order_acquire));
    }
}

Instance::Failure IsolatedInstance::failure() {
    // Reports are passed on whatever the state, so those a child sent before it failed still reach
    // the callback.
    const IsolatedInstrument::Health health = child_.health();
    passReports();
    using State = IsolatedInstrument::Health::State;
    if (health.state == State::Running) return {};
    return {true, health.describe()};
}

int IsolatedInstance::reload() {
    const int result = child_.reload();
    // A failed reload leaves the remembered settings untouched, so a later attempt can still apply
    // them.
    if (result != 0) return result;
    // The routing the child filters with came back with it; the pairs, knob mode and editor are
    // this side's to give again.
    child_.setOutputPair(outputFirst_, outputSecond_);
    child_.setInputPair(inputFirst_, inputSecond_);
    child_.sendEditorEvent(vst::effSetEditKnobMode, 0, knobMode_, 0.0f);
    // The editor's own result is not passed on: the reload counts as done once the child has
    // loaded.
    if (editorOpen_ && editorParent_ != 0) child_.openEditor(editorParent_);
    return 0;
}

}  // namespace isolation
