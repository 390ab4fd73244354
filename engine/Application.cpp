#include "engine/Application.h"

#include "audio/Audio.h"
#include "engine/ApplicationState.h"
#include "instrument/InstrumentCatalogue.h"
#include "instrument/PluginCalls.h"
#include "instrument/VstInstrument.h"
#include "instrument/isolation/IsolatedInstance.h"
#include "midi/Midi.h"
#include "midi/MidiDirectX.h"
#include "platform/ErrorReporter.h"
#include "platform/MessageTarget.h"
#include "platform/MillisecondClock.h"
#include "platform/RenderThreadPriority.h"
#include "platform/jack/JackAudioClient.h"

#include <algorithm>
#include <limits>
#include <vector>

// How the user-interface thread hands things over to the audio and MIDI threads:
//
// - render and dispatchMidi walk the slot table inside the gate (platform::HandOverGate), and take no
//   lock. Whatever the UI thread takes out of their reach (a slot it clears, a table it
//   replaces, the audio engine at shutdown) it first unpublishes with an atomic store and then
//   passes the gate (waitForLeave) before it touches or frees the object.
// - Closing: the slot is cleared, the gate passed, and only then is the instance closed; so once
//   closeInstrument returns, no render or MIDI dispatch is inside the instance or will reach it.
//   The instance object is kept (its plug-in may still hold pointers into it) until the engine
//   itself goes.
// - A failed load: the instance sat in its slot while loading (render saw no effect in it and
//   left it alone); the slot is cleared, the gate passed, then the instance is destroyed.
// - Growth: the doubled table is published whole, the gate passed, then the old one is freed.
// - Shutdown: MIDI is stopped (no delivery once stopAll returns), the render callback detached
//   and the engine's audio pointer for render cleared, then the gate passed: a block that was
//   already on its way into render returns at once without touching anything.
// The gate's waits last at most one block or one MIDI message, and end at once when no driver
// runs.
//
// A plug-in that never returns holds the audio thread inside render for ever, so every wait has
// a deadline. Past it nothing that thread may still touch is freed: the instance it is stuck in
// is abandoned (never called again, kept until the process ends), an old table or a failed
// instance is kept, and at shutdown the audio engine and the MIDI manager are kept too (their
// drivers would wait for that thread to leave). Once one wait has failed the audio thread is
// known to be stuck, and later waits only look once instead of waiting out a deadline each.

namespace {

Application::AudioFactory realAudio() {
    return [] { return std::make_unique<Audio>(); };
}

Application::MidiFactory realMidi() {
    return [] { return std::make_unique<MidiDirectX>(); };
}

}  // namespace

Application& Application::instance() {
    // Never destroyed: instances and plug-in libraries live until the process ends, and a
    // destructor at exit would race whatever threads the plug-ins left behind.
    static Application* const engine = new Application();
    return *engine;
}

Application::Application() : Application(realAudio(), realMidi()) {}

Application::Application(AudioFactory makeAudio, MidiFactory makeMidi) : state(std::make_unique<State>()) {
    state->makeAudio = makeAudio ? std::move(makeAudio) : realAudio();
    state->makeMidi = makeMidi ? std::move(makeMidi) : realMidi();
}

Application::~Application() { shutdown(); }

namespace {

// The smallest block an isolated instance's child is opened for.
constexpr int kIsolatedBlockFrames = 2048;

// Runs `call` on the instance in `slot`; an index that names no instance gets `none`.
template <typename Result, typename Call>
Result onInstance(const SlotTable& slots, int slot, Result none, Call call) {
    Instance* instance = slots.at(slot);
    return instance != nullptr ? static_cast<Result>(call(*instance)) : none;
}

}  // namespace

// ---- lifecycle ----

int Application::start(platform::MessageTarget* mainWindow) {
    if (state->started) return 0;
    state->started = true;
    state->audio = state->makeAudio();
    state->midi = state->makeMidi();
    state->dispatchMidiPorts.store(state->midi.get(), std::memory_order_seq_cst);
    static_cast<void>(state->audio->start(mainWindow));
    state->renderAudio.store(state->audio.get(), std::memory_order_seq_cst);
    state->audio->setRenderCallback(applicationthreads::renderTrampoline, this);
    static_cast<void>(state->midi->startAll());
    state->midi->setTimedCallback(applicationthreads::midiTrampoline, this);
    state->tick.start(mainWindow);
    return 0;
}

