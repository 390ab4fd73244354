/*
 * Connects the host's C callbacks to the synth and the editor. Static entry functions find the
 * instance through effect->object, then pass control calls to one opcode switch and audio calls to
 * render. Control calls leave their changes in atomics, a flag or a message queue, and render
 * picks these up at the start of a block, so the running synth is touched only there. Edits to the
 * current program live in values_ and reach the bank when the program changes or a chunk is
 * written.
 */
#include "plugins/tarvessa/plugin/TarvessaPlugin.h"

#include "plugins/tarvessa/plugin/DenormalGuard.h"
#include "plugins/tarvessa/plugin/TextCopy.h"
#include "plugins/tarvessa/state/Chunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarvessa {
namespace {

constexpr std::int32_t kUniqueId = 0x54765379;  // "TvSy"
constexpr std::int32_t kVersion = 1000;
constexpr std::int32_t kPlugCategorySynth = 2;
constexpr std::size_t kNameMax = 32;
constexpr std::size_t kVendorMax = 64;
constexpr std::uint8_t kComputerKeyVelocity = ComputerKeyboard::kVelocity;

// Gives null for a null effect or one without an object; the entry functions then do nothing or
// return 0.
TarvessaPlugin* pluginOf(AEffect* effect) {
    return effect != nullptr ? static_cast<TarvessaPlugin*>(effect->object) : nullptr;
}

// Must come before an index is cast to size_t, where -1 would turn into a huge number.
bool validParameter(std::int32_t index) { return index >= 0 && index < kParameterCount; }

}  // namespace

TarvessaPlugin::TarvessaPlugin(audioMasterCallback host) : host_(host), bank_(factoryBank()), editor_(*this) {
    effect_.magic = vst::kEffectMagic;
    effect_.dispatcher = &dispatcherEntry;
    effect_.process = &processEntry;
    effect_.setParameter = &setParameterEntry;
    effect_.getParameter = &getParameterEntry;
    effect_.numPrograms = kProgramCount;
    effect_.numParams = kParameterCount;
    effect_.numInputs = 0;
    effect_.numOutputs = 2;
    effect_.flags =
        vst::effFlagsHasEditor | vst::effFlagsCanReplacing | vst::effFlagsProgramChunks | vst::effFlagsIsSynth;
    effect_.ioRatio = 1.0f;
    effect_.object = this;
    effect_.uniqueID = kUniqueId;
    effect_.version = kVersion;
    effect_.processReplacing = &processReplacingEntry;
    // Both the live values and the synth start from program 0, so the first getParameter call and
    // the first block agree with currentProgram_, which starts at 0.
    loadLiveValues(bank_[0].values);
    synth_.setParameters(bank_[0].values);
}

// Closes the editor while the other members still exist, so a call it makes back into this object
// during closing finds them intact.
TarvessaPlugin::~TarvessaPlugin() { editor_.close(); }

std::intptr_t TarvessaPlugin::callHost(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                       float opt) {
    // Without a host callback the answer is 0, which readTempo sees as a null time pointer.
    return host_ != nullptr ? host_(&effect_, opcode, index, value, ptr, opt) : 0;
}

// ---- entry points ----

std::intptr_t TarvessaPlugin::dispatcherEntry(AEffect* effect, std::int32_t opcode, std::int32_t index,
                                              std::intptr_t value, void* ptr, float opt) {
    TarvessaPlugin* plugin = pluginOf(effect);
    if (plugin == nullptr) return 0;
    // Handled here and not in dispatch, because deleting the plugin also destroys effect_, the
    // structure the host's pointer refers to. Nothing may use plugin or effect after this.
    if (opcode == vst::effClose) {
        delete plugin;
        return 0;
    }
    return plugin->dispatch(opcode, index, value, ptr, opt);
}

void TarvessaPlugin::processEntry(AEffect* effect, float**, float** outputs, std::int32_t frames) {
    // True adds to what the output buffers already hold; processReplacing passes false and
    // overwrites them.
    if (TarvessaPlugin* plugin = pluginOf(effect)) plugin->render(outputs, frames, true);
}

