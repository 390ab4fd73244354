#pragma once
// One audio protocol (driver family). A back end derives from it and supplies the abstract
// operations; the base class keeps the stream tables and runs the block pump, which the back end
// calls from its driver's thread once per driver period.
//
// Threads: `process` (and what it calls) runs on the driver's thread; everything else runs on the
// user-interface thread, which stops the driver before it closes streams or drivers. Fields both
// threads read while the driver runs are atomics.

#include "audio/AudioIn.h"
#include "audio/AudioOut.h"
#include "audio/AudioRenderHost.h"
#include "platform/RealTime.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AudioManager {
public:
    static constexpr int kMaxStreams = 256;

    explicit AudioManager(AudioRenderHost* owner);
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    // Slot order of the manager interface. Results are 0 or a negative code of the back end.
    virtual int openStreams(int frames);                     // 0: inputs, then outputs; first nonzero result
    virtual int closeStreams();                              // 1
    virtual ~AudioManager();                                 // 2: also destroys any streams still there
    virtual std::string getName() = 0;                       // 3: the protocol name
    virtual int getDriverCount() = 0;                        // 4
    virtual std::string getDriverName(int driverIndex) = 0;  // 5: also the "driver" setting
    virtual int openDriver(int driverIndex) = 0;             // 6: closes any open driver first
    TV_REALTIME virtual int getOutputCount();                // 7
    virtual std::string getOutputName(int channel);          // 8: "" out of range
    TV_REALTIME virtual int getInputCount();                 // 9
    virtual std::string getInputName(int channel);           // 10: "" out of range
    virtual int start();                                     // 11
    virtual int stop();                                      // 12
    virtual int activate();                                  // 13: the protocol became current
    virtual int closeDriver();                               // 14: destroys every stream
    virtual int getMinBufferSize();                          // 15
    virtual int getMaxBufferSize();                          // 16
    virtual int getPreferredBufferSize();                    // 17
    virtual int getBufferSizeGranularity();                  // 18
    virtual int setBufferSize(int frames) = 0;               // 19
    virtual int getBufferSize();                             // 20: the "latency", in frames
    virtual bool hasControlPanel() = 0;                      // 21
    virtual int openControlPanel();                          // 22: -1
    virtual int isSampleRateSupported(float rate) = 0;       // 23: 0 or -350
    virtual float getSampleRate();                           // 24
    virtual int setSampleRate(float rate) = 0;               // 25
    TV_REALTIME virtual int getFramesToRender();             // 26
    TV_REALTIME virtual int process();                       // 27: the block pump; result 0
    TV_REALTIME virtual void captureInputs();                // 28
    TV_REALTIME virtual void deliverOutputs();               // 29
    // 0 while the open driver has its device (or none is open, or the driver cannot tell); once
    // it lost it (a sound server that went away, or that shut the driver out), the negative code
    // of the driver's answer: it plays nothing until it is opened again.
    virtual int checkDriver();

    // The streams, for the back ends and the tests; null outside the used entries.
    TV_REALTIME AudioOut* getOutput(int channel) const;
    TV_REALTIME AudioIn* getInput(int channel) const;
    AudioRenderHost* getOwner() const { return owner; }

protected:
    // Appends a stream at the next table position (its index should be that position). Past 256
    // streams the stream is dropped and the result is false.
    bool addOutput(std::unique_ptr<AudioOut> stream);
    bool addInput(std::unique_ptr<AudioIn> stream);
    // A back end whose driver keeps a frame clock gives, just before `process`, the clock's value
    // at the first frame of the block that pass delivers; it holds for that one pass.
    void setBlockPosition(platform::FrameStamp firstFrame) {
        blockPosition.store(firstFrame.packed(), std::memory_order_relaxed);
    }
    // Control thread, before it closes or replaces streams: a pass that is inside the render now
    // stops at its next look, once the render returns, and touches no stream again.
    void withdrawPasses() { passGeneration.fetch_add(1, std::memory_order_seq_cst); }
    // Control thread, when a pass did not leave in time (stuck in a plug-in): the streams leave
    // the tables but are never freed, since that pass may still be writing into their rings.
    void retireStreams();
    // Control thread, once no pass is inside any more: the retired streams are freed.
    void releaseRetiredStreams();

    AudioRenderHost* owner;
    std::array<float*, kMaxStreams> outputBuffers{};
    std::array<float*, kMaxStreams> inputBuffers{};
    std::int32_t minBufferSize = 0;
    std::int32_t maxBufferSize = 0;
    std::int32_t preferredBufferSize = 0;
    std::int32_t bufferSizeGranularity = 0;
    std::atomic<std::int32_t> bufferSize{0};  // a running DirectSound tick reads it at once
    std::atomic<float> sampleRate{44100.0f};
    std::atomic<std::int32_t> outputCount{0};
    std::array<std::unique_ptr<AudioOut>, kMaxStreams> outputs;
    std::atomic<std::int32_t> inputCount{0};
    std::array<std::unique_ptr<AudioIn>, kMaxStreams> inputs;

private:
    // Driver's thread (and the control thread while the driver is stopped): a packed FrameStamp.
    std::atomic<std::uint64_t> blockPosition{0};
    // Bumped by withdrawPasses; each pass compares it with its value at the start.
    std::atomic<std::uint32_t> passGeneration{0};
    // Control thread only: streams a stuck pass may still use.
    std::vector<std::unique_ptr<AudioIn>> retiredInputs;
    std::vector<std::unique_ptr<AudioOut>> retiredOutputs;
    // The pump's own: how many leading entries of the buffer tables the last pass set.
    int inputsFilled = 0;
    int outputsFilled = 0;

    // Inputs first, then outputs, in table order; the first nonzero result ends the walk.
    template <typename InputCall, typename OutputCall>
    int forEachStream(InputCall inputCall, OutputCall outputCall);
};
