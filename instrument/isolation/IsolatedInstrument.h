#pragma once
// The program's side of an instance that runs in a child process of its own (the instrument host,
// InstrumentHost.h): it starts the child, opens the instrument there, hands each period over
// through shared memory and makes every other call over the channel. A child that crashes or
// hangs silences this instance only: its periods give silence, never a wait beyond a bounded share
// of the period, and the UI thread learns what happened (`health`).
//
// Threads: the UI thread calls everything but render and receiveMidi; the audio thread calls
// render (one at a time); MIDI threads (any number) call receiveMidi.

#include "instrument/isolation/Channel.h"
#include "instrument/isolation/EventQueue.h"
#include "instrument/isolation/HostHandOver.h"
#include "instrument/isolation/SharedBlock.h"
#include "platform/FrameStamp.h"
#include "platform/HandOverGate.h"
#include "platform/RealTime.h"

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace isolation {

class IsolatedInstrument {
public:
    // Share of a period the audio thread waits for the child's answer at most.
    static constexpr double kWaitShare = 0.6;
    // A child that answers no period for this long is hung.
    static constexpr std::chrono::milliseconds kHungAfter{2000};
    // How long a render without a driver waits for each block (setLeastWait): it has no period
    // to keep to, and a child that answers no block for this long is as hung as one that misses
    // periods for it.
    static constexpr std::chrono::milliseconds kOfflineWait = kHungAfter;
    // How long the UI thread waits for one answer of the child.
    static constexpr std::chrono::milliseconds kAnswerWait{2000};
    // The plug-in's reports kept between two takeNotifications.
    static constexpr std::size_t kMaxReports = 4096;

    struct Health {
        enum class State { Running, NotStarted, Exited, Killed, Hung } state = State::NotStarted;
        int signal = 0;      // Killed: the signal
        int exitStatus = 0;  // Exited: the status
        // "Running", "killed by SIGSEGV (Segmentation fault)", "exited with status 1",
        // "hung: no period answered for 2 s".
        std::string describe() const;
    };

    // `hostProgram`: the instrument host's executable (hostProgramBeside finds the installed one).
    explicit IsolatedInstrument(std::string hostProgram);
    // Ends the child (close, or a kill when it does not answer in time).
    ~IsolatedInstrument();
    IsolatedInstrument(const IsolatedInstrument&) = delete;
    IsolatedInstrument& operator=(const IsolatedInstrument&) = delete;

    // The instrument host installed beside the running program.
    static std::string hostProgramBeside();

    // UI thread: starts the child and opens the instrument at `sampleRate` for blocks of at most
    // `maxFrames`; `priority` is the driver thread's SCHED_FIFO priority (0: none), and the render
    // thread asks for the one below it (see renderPriority for what it got), so that the audio
    // thread always takes back a core they share (HostHandOver::shareCore). 0 when it
    // rendered its way to ready; otherwise the load's own status, or -1 when the child could not
    // be started or ended on the way (see health).
    int load(std::string_view instrumentName, float sampleRate, std::uint32_t maxFrames, int priority = 0);

    // Audio thread: as VstInstrument::render, through the child. Adds (or, for a channel whose
    // bit is set in `clearOutputs`, writes) the child's pair into the output pair. A period longer
    // than the largest block load was given goes to the child in pieces.
    TV_REALTIME void render(float* const* inputs, int inputCount, float* const* outputs, int outputCount, int frames,
                            platform::FrameStamp firstFrame = {}, std::uint64_t* clearOutputs = nullptr);
    // Audio thread, before the render of the same period: hands the child the period's first
    // piece (all of it when it fits the block) and returns without waiting. That render then
    // waits for the answer at most the bounded share of the piece, counted from here, so that the
    // children of several instances, begun one after another, render at once and are waited for
    // at once. A render without a beginRender before it hands over and waits by itself.
    TV_REALTIME void beginRender(float* const* inputs, int inputCount, int frames,
                                 platform::FrameStamp firstFrame = {});
    // MIDI threads: queued for the next period; the child's instance filters it.
    TV_REALTIME void receiveMidi(int port, std::uint32_t message, platform::FrameStamp stamp = {});

    // UI thread. What is known of the child now; reaps it once it ended. Also collects the
    // plug-in's reports that came meanwhile (takeNotifications): call it regularly (the window's
    // tick), or a plug-in that reports much would fill the socket and stall its child.
    Health health();
    // UI thread: the calls the window makes. Each waits at most kAnswerWait for the child; a
    // child that does not answer gives the neutral value (0, empty).
    int numInputs() const { return numInputs_; }
    int numOutputs() const { return numOutputs_; }
    int getParameterCount() const { return parameterCount_; }
    int getProgramCount() const { return programCount_; }
    bool usesChunks() const { return (flags_ & 1u) != 0; }
    bool hasEditor() const { return (flags_ & 2u) != 0; }
    float getParameter(int index);
    void setParameter(int index, float value);
    // The whole-bank chunk; false when the child gave none.
    bool getChunk(std::vector<unsigned char>& chunk);
    std::intptr_t setChunk(const void* data, std::size_t size);
    std::string getProgramName();
    std::intptr_t setProgramName(std::string_view name);
    // A dispatcher call that writes a text (a parameter's name, label or display, a program's
    // name); empty for any other call or when the child does not answer.
    std::string readText(std::int32_t opcode, std::int32_t index, std::int32_t value);
    void setOutputPair(int first, int second);
    void setInputPair(int first, int second);
    void setRouting(int port, int channel, bool keyRangeEnabled, int low, int high, int octaveShift);
    void setSampleRate(float rate);
    // UI thread: the driver's thread runs at another priority now: the child's render thread
    // follows it (and a reload starts there).
    void setPriority(int priority);
    // The priority a child's render thread asks for under a driver thread at `driverPriority`: one
    // below it, the same at 1 (such a child never shares the audio thread's core).
    static int renderPriorityFor(int driverPriority) {
        return driverPriority > 1 ? driverPriority - 1 : driverPriority;
    }
    // The SCHED_FIFO priority the child's render thread runs at: the one asked for, or 0 where the
    // system refused it (the child renders on at normal priority) or none was asked.
    int renderPriority() const { return renderPriority_.load(std::memory_order_relaxed); }
    // Any thread, for children started from now on: a child that cannot have the priority it is
    // given says so on stderr, once (the program's --verbose).
    static void setVerbose(bool verbose);
    // Any thread: as VstInstrument's, through the MIDI on its way to the child, so that they act
    // after the messages received before them and before those received after.
    TV_REALTIME void queueAllNotesOff();
    TV_REALTIME void releaseSoundingNotes();
    // UI thread: whether the plug-in's state changed in the child since the last call (or load).
    bool takeStateChange();
    // The editor, drawn by the child into `parentWindow` (an X11 window id of this program's).
    // Its size comes as a report (takeNotifications, audioMasterSizeWindow) and from getEditorSize.
    int openEditor(std::uint64_t parentWindow);
    // 0 with the size; -1 without one.
    int getEditorSize(int& width, int& height);
    // An editor call without a pointer (keys, the wheel, idle, close, knob mode); 0 for any other.
    std::intptr_t sendEditorEvent(std::int32_t opcode, std::int32_t index, std::int32_t value, float opt);
    // The plug-in's own reports (automation, window sizes) that came with answers since the last
    // call: opcode, index, value each.
    std::vector<std::array<std::int32_t, 3>> takeNotifications();

    // Periods the child did not answer in time.
    std::uint64_t missedPeriods() const { return handOver_ ? handOver_->missedPeriods() : 0; }
    // Any thread: the least the audio thread waits for each answer, however short the period (0,
    // the default: its share of the period alone). A render without a driver waits kOfflineWait.
    void setLeastWait(std::chrono::nanoseconds wait) {
        leastWaitNanoseconds_.store(wait.count(), std::memory_order_relaxed);
    }
    std::int32_t initialDelay() const { return handOver_ ? handOver_->initialDelay() : 0; }
    std::uint64_t answeredPeriods() const { return handOver_ ? handOver_->answeredPeriods() : 0; }
    pid_t pid() const { return pid_; }

    // UI thread: "Reload". Ends the child (killed at once when it hangs or is gone from the
    // socket) and starts a new one on the same instrument, rate, largest block, routing and pairs;
    // MIDI keeps arriving throughout. The caller restores the state it kept (setChunk,
    // setParameter). As load.
    int reload();

    // UI thread: stops rendering (waiting for a render inside to leave, which takes at most a
    // share of a period), asks the child to end, and kills it when it does not within `wait`.
    void close(std::chrono::milliseconds wait = kAnswerWait);

private:
    bool start();
    // Audio thread: fills the block with one piece of a period and wakes the child; false when the
    // child was still busy with an earlier one (the piece is silent, and counted).
    TV_REALTIME bool sendPiece(float* const* inputs, int inputCount, std::uint32_t offset, std::uint32_t frames,
                               platform::FrameStamp firstFrame);
    // Audio thread: the longest the answer to a piece of `frames` is waited for, from its sending.
    TV_REALTIME std::chrono::nanoseconds waitLimit(std::uint32_t frames) const;
    // Sends a call and waits for the answer of type `expected`, collecting reports on the way.
    bool call(MessageType type, const void* data, std::size_t size, MessageType expected, Message& answer);
    bool awaitAnswer(MessageType expected, Message& answer);
    void collectReports();
    void keepReport(const Message& report);
    std::int64_t resultOf(const Message& answer) const;
    void stopRendering();
    void reap(bool block);

    const std::string hostProgram_;
    pid_t pid_ = -1;
    std::unique_ptr<Channel> channel_;
    std::unique_ptr<SharedBlock> block_;
    std::unique_ptr<HostHandOver> handOver_;
    EventQueue midi_;
    // A release the queue had no room for: the next period's hand-over asks for it first.
    std::atomic<bool> releasePending_{false};
    std::uint32_t seenStateChanges_ = 0;  // UI thread
    platform::HandOverGate renderers_;
    // Set once the block is handed to a child that is ready; cleared first by close.
    std::atomic<bool> rendering_{false};
    // Bumped whenever rendering stops: a piece begun before it belongs to a block that is gone.
    std::atomic<std::uint32_t> generation_{0};
    // Audio thread: the first piece beginRender handed over (0: none) and the generation it went to.
    std::uint32_t begunFrames_ = 0;
    std::uint32_t begunGeneration_ = 0;
    std::atomic<float> sampleRate_{44100.0f};
    std::atomic<std::int64_t> leastWaitNanoseconds_{0};
    std::atomic<std::int32_t> outputFirst_{0};
    std::atomic<std::int32_t> outputSecond_{1};
    std::atomic<std::int32_t> inputFirst_{0};
    std::atomic<std::int32_t> inputSecond_{1};
    int numInputs_ = 0;
    int numOutputs_ = 0;
    int parameterCount_ = 0;
    int programCount_ = 0;
    std::uint32_t flags_ = 0;
    Health ended_;  // set once the child was reaped
    // What load and setRouting were given, for reload.
    std::string name_;
    std::uint32_t maxFrames_ = 0;
    // Tells the hand-over whether, and which, render thread may share the audio thread's core.
    void shareCoreIfSafe();
    int priority_ = 0;
    std::atomic<int> renderPriority_{0};
    std::optional<std::array<std::int32_t, 6>> routing_;
    bool channelBroken_ = false;
    std::vector<std::array<std::int32_t, 3>> notifications_;
};

}  // namespace isolation
