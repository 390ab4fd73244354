#pragma once
// Streams and a manager that stand in for a driver in the pump tests: the outputs follow the
// block-per-period rule of a double-buffered driver, the inputs capture a numbered ramp, and
// everything they record is preallocated so the pump can be checked for allocations.

#include "audio/AudioManager.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace audiotest {

// Every stream call that matters to ordering, in the order it happened.
struct CallLog {
    std::vector<std::string> entries;
    void add(std::string entry) { entries.push_back(std::move(entry)); }
};

class TestOut : public AudioOut {
public:
    TestOut(int position, CallLog* log = nullptr)
        : AudioOut(position, ("out " + std::to_string(position)).c_str()), log_(log) {}

    int open(int frames) override {
        note("open");
        blockFrames = frames;
        ring.allocate(4 * frames, 0);
        delivered.assign(static_cast<std::size_t>(frames), -99.0f);
        return openResult;
    }
    int close() override {
        note("close");
        ring.release();
        return closeResult;
    }
    int start() override {
        note("start");
        return startResult;
    }
    int stop() override {
        note("stop");
        return stopResult;
    }
    // As a double-buffered driver: top the ring up to one block, in one contiguous piece.
    int getWritableFrames() override {
        const int missing = std::max(0, blockFrames - ring.getFilled());
        return std::min(missing, ring.getContiguousWritable());
    }
    void getWriteBuffer(int frames, float*& buffer, int& count) override {
        if (askedCount < asked.size()) asked[askedCount++] = frames;
        AudioOut::getWriteBuffer(frames, buffer, count);
    }
    // Drains one block, as the driver's half-buffer would take it.
    void deliver() override {
        ++deliveries;
        ring.read(delivered.data(), std::min<int>(blockFrames, ring.getFilled()));
    }

    int blockFrames = 0;
    int openResult = 0, closeResult = 0, startResult = 0, stopResult = 0;
    int deliveries = 0;
    std::vector<float> delivered;
    std::array<int, 16> asked{};
    std::size_t askedCount = 0;

private:
    void note(const char* what) {
        if (log_ != nullptr) log_->add(std::string(what) + " " + name);
    }
    CallLog* log_;
};

class TestIn : public AudioIn {
public:
    TestIn(int position, CallLog* log = nullptr)
        : AudioIn(position, ("in " + std::to_string(position)).c_str()), log_(log) {}

    int start() override { return note("start", startResult); }
    int stop() override { return note("stop", stopResult); }
    int open(int frames) override {
        blockFrames = frames;
        capturePerPeriod = frames;
        ring.allocate(4 * frames, 0);
        return note("open", openResult);
    }
    int close() override {
        ring.release();
        return note("close", closeResult);
    }
    bool query(std::int32_t, std::int32_t) override { return true; }
    void readScaled(int frames, float* destination) override { ring.read(destination, frames); }
    // A numbered ramp (1, 2, 3, ...), so a test can tell which samples reached the render.
    void capture() override {
        float* first = nullptr;
        float* second = nullptr;
        int firstCount = 0;
        int secondCount = 0;
        ring.getWriteRegion(capturePerPeriod, first, firstCount, second, secondCount);
        for (int i = 0; i < firstCount; ++i) first[i] = static_cast<float>(++captured);
        for (int i = 0; i < secondCount; ++i) second[i] = static_cast<float>(++captured);
    }
    int getRingFrames() override { return blockFrames; }
    // An input that trusts the driver's count instead of its ring, to show a short input.
    int getReadableFrames(int limit) override { return claimsFullBlock ? limit : AudioIn::getReadableFrames(limit); }

    int blockFrames = 0;
    int capturePerPeriod = 0;
    int captured = 0;
    bool claimsFullBlock = false;
    int openResult = 0, closeResult = 0, startResult = 0, stopResult = 0;

private:
    int note(const char* what, int result) {
        if (log_ != nullptr) log_->add(std::string(what) + " " + name);
        return result;
    }
    CallLog* log_;
};

class TestManager : public AudioManager {
public:
    using AudioManager::AudioManager;
    ~TestManager() override { closeDriver(); }

    std::string getName() override { return "Test"; }
    int getDriverCount() override { return 1; }
    std::string getDriverName(int) override { return "Test driver"; }
    int openDriver(int) override { return 0; }
    int setBufferSize(int frames) override {
        bufferSize.store(frames, std::memory_order_relaxed);
        return 0;
    }
    bool hasControlPanel() override { return false; }
    int isSampleRateSupported(float rate) override { return rate == 44100.0f ? 0 : -350; }
    int setSampleRate(float rate) override {
        sampleRate.store(rate, std::memory_order_relaxed);
        return 0;
    }

    TestOut& addTestOutput(CallLog* log = nullptr) {
        auto stream = std::make_unique<TestOut>(getOutputCount(), log);
        TestOut& added = *stream;
        addOutput(std::move(stream));
        return added;
    }
    TestIn& addTestInput(CallLog* log = nullptr) {
        auto stream = std::make_unique<TestIn>(getInputCount(), log);
        TestIn& added = *stream;
        addInput(std::move(stream));
        return added;
    }
    bool tryAddOutput() { return addOutput(std::make_unique<TestOut>(getOutputCount())); }
};

// Records every render call; optionally adds input 0 (or a constant) into every output.
class RecordingHost : public AudioRenderHost {
public:
    int invokeRenderCallback(float** inputs, int inputCount, float** outputs, int outputCount, int frames) override {
        ++calls;
        if (callback != nullptr) callback(inputs, inputCount, outputs, outputCount, frames, context);
        return 0;
    }
    AudioRenderCallback callback = nullptr;
    void* context = nullptr;
    int calls = 0;
};

}  // namespace audiotest