void TarvessaPlugin::processReplacingEntry(AEffect* effect, float**, float** outputs, std::int32_t frames) {
    if (TarvessaPlugin* plugin = pluginOf(effect)) plugin->render(outputs, frames, false);
}

void TarvessaPlugin::setParameterEntry(AEffect* effect, std::int32_t index, float value) {
    if (TarvessaPlugin* plugin = pluginOf(effect)) plugin->setParameter(index, value);
}

float TarvessaPlugin::getParameterEntry(AEffect* effect, std::int32_t index) {
    TarvessaPlugin* plugin = pluginOf(effect);
    if (plugin == nullptr || !validParameter(index)) return 0.0f;
    return plugin->values_[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
}

// ---- dispatcher ----

std::intptr_t TarvessaPlugin::dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                                       float opt) {
    switch (opcode) {
    case vst::effOpen: return 0;
    case vst::effSetProgram: setProgram(static_cast<int>(value)); return 0;
    case vst::effGetProgram: return currentProgram();
    case vst::effSetProgramName:
        if (ptr != nullptr) {
            const char* name = static_cast<const char*>(ptr);
            // strnlen stops at kProgramNameMax, so a longer or unterminated name is cut there and
            // not read further.
            bank_[static_cast<std::size_t>(currentProgram())].setName({name, ::strnlen(name, kProgramNameMax)});
        }
        return 0;
    case vst::effGetProgramName:
        copyText(ptr, bank_[static_cast<std::size_t>(currentProgram())].nameView(), kProgramNameMax);
        return 0;
    case vst::effGetProgramNameIndexed:
        if (index < 0 || index >= kProgramCount || ptr == nullptr) return 0;
        copyText(ptr, bank_[static_cast<std::size_t>(index)].nameView(), kProgramNameMax);
        return 1;
    case vst::effGetParamName:
        copyText(ptr, validParameter(index) ? parameterInfo(index).name : "", kParameterTextMax);
        return 0;
    case vst::effGetParamLabel: {
        const ParameterText text = validParameter(index) ? parameterLabel(index, parameterValues()) : ParameterText{};
        copyText(ptr, text.text, kParameterTextMax);
        return 0;
    }
    case vst::effGetParamDisplay: {
        const ParameterText text = validParameter(index) ? parameterDisplay(index, parameterValues()) : ParameterText{};
        copyText(ptr, text.text, kParameterTextMax);
        return 0;
    }
    case vst::effSetSampleRate:
        // Rates outside this range, and NaN, leave the old rate in place. The synth itself gets
        // the new rate from render, on the audio thread.
        if (opt >= 8000.0f && opt <= 384000.0f) sampleRate_.store(opt, std::memory_order_relaxed);
        return 0;
    case vst::effSetBlockSize: return 0;  // any block length renders without preparation
    case vst::effMainsChanged:
        // Switching off only raises a flag, since the synth belongs to the audio thread. The next
        // render with frames to fill clears the flag and silences the voices.
        if (value == 0) soundOffRequested_.store(true, std::memory_order_release);
        return 0;
    case vst::effEditGetRect:
        // The order is top, left, bottom, right, so height comes before width. The host receives a
        // pointer to rect_, which is why it is a member and not a local.
        rect_ = {0, 0, static_cast<std::int16_t>(editor_.height()), static_cast<std::int16_t>(editor_.width())};
        if (ptr != nullptr) *static_cast<ERect**>(ptr) = &rect_;
        return 1;
    case vst::effEditOpen: return editor_.open(reinterpret_cast<std::uintptr_t>(ptr)) ? 1 : 0;
    case vst::effEditClose: editor_.close(); return 0;
    case vst::effEditIdle: editor_.idle(); return 0;
    // Index 0 asks for the whole bank, any other index for the current program alone.
    case vst::effGetChunk: return getChunk(index == 0, static_cast<void**>(ptr));
    case vst::effSetChunk: return setChunk(ptr, value);
    case vst::effProcessEvents: return queueEvents(static_cast<const VstEvents*>(ptr));
    case vst::effCanBeAutomated: return validParameter(index) ? 1 : 0;
    case vst::effGetPlugCategory: return kPlugCategorySynth;
    case vst::effGetEffectName: copyText(ptr, "Tarvessa", kNameMax); return 1;
    case vst::effGetVendorString: copyText(ptr, "Belcano", kVendorMax); return 1;
    case vst::effGetProductString: copyText(ptr, "Tarvessa", kVendorMax); return 1;
    case vst::effGetVendorVersion: return kVersion;
    case vst::effVendorSpecific:
        // The wheel message is recognised only when both index and value match; opt then carries
        // the movement. Returning 0 tells the caller that the editor did not use it.
        if (index == vst::kWheelVendorIndex && value == vst::kWheelVendorValue) return editor_.wheel(opt) ? 1 : 0;
        return 0;
    case vst::effCanDo: {
        if (ptr == nullptr) return 0;
        const char* what = static_cast<const char*>(ptr);
        for (const char* yes : {"receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo"})
            if (std::strcmp(what, yes) == 0) return 1;
        // In VST, -1 means a definite no, while 0 means not known.
        return -1;
    }
    case vst::effGetVstVersion: return 2400;
    case vst::effEditKeyDown: return keyDown(index, opt);
    case vst::effEditKeyUp: return keyUp(index);
    case vst::effSetEditKnobMode:
        // Out-of-range modes go to the nearest valid one: -1 becomes 0 and 7 becomes 2.
        knobMode_.store(static_cast<int>(std::clamp<std::intptr_t>(value, 0, 2)), std::memory_order_relaxed);
        return 1;
    default: return 0;
    }
}

