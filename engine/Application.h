#pragma once
// The engine: the one object through which the rest of the program reaches audio, MIDI and the
// instrument instances. It owns the audio engine, the MIDI manager and the table of instances
// (each addressed by its slot index), renders every driver block by letting every instance add
// into the driver's outputs, clamps the sum, measures the CPU load, fans incoming MIDI out to
// every instance and ticks the editors.
//
// Threads: every operation runs on the user-interface thread except render (the audio driver's
// thread) and dispatchMidi (MIDI callback threads, several at once). Neither of those two takes a
// lock, allocates or blocks (they are marked TV_REALTIME and live in ApplicationRealtime.cpp); the
// hand-overs with the UI thread are described in Application.cpp.

#include "instrument/Instance.h"
#include "instrument/InstrumentNotifyCallback.h"
#include "platform/FrameStamp.h"
#include "platform/RealTime.h"
#include "platform/WaitDeadline.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Audio;
class RenderTap;
enum class DriverEvent;
class Midi;
class Instance;
class VstInstrument;

namespace platform {
class MessageTarget;
}

// The window message the tick thread posts to the main window every 50 ms; its handler calls
// Application::idleEditors on the user-interface thread. Both message parameters are 0.
inline constexpr std::uint32_t WM_EDITOR_TICK = 32006;

class Application {
public:
    // How start creates the audio engine and the MIDI manager. The program uses the real ones
    // (the facade over JACK and ALSA, the manager over the system's MIDI-in devices); tests give
    // their own (an Audio with test drivers registered, a manager over a fake device layer).
    using AudioFactory = std::function<std::unique_ptr<Audio>()>;
    using MidiFactory = std::function<std::unique_ptr<Midi>()>;

    // The process's engine, created (nothing started) on the first call.
    static Application& instance();

    // An engine of its own, for tests and tools: start creates its parts with these factories.
    // The process's engine is the one instance() gives.
    Application(AudioFactory makeAudio, MidiFactory makeMidi);
    // Shuts down first if shutdown was not called.
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // ---- lifecycle (UI thread) ----

    // Creates and starts audio and MIDI, registers the render and MIDI callbacks and starts the
    // tick thread, which posts WM_EDITOR_TICK to `mainWindow` every 50 ms while an editor is open
    // (`mainWindow` is also the handle the audio drivers are given). `mainWindow` must outlive
    // shutdown. Result 0.
    int start(platform::MessageTarget* mainWindow);
    void setNotifyCallback(InstrumentNotifyCallback callback, void* context);
    // Stops MIDI, detaches from audio, closes every instance, destroys audio and MIDI and stops
    // the tick thread. Nothing else may be called afterwards. Result 0.
    int shutdown();

    // ---- instances (UI thread) ----

    // Whether instances opened from now on run each in a child process of its own, the
    // instrument host (`hostProgram`; empty: the one given before, at first the one installed
    // beside the program). Off unless asked for: the program asks (app/IsolationChoice.h).
    void setInstanceIsolation(bool isolated, std::string hostProgram = {});
    bool instanceIsolation() const;
    // An instrument whose instances stay in this process even while instances are isolated
    // (empty: none), as a catalogue name.
    void keepInProcess(std::string instrumentName);
    // A slot index >= 0, or the negative load error (-101, -104) unchanged; -1 when an isolated
    // instance's child could not be started.
    int openInstrument(std::string_view instrumentName);
    // Always 0; -1 and empty slots change nothing. Once it returns, no render or MIDI dispatch
    // will reach the instance again, and none is inside it unless the instance was abandoned: a
    // render still inside its plug-in at the deadline (a few seconds) never returned, and the
    // instance is then left to it, never called or freed again (see abandonedInstruments).
    int closeInstrument(int slot);
    // An instrument whose plug-in did not return in time: its name and the call the audio thread
    // was stuck in when it was given up (empty when it could not be told).
    struct Abandoned {
        std::string instrument;
        std::string call;
    };
    // In the order they were given up. Not empty means the audio thread is stuck in a plug-in:
    // the process should end.
    const std::vector<Abandoned>& abandonedInstruments() const;
    // Whether the process of the instance in `slot` died or hangs, and how; an instance in this
    // process (or an empty slot) has not failed. Call it regularly: an instance in a process of
    // its own collects the plug-in's reports here too.
    Instance::Failure instanceFailure(int slot);
    // "Reload": the instance in `slot` gets a new process on the same instrument, rate and routing,
    // its editor opened again where it was; the caller restores its state. 0, or the load's
    // error; -1 for an instance that runs in this process or an empty slot.
    int reloadInstrument(int slot);
    // Opens the editor inside `parentWindow` (a native window id) and reports its size through
    // the notify callback (opcode 15). 0. The editor tick runs while any instance was asked for
    // its editor and is not closed.
    int openEditor(int slot, void* parentWindow);
    // Idles every open editor; a nested call (from a plug-in that pumps messages) does nothing.
    void idleEditors();
    // One dispatcher call passed through unchanged; 0 for an empty slot.
    std::intptr_t sendEditorEvent(int slot, std::int32_t opcode, std::int32_t index, std::int32_t value, void* ptr,
                                  float opt);
    void setModified(int slot, bool modified);
    // A routing setting changed, or the plug-in's state did (a parameter it reported as changed,
    // a program change), since the last setModified(slot, false).
    bool isModified(int slot) const;
    // Milliseconds since the plug-in's state last changed; the largest value when it never did
    // (or the slot is empty).
    std::uint32_t millisecondsSinceStateChange(int slot) const;
    int setMidiPort(int slot, int port);        // -1: any port
    int setMidiChannel(int slot, int channel);  // 1..16, 0: all
    int setKeyRangeEnabled(int slot, bool enabled);
    int setKeyRange(int slot, int lowKey, int highKey);
    int setOctaveShift(int slot, int octaves);
    int setOutputPair(int slot, int first, int second);
    int setInputPair(int slot, int first, int second);
    int getParameterCount(int slot) const;
    float getParameter(int slot, int index) const;
    void setParameter(int slot, int index, float value);
    bool usesChunks(int slot) const;
    bool hasEditor(int slot) const;
    int getProgramCount(int slot) const;
    // The state chunk's size in bytes; *data points into the plug-in's memory (null: none).
    std::intptr_t getChunk(int slot, void** data);
    std::intptr_t setChunk(int slot, void* data, std::intptr_t size);
    // `buffer` holds at least 25 bytes.
    std::intptr_t getProgramName(int slot, char* buffer);
    std::intptr_t setProgramName(int slot, const char* name);