void Application::setNotifyCallback(InstrumentNotifyCallback callback, void* context) {
    state->notifyContext.store(context, std::memory_order_release);
    state->notifyCallback.store(callback, std::memory_order_release);
}

int Application::shutdown() {
    if (!state->started || state->shutDown) {
        state->shutDown = true;
        return 0;
    }
    state->shutDown = true;
    state->midi->stopAll();
    state->audio->clearRenderCallback();
    state->renderAudio.store(nullptr, std::memory_order_seq_cst);
    state->dispatchMidiPorts.store(nullptr, std::memory_order_seq_cst);
    const platform::Deadline deadline = state->renderWaitDeadline();
    state->waitForReaders(deadline);
    for (std::int32_t slot = 0; slot <= state->slots.highestSlot(); ++slot) closeInstrument(slot, deadline);
    state->tick.stop();
    if (state->readerStuck || !state->abandoned.empty()) {
        // The driver's thread is inside a plug-in: stopping the driver would wait for it.
        State::keepForever(std::move(state->audio));
        State::keepForever(std::move(state->midi));
    }
    // Abandoned instances may still be running; the others are kept as long as the engine.
    for (auto& instance : state->instances) {
        if (instance->abandoned()) State::keepForever(std::move(instance));
    }
    state->audio.reset();
    state->midi.reset();
    return 0;
}

// ---- instances ----

int Application::openInstrument(std::string_view instrumentName) {
    SlotTable& slots = state->slots;
    std::int32_t slot = slots.lowestFree();
    if (slot < 0) {
        slot = slots.capacity();
        std::unique_ptr<SlotTable::Table> old = slots.grow();
        if (!state->waitForReaders(state->renderWaitDeadline())) State::keepForever(std::move(old));
    }

    std::unique_ptr<Instance> instance;
    const bool isolate = state->isolateInstances && (state->inProcessInstrument.empty() ||
                                                     !instrumentNamesEqual(instrumentName, state->inProcessInstrument));
    if (isolate) {
        auto isolated = std::make_unique<isolation::IsolatedInstance>(slot, state->instanceHost);
        const float rate = getSampleRate();
        // The child's block is sized once; a longer period goes over in pieces of it.
        const auto largest = static_cast<std::uint32_t>(std::max(getLatency(), kIsolatedBlockFrames));
        // Put in the table only once it renders: nothing of a child that failed reached a thread.
        // Its render thread keeps the driver's pace at the driver thread's priority.
        state->instancePriority = platform::renderThreadPriority();
        if (const int result = isolated->load(instrumentName, rate > 0.0f ? rate : VstInstrument::kInitialSampleRate,
                                              largest, state->instancePriority);
            result != 0)
            return result;
        instance = std::move(isolated);
        state->instancesElsewhere.fetch_add(1, std::memory_order_relaxed);
        slots.set(slot, instance.get());
    } else {
        auto local = std::make_unique<VstInstrument>(slot);
        // Opened at the rate that is played: some plug-ins take no other rate afterwards.
        if (const float rate = getSampleRate(); rate > 0.0f) local->setSampleRate(rate);
        slots.set(slot, local.get());
        if (const int result = local->load(instrumentName); result != 0) {
            slots.clear(slot);
            const platform::Deadline deadline = state->renderWaitDeadline();
            state->waitForReaders(deadline);
            if (!local->waitUntilNoThreadInside(deadline)) State::keepForever(std::move(local));
            return result;
        }
        instance = std::move(local);
    }

    // The instance reports to the engine, which passes the report on to whoever registered.
    instance->setNotifyCallback(
        [](std::int32_t slotIndex, std::int32_t opcode, std::int32_t index, std::int32_t value,
           void* context) -> std::int32_t {
            const auto* engine = static_cast<const State*>(context);
            const InstrumentNotifyCallback callback = engine->notifyCallback.load(std::memory_order_acquire);
            if (callback == nullptr) return 0;
            return callback(slotIndex, opcode, index, value, engine->notifyContext.load(std::memory_order_acquire));
        },
        state.get());
    slots.raiseHighestTo(slot);
    instance->setKnobMode(state->knobMode);
    if (const float rate = getSampleRate(); rate > 0.0f) {
        instance->setSampleRate(rate, platform::deadlineIn(Instance::kRenderWait));
        state->instrumentRate = rate;
    }
    state->instances.push_back(std::move(instance));
    return slot;
}