// ---- parameters and programs ----

ParameterArray TarvessaPlugin::parameterValues() const {
    // Relaxed loads are enough because no value guards other data. Each float is read whole, but
    // the array is not one atomic snapshot.
    ParameterArray values{};
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = values_[i].load(std::memory_order_relaxed);
    return values;
}

void TarvessaPlugin::setParameter(int index, float value) {
    // NaN has to be refused here, since std::clamp would let it through. Infinities are refused
    // too, while a finite 1.3 is stored as 1.
    if (!validParameter(index) || !std::isfinite(value)) return;
    values_[static_cast<std::size_t>(index)].store(std::clamp(value, 0.0f, 1.0f), std::memory_order_relaxed);
}

void TarvessaPlugin::loadLiveValues(const ParameterArray& values) {
    for (std::size_t i = 0; i < values.size(); ++i) values_[i].store(values[i], std::memory_order_relaxed);
}

// While a program is current, its bank entry can lag behind values_. Call this before reading that
// entry for saving or moving currentProgram_ to another program.
void TarvessaPlugin::storeLiveValuesInBank() {
    bank_[static_cast<std::size_t>(currentProgram())].values = parameterValues();
}

void TarvessaPlugin::setProgram(int index) {
    if (index < 0 || index >= kProgramCount) return;
    // Edits stay with the program they were made in.
    storeLiveValuesInBank();
    // The index may change only after the store above, which uses it to choose the bank entry.
    // Going from 2 to 5 saves the live values in 2 and then loads those of 5.
    currentProgram_.store(index, std::memory_order_relaxed);
    loadLiveValues(bank_[static_cast<std::size_t>(index)].values);
}

Program TarvessaPlugin::program(int index) const {
    return bank_[static_cast<std::size_t>(std::clamp(index, 0, kProgramCount - 1))];
}

std::intptr_t TarvessaPlugin::getChunk(bool wholeBank, void** data) {
    if (data == nullptr) return 0;
    storeLiveValuesInBank();
    // The member keeps the bytes alive after the return, because the host gets a pointer into it.
    // That pointer holds until the next getChunk call or the end of the instance.
    chunk_ = wholeBank ? writeBankChunk(bank_, currentProgram())
                       : writeProgramChunk(bank_[static_cast<std::size_t>(currentProgram())]);
    *data = chunk_.data();
    return static_cast<std::intptr_t>(chunk_.size());
}

