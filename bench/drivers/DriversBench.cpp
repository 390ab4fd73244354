// What the host side costs per buffer switch, as a fraction of the period it has to fill: the
// pump, the rings and the conversion into the driver's format, with a render callback that only
// writes a constant, for two outputs. "Asio" runs one buffer switch of a test driver
// (32-bit float and 24-bit packed channels); "Direct X" runs one timer tick that writes a block
// into a test device's looping buffer. The period_percent counter is the wall time per switch over
// the period's duration (block / 44100 s), in percent; the target is under 1 %.

#include "audio/DriverIndex.h"
#include "audio/asio/AsioManager.h"
#include "audio/directsound/DXAudioOut.h"
#include "audio/directsound/DXManager.h"
#include "tests/drivers/doubles/TestAsioDriver.h"
#include "tests/drivers/doubles/TestDirectSound.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

class ConstantHost final : public AudioRenderHost {
public:
    int invokeRenderCallback(float**, int, float** outputs, int outputCount, int frames) override {
        for (int c = 0; c < outputCount; ++c) {
            float* out = outputs[c];
            for (int i = 0; i < frames; ++i) out[i] = 0.25f;
        }
        return 0;
    }
};

// Wall time of the measured loop per switch, in percent of the block's duration at 44100 Hz.
class PeriodShare {
public:
    PeriodShare() : start_(std::chrono::steady_clock::now()) {}
    void report(benchmark::State& state, int frames) const {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double perSwitch = seconds / static_cast<double>(state.iterations());
        state.counters["period_percent"] = 100.0 * perSwitch / (frames / 44100.0);
        state.counters["block"] = frames;
    }

private:
    std::chrono::steady_clock::time_point start_;
};

void asioSwitch(benchmark::State& state, platform::ASIOSampleType type) {
    const int frames = static_cast<int>(state.range(0));
    testdoubles::InstalledTestDriver driver{"Bench Driver"};
    driver.state->inputs = 0;
    driver.state->outputs = 2;
    driver.state->type = type;
    driver.state->minSize = driver.state->maxSize = driver.state->preferredSize = frames;
    ConstantHost host;
    AsioManager manager(&host, nullptr);
    const int index = driverIndexByName(manager, "Asio Bench Driver").value_or(-1);
    if (manager.openDriver(index) != 0 || manager.openStreams(0) != 0 || manager.start() != 0) {
        state.SkipWithError("the test driver did not open");
        return;
    }
    int half = 0;
    const PeriodShare share;
    for (auto _ : state) {
        driver.state->switchBuffers(half);
        half ^= 1;
        benchmark::DoNotOptimize(driver.state->memory.data());
    }
    share.report(state, frames);
}

void BM_AsioFloat32Switch(benchmark::State& state) { asioSwitch(state, 19); }
void BM_AsioInt24Switch(benchmark::State& state) { asioSwitch(state, 17); }

void BM_DirectXTick(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    testdoubles::TestDirectSoundSystem system{{"Bench Device"}};
    testdoubles::ManualTimerService timer;
    ConstantHost host;
    DXManager manager(&host, nullptr);
    manager.setBufferSize(frames);
    if (manager.openDriver(0) != 0 || manager.openStreams(0) != 0 || manager.start() != 0) {
        state.SkipWithError("the test device did not open");
        return;
    }
    auto& cursor = system.state->secondary->playCursorFrames;
    // One frame off the block grid, so the cursor never lands on the write position (which reads
    // as a full buffer); then past the start-up silence, so that every tick writes one block.
    cursor.store(1);
    for (int i = 0; i < 8800 / frames + 4; ++i) {
        cursor.store((cursor.load() + static_cast<std::uint32_t>(frames)) % 8800);
        timer.tick();
    }
    const auto* out = static_cast<DXAudioOut*>(manager.getOutput(0));
    const PeriodShare share;
    for (auto _ : state) {
        cursor.store((cursor.load(std::memory_order_relaxed) + static_cast<std::uint32_t>(frames)) % 8800,
                     std::memory_order_relaxed);
        timer.tick();
        benchmark::DoNotOptimize(out->getWriteFrame());
    }
    share.report(state, manager.getBufferSize());
}

}  // namespace

BENCHMARK(BM_AsioFloat32Switch)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_AsioInt24Switch)->Arg(64)->Arg(256)->Arg(1024);
// The protocol's smallest latency is 220 frames: the first case runs there.
BENCHMARK(BM_DirectXTick)->Arg(220)->Arg(256)->Arg(1024);

BENCHMARK_MAIN();