void Application::setInstanceIsolation(bool isolated, std::string hostProgram) {
    state->isolateInstances = isolated;
    if (!hostProgram.empty()) {
        state->instanceHost = std::move(hostProgram);
    } else if (state->instanceHost.empty()) {
        state->instanceHost = isolation::IsolatedInstrument::hostProgramBeside();
    }
}

bool Application::instanceIsolation() const { return state->isolateInstances; }

void Application::keepInProcess(std::string instrumentName) { state->inProcessInstrument = std::move(instrumentName); }

int Application::closeInstrument(int slot) { return closeInstrument(slot, state->renderWaitDeadline()); }

int Application::closeInstrument(int slot, platform::Deadline deadline) {
    SlotTable& slots = state->slots;
    Instance* instance = slots.at(slot);
    if (instance == nullptr) return 0;
    slots.clear(slot);
    if (instance->rendersElsewhere()) state->instancesElsewhere.fetch_sub(1, std::memory_order_relaxed);
    state->setEditorOpen(slot, false);
    // A render stuck in another instance holds the gate but is not in this one: the instance's
    // own count decides whether it may be closed.
    state->waitForReaders(deadline);
    instance->close(state->readerStuck ? std::chrono::steady_clock::now() : deadline);
    if (instance->abandoned()) {
        state->abandoned.push_back({instance->name(), plugincalls::describeCallOf(instance->name().c_str())});
    }
    if (slot == slots.highestSlot()) slots.lowerHighestPastEmptySlots();
    return 0;
}

const std::vector<Application::Abandoned>& Application::abandonedInstruments() const { return state->abandoned; }

Instance::Failure Application::instanceFailure(int slot) {
    return onInstance(state->slots, slot, Instance::Failure{}, [](Instance& i) { return i.failure(); });
}

int Application::reloadInstrument(int slot) {
    return onInstance(state->slots, slot, -1, [](Instance& i) { return i.reload(); });
}

int Application::openEditor(int slot, void* parentWindow) {
    if (state->slots.at(slot) != nullptr) state->setEditorOpen(slot, true);
    return onInstance(state->slots, slot, 0, [&](Instance& i) { return i.openEditor(parentWindow); });
}

void Application::idleEditors() {
    // A plug-in that pumps window messages inside its idle call can bring the next tick in here.
    if (state->idleBusy) return;
    state->idleBusy = true;
    state->slots.forEachOccupied([](Instance& instance) {
        instance.idleEditor();
        // A knob turned in the editor is reported as a parameter change, possibly on the audio
        // thread: the tick is where the window learns of it.
        instance.collectStateChange();
    });
    state->idleBusy = false;
}

std::intptr_t Application::sendEditorEvent(int slot, std::int32_t opcode, std::int32_t index, std::int32_t value,
                                           void* ptr, float opt) {
    return onInstance(state->slots, slot, std::intptr_t{0},
                      [&](Instance& i) { return i.dispatch(opcode, index, value, ptr, opt); });
}

void Application::setModified(int slot, bool modified) {
    onInstance(state->slots, slot, 0, [&](Instance& i) { return (i.setModified(modified), 0); });
}

bool Application::isModified(int slot) const {
    return onInstance(state->slots, slot, false, [](Instance& i) {
        i.collectStateChange();
        return i.isModified();
    });
}

std::uint32_t Application::millisecondsSinceStateChange(int slot) const {
    return onInstance(state->slots, slot, std::numeric_limits<std::uint32_t>::max(),
                      [](Instance& i) { return i.millisecondsSinceStateChange(); });
}

int Application::setMidiPort(int slot, int port) {
    return onInstance(state->slots, slot, 0, [&](Instance& i) { return i.setMidiPort(port); });
}

int Application::setMidiChannel(int slot, int channel) {
    return onInstance(state->slots, slot, 0, [&](Instance& i) { return i.setMidiChannel(channel); });
}

int Application::setKeyRangeEnabled(int slot, bool enabled) {
    return onInstance(state->slots, slot, 0, [&](Instance& i) { return i.setKeyRangeEnabled(enabled); });
}

int Application::setKeyRange(int slot, int lowKey, int highKey) {
    return onInstance(state->slots, slot, 0, [&](Instance& i) { return i.setKeyRange(lowKey, highKey); });
}

int Application::setOctaveShift(int slot, int octaves) {
    return onInstance(state->slots, slot, 0, [&](Instance& i) { return i.setOctaveShift(octaves); });
}

int Application::setOutputPair(int slot, int first, int second) {
    return onInstance(state->slots, slot, 0, [&](Instance& i) { return i.setOutputPair(first, second); });
}