    // ---- engine-wide settings (UI thread) ----

    // Queues All Notes Off in every instance, past its filters.
    void panic();
    // 0 circular, 1 circular relative, 2 linear. Stored, then sent to every open instance. 0.
    int setKnobMode(int mode);
    int getKnobMode() const;
    // Sends the rate to every open instance; the driver is left alone. 0.
    int setInstrumentSampleRate(float rate);
    // Mean of the last ten load periods; 1.0 means rendering took all of the audio's time.
    float getCpuLoad() const;

    // ---- audio (UI thread; forwarded to the audio engine) ----

    int getProtocolCount();
    std::string getProtocolName(int protocol);
    int getProtocol();  // -1: none
    int setProtocol(int protocol);
    int getDriverCount();
    std::string getDriverName(int driver);
    int getDriver();  // -1: none
    // When the driver opens at a rate other than the instances', they are given its rate.
    int setDriver(int driver);
    // Once a second at most: the instances that listen to a MIDI port whose sender went away
    // release their sounding notes; an instrument whose output was silenced because it was not
    // all numbers is reported (once); MIDI ports whose service or sender came back are connected again,
    // and a driver that lost its device (a JACK server gone, or one that shut us out) is closed
    // and opened again once it answers, at its rate; the instances then get that rate and
    // all-notes-off (a note held when the sound stopped must not sound on).
    DriverEvent watchDevices();
    // The driver being waited for after a loss, or -1, and the code the loss was found by.
    int getLostDriver();
    int getLostDriverError();
    int getLatency();  // sample frames
    int setLatency(int frames);
    void getLatencyRange(int& minimum, int& maximum, int& granularity);
    int getOutputCount();
    // How many driver channels the open instruments play into: up to the highest one any of
    // them routes to (0 with none).
    int getOutputChannelsInUse() const;
    std::string getOutputName(int channel);
    int getInputCount();
    std::string getInputName(int channel);
    bool hasControlPanel();
    void openControlPanel();
    int isSampleRateSupported(float rate);
    // Changes the driver's rate and tells no instance (see setInstrumentSampleRate).
    int setSampleRate(float rate);
    float getSampleRate();  // 0 when none

    // ---- MIDI (UI thread) ----

    int getMidiInCount() const;
    // "none" when `port` is negative or not below the count.
    std::string getMidiInName(int port) const;

    // ---- called by the audio and MIDI subsystems ----

    // Audio driver's thread, once per block: every instance adds into `outputs`, then every
    // sample is clamped to [-1, 1] (NaN stays) and the time taken goes into the load history.
    TV_REALTIME void render(float** inputs, int inputCount, float** outputs, int outputCount, int frames);
    // MIDI callback threads: passes the packed short message to every instance, with the frame
    // it is to be heard at when its device knows one.
    TV_REALTIME void dispatchMidi(std::int32_t port, std::uint32_t message, platform::FrameStamp stamp = {});

    // UI thread: the tap the audio thread hands every finished block to (null: none). Once it
    // returns true the previous tap is not called again and no call is inside it; false when a
    // render stuck in a plug-in did not leave in time (the previous tap must then be kept).
    bool setRenderTap(RenderTap* tap);

    // ---- inspection (UI thread; tests and diagnostics) ----

    int getSlotCapacity() const;
    int getHighestSlot() const;
    // The instance in `slot`, or null.
    Instance* getInstance(int slot) const;
    // The instance in `slot` when its plug-in runs in this process, or null.
    VstInstrument* getInstrument(int slot) const;
    // Null before start and after shutdown.
    Audio* getAudio() const;
    Midi* getMidi() const;

private:
    struct State;
    Application();
    int closeInstrument(int slot, platform::Deadline deadline);
    void followDriverRate();
    // The instances in child processes render at the priority of the driver's thread.
    void followDriverPriority();
    std::unique_ptr<State> state;
};