std::intptr_t TarvessaPlugin::setChunk(const void* data, std::intptr_t size) {
    if (size <= 0) return 0;
    // The data is parsed in full before anything changes, so a chunk that cannot be read leaves
    // bank and live values as they were. The size check above keeps a negative size from becoming
    // a huge unsigned one.
    const std::optional<ChunkContents> contents = readChunk(data, static_cast<std::size_t>(size));
    if (!contents) return 0;
    if (contents->wholeBank) {
        bank_ = contents->programs;
        currentProgram_.store(contents->currentProgram, std::memory_order_relaxed);
    } else {
        // A single program replaces the current one, whatever its number was when saved. Unsaved
        // live values are then overwritten by the load below.
        bank_[static_cast<std::size_t>(currentProgram())] = contents->programs[0];
    }
    loadLiveValues(bank_[static_cast<std::size_t>(currentProgram())].values);
    return 1;
}

// ---- editor ----

void TarvessaPlugin::beginEdit(int parameter) { callHost(vst::audioMasterBeginEdit, parameter, 0, nullptr, 0.0f); }

void TarvessaPlugin::editParameter(int parameter, float value) {
    setParameter(parameter, value);
    callHost(vst::audioMasterAutomate, parameter, 0, nullptr,
             values_[static_cast<std::size_t>(parameter)].load(std::memory_order_relaxed));
}

void TarvessaPlugin::endEdit(int parameter) { callHost(vst::audioMasterEndEdit, parameter, 0, nullptr, 0.0f); }