int Application::setInputPair(int slot, int first, int second) {
    return onInstance(state->slots, slot, 0, [&](Instance& i) { return i.setInputPair(first, second); });
}

int Application::getParameterCount(int slot) const {
    return onInstance(state->slots, slot, 0, [](Instance& i) { return i.getParameterCount(); });
}

float Application::getParameter(int slot, int index) const {
    return onInstance(state->slots, slot, 0.0f, [&](Instance& i) { return i.getParameter(index); });
}

void Application::setParameter(int slot, int index, float value) {
    onInstance(state->slots, slot, 0, [&](Instance& i) { return (i.setParameter(index, value), 0); });
}

bool Application::usesChunks(int slot) const {
    return onInstance(state->slots, slot, false, [](Instance& i) { return i.usesChunks(); });
}

bool Application::hasEditor(int slot) const {
    return onInstance(state->slots, slot, false, [](Instance& i) { return i.hasEditor(); });
}

int Application::getProgramCount(int slot) const {
    return onInstance(state->slots, slot, 0, [](Instance& i) { return i.getProgramCount(); });
}

std::intptr_t Application::getChunk(int slot, void** data) {
    if (data != nullptr) *data = nullptr;
    return onInstance(state->slots, slot, std::intptr_t{0}, [&](Instance& i) { return i.getChunk(data); });
}

std::intptr_t Application::setChunk(int slot, void* data, std::intptr_t size) {
    return onInstance(state->slots, slot, std::intptr_t{0}, [&](Instance& i) { return i.setChunk(data, size); });
}

std::intptr_t Application::getProgramName(int slot, char* buffer) {
    if (buffer != nullptr) buffer[0] = '\0';
    return onInstance(state->slots, slot, std::intptr_t{0}, [&](Instance& i) { return i.getProgramName(buffer); });
}

std::intptr_t Application::setProgramName(int slot, const char* name) {
    return onInstance(state->slots, slot, std::intptr_t{0}, [&](Instance& i) { return i.setProgramName(name); });
}

// ---- engine-wide settings ----

void Application::panic() {
    state->slots.forEachOccupied([](Instance& instance) { instance.queueAllNotesOff(); });
}

int Application::setKnobMode(int mode) {
    state->knobMode = mode;
    state->slots.forEachOccupied([mode](Instance& instance) { instance.setKnobMode(mode); });
    return 0;
}

int Application::getKnobMode() const { return state->knobMode; }

int Application::setInstrumentSampleRate(float rate) {
    state->instrumentRate = rate;
    state->slots.forEachOccupied(
        [rate](Instance& instance) { instance.setSampleRate(rate, platform::deadlineIn(Instance::kRenderWait)); });
    return 0;
}

float Application::getCpuLoad() const { return state->load.average(); }

// ---- audio ----

int Application::getProtocolCount() { return state->audio ? state->audio->getProtocolCount() : 0; }

std::string Application::getProtocolName(int protocol) {
    return state->audio ? state->audio->getProtocolName(protocol) : std::string();
}

int Application::getProtocol() { return state->audio ? state->audio->getProtocol() : -1; }

int Application::setProtocol(int protocol) { return state->audio ? state->audio->setProtocol(protocol) : 0; }

int Application::getDriverCount() { return state->audio ? state->audio->getDriverCount() : 0; }

std::string Application::getDriverName(int driver) {
    return state->audio ? state->audio->getDriverName(driver) : std::string();
}

int Application::getDriver() { return state->audio ? state->audio->getDriver() : -1; }

int Application::setDriver(int driver) {
    if (!state->audio) return 0;
    const int result = state->audio->setDriver(driver);
    if (result == 0 && driver >= 0) {
        followDriverRate();
        followDriverPriority();
    }
    return result;
}

void Application::followDriverPriority() {
    // Children keep running across a change of driver: their render threads move to the new
    // driver thread's priority instead of restarting.
    const int priority = platform::renderThreadPriority();
    if (priority == state->instancePriority) return;
    state->instancePriority = priority;
    for (std::int32_t slot = 0; slot <= state->slots.highestSlot(); ++slot) {
        if (Instance* instance = state->slots.at(slot)) instance->setRenderPriority(priority);
    }
}

void Application::followDriverRate() {
    // A driver that runs on its own clock (a JACK server) opens at its rate whatever was chosen
    // before; the instances must render at the rate that is played.
    if (const float rate = getSampleRate(); rate > 0.0f && rate != state->instrumentRate) setInstrumentSampleRate(rate);
}