void TarvessaPlugin::selectProgram(int index) {
    setProgram(index);
    callHost(vst::audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
}

// Velocity 0 or less becomes a note-off (0x80). The message waits in the queue until the next
// block is rendered.
void TarvessaPlugin::playNote(int note, int velocity) {
    if (note < 0 || note > 127) return;
    const auto key = static_cast<std::uint8_t>(note);
    const auto strength = static_cast<std::uint8_t>(std::clamp(velocity, 0, 127));
    editorMessages_.push(strength > 0 ? ShortMessage{0x90, key, strength} : ShortMessage{0x80, key, 0});
}

// Returns the state published at the end of the last rendered block, so a note just played shows
// up only after that.
std::array<std::uint64_t, 2> TarvessaPlugin::heldNotes() const {
    return {heldNotes_[0].load(std::memory_order_relaxed), heldNotes_[1].load(std::memory_order_relaxed)};
}

void TarvessaPlugin::editorResized(int width, int height) {
    // A host that kept the pointer from effEditGetRect sees the new size before it is asked to
    // resize its window.
    rect_ = {0, 0, static_cast<std::int16_t>(height), static_cast<std::int16_t>(width)};
    callHost(vst::audioMasterSizeWindow, width, height, nullptr, 0.0f);
}

std::intptr_t TarvessaPlugin::keyDown(int character, float modifiers) {
    const ComputerKeyboard::Action action = keyboard_.keyDown(character, modifiers);
    if (action.kind == ComputerKeyboard::Kind::Ignored) return 0;
    // Other kinds that are not ignored send no note but still count as taken.
    if (action.kind == ComputerKeyboard::Kind::NoteOn)
        editorMessages_.push({0x90, static_cast<std::uint8_t>(action.note), kComputerKeyVelocity});
    // -1 tells the host the key was taken, so it does no more with it.
    return -1;
}

std::intptr_t TarvessaPlugin::keyUp(int character) {
    const ComputerKeyboard::Action action = keyboard_.keyUp(character);
    if (action.kind == ComputerKeyboard::Kind::Ignored) return 0;
    if (action.kind == ComputerKeyboard::Kind::NoteOff)
        editorMessages_.push({0x80, static_cast<std::uint8_t>(action.note), 0});
    return -1;
}

// ---- audio thread ----

std::intptr_t TarvessaPlugin::queueEvents(const VstEvents* events) {
    if (events == nullptr) return 0;
    // Events from several calls before one render add up in pending_. Once it is full, the rest
    // are dropped, which avoids allocating on the audio thread.
    for (std::int32_t i = 0; i < events->numEvents && pendingCount_ < kMaxPendingEvents; ++i) {
        const VstEvent* event = events->events[i];
        // The type has to be checked before the cast below, because only MIDI events have that
        // layout.
        if (event == nullptr || event->type != vst::kVstMidiType) continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        PendingEvent& pending = pending_[pendingCount_++];
        pending.frame = midi->deltaFrames;
        for (int b = 0; b < 3; ++b) pending.bytes[b] = static_cast<std::uint8_t>(midi->midiData[b]);
    }
    return 1;
}

void TarvessaPlugin::applyPendingEvent(std::size_t index) {
    const PendingEvent& event = pending_[index];
    synth_.midi(event.bytes[0], event.bytes[1], event.bytes[2]);
}

void TarvessaPlugin::readTempo() {
    const auto* time =
        reinterpret_cast<const VstTimeInfo*>(callHost(vst::audioMasterGetTime, 0, vst::kVstTempoValid, nullptr, 0.0f));
    // A host may return a time structure without a tempo in it, so the flag is checked as well.
    // Otherwise the synth keeps its last tempo.
    if (time != nullptr && (time->flags & vst::kVstTempoValid) != 0) synth_.setTempo(time->tempo);
}

void TarvessaPlugin::render(float** outputs, std::int32_t frames, bool accumulate) {
    // With no frames there is no position to place events at, so they are discarded. Parameter
    // changes and editor messages stay for the next block.
    if (frames <= 0) {
        pendingCount_ = 0;
        return;
    }
    DenormalGuard denormals;

    const float rate = sampleRate_.load(std::memory_order_relaxed);
    if (rate != synth_.sampleRate()) synth_.setSampleRate(rate);
    const ParameterArray values = parameterValues();
    synth_.setParameters(values);
    if (lfoSynced(values[kLfoSync])) readTempo();
    // Comes before the queued notes, so that notes waiting for this block sound and are not cut
    // off at once.
    if (soundOffRequested_.exchange(false, std::memory_order_acquire)) synth_.allSoundOff();

    ShortMessage message;
    while (editorMessages_.pop(message)) synth_.midi(message.status, message.data1, message.data2);

    // Events in frame order, each at its frame inside this block (insertion sort: no allocation,
    // and hosts mostly send them sorted already).
    for (std::size_t i = 0; i < pendingCount_; ++i) pending_[i].frame = std::clamp(pending_[i].frame, 0, frames - 1);
    for (std::size_t i = 1; i < pendingCount_; ++i) {
        const PendingEvent event = pending_[i];
        std::size_t j = i;
        // The strict comparison keeps events on the same frame in the order they arrived, so a
        // note-off followed by a note-on is not swapped.
        for (; j > 0 && pending_[j - 1].frame > event.frame; --j) pending_[j] = pending_[j - 1];
        pending_[j] = event;
    }

    // A missing buffer is skipped when writing, but the synth still renders, so its notes keep
    // moving in time.
    float* left = outputs != nullptr ? outputs[0] : nullptr;
    float* right = outputs != nullptr ? outputs[1] : nullptr;
    std::size_t next = 0;
    std::int32_t done = 0;
    while (done < frames) {
        while (next < pendingCount_ && pending_[next].frame <= done) applyPendingEvent(next++);
        // A piece ends at the scratch size, the next event or the end of the block. With 600
        // frames and an event at 300, the pieces end at 256, 300, 556 and 600. Events due by done
        // have been applied, so the next one lies later and every piece has at least one frame.
        // Clamping to frames - 1 ensures that no event is left over.
        std::int32_t until = std::min(frames, done + kRenderChunk);
        if (next < pendingCount_) until = std::min(until, pending_[next].frame);
        const int count = until - done;
        synth_.render(scratch_.data(), count);
        // The synth renders one mono signal, which goes to both channels.
        for (float* channel : {left, right}) {
            if (channel == nullptr) continue;
            float* out = channel + done;
            if (accumulate)
                for (int i = 0; i < count; ++i) out[i] += scratch_[static_cast<std::size_t>(i)];
            else
                std::copy_n(scratch_.begin(), count, out);
        }
        done = until;
    }
    pendingCount_ = 0;

    const std::array<std::uint64_t, 2> held = synth_.heldNotes();
    heldNotes_[0].store(held[0], std::memory_order_relaxed);
    heldNotes_[1].store(held[1], std::memory_order_relaxed);
}

}  // namespace tarvessa