DriverEvent Application::watchDevices() {
    // Audio first: a driver found lost is released before MIDI connects again.
    const DriverEvent event = state->audio ? state->audio->watchDriver() : DriverEvent::None;
    if (state->midi) {
        for (const std::int32_t port : state->midi->watchDevices()) {
            state->slots.forEachOccupied([port](Instance& instance) {
                const int listened = instance.midiPort();
                if (listened < 0 || listened == port) instance.releaseSoundingNotes();
            });
        }
    }
    // Said here, on this thread: the audio thread that silenced the plug-in only set a flag.
    std::int32_t delay = 0;
    state->slots.forEachOccupied([&delay](Instance& instance) {
        // An instance in a process of its own collects the plug-in's reports here as well: a
        // player without windows has no other regular look, and a child whose reports pile up
        // in its socket would stall on them.
        static_cast<void>(instance.failure());
        if (instance.takeNonFiniteOutputReport()) {
            platform::reportError({platform::Problem::InstrumentOutputNotFinite, instance.slot(), instance.name()});
        }
        delay = std::max(delay, instance.initialDelay());
    });
    // A plug-in tells of a new delay (audioMasterIOChanged) from any thread, and the server must
    // not be asked from the audio thread: the new figure reaches JACK from here, within a watch.
    platform::JackAudioClient::instance().setRenderDelay(delay);
    if (event == DriverEvent::Restored) {
        followDriverRate();
        followDriverPriority();
        panic();
    }
    return event;
}

int Application::getLostDriver() { return state->audio ? state->audio->getLostDriver() : -1; }

int Application::getLostDriverError() { return state->audio ? state->audio->getLostDriverError() : 0; }

int Application::getLatency() { return state->audio ? state->audio->getBufferSize() : 0; }

int Application::setLatency(int frames) { return state->audio ? state->audio->setBufferSize(frames) : 0; }

void Application::getLatencyRange(int& minimum, int& maximum, int& granularity) {
    if (state->audio) state->audio->getBufferSizeRange(minimum, maximum, granularity);
}

int Application::getOutputChannelsInUse() const {
    int highest = -1;
    for (std::int32_t slot = 0; slot <= state->slots.highestSlot(); ++slot) {
        if (const Instance* instance = state->slots.at(slot); instance != nullptr)
            highest = std::max(highest, instance->highestOutputChannel());
    }
    return highest + 1;
}

int Application::getOutputCount() { return state->audio ? state->audio->getOutputCount() : 0; }

std::string Application::getOutputName(int channel) {
    return state->audio ? state->audio->getOutputName(channel) : std::string();
}

int Application::getInputCount() { return state->audio ? state->audio->getInputCount() : 0; }

std::string Application::getInputName(int channel) {
    return state->audio ? state->audio->getInputName(channel) : std::string();
}

bool Application::hasControlPanel() { return state->audio && state->audio->hasControlPanel(); }

void Application::openControlPanel() {
    if (state->audio) state->audio->openControlPanel();
}

int Application::isSampleRateSupported(float rate) {
    return state->audio ? state->audio->isSampleRateSupported(rate) : 0;
}

int Application::setSampleRate(float rate) { return state->audio ? state->audio->setSampleRate(rate) : 0; }

float Application::getSampleRate() { return state->audio ? state->audio->getSampleRate() : 0.0f; }

// ---- MIDI ----

int Application::getMidiInCount() const { return state->midi ? state->midi->getPortCount() : 0; }

std::string Application::getMidiInName(int port) const {
    return state->midi ? state->midi->getPortName(port) : std::string("none");
}

// Called on the UI thread; once it returns, no render still holds the tap it replaced.
bool Application::setRenderTap(RenderTap* tap) {
    state->tap.store(tap, std::memory_order_seq_cst);
    return state->waitForReaders(state->renderWaitDeadline());
}

// ---- inspection ----

int Application::getSlotCapacity() const { return state->slots.capacity(); }

int Application::getHighestSlot() const { return state->slots.highestSlot(); }

VstInstrument* Application::getInstrument(int slot) const {
    return dynamic_cast<VstInstrument*>(state->slots.at(slot));
}

Instance* Application::getInstance(int slot) const { return state->slots.at(slot); }

Audio* Application::getAudio() const { return state->audio.get(); }

Midi* Application::getMidi() const { return state->midi.get(); }
