// What one second of audio at 44100 Hz costs with eight held voices: Tarvessa against amsynth
// holding the same eight notes, measured in one run, and the ratio of the two.
#include "tests/tarvessa_plugin/PluginHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using tarvessatest::PluginHost;

constexpr int kRate = 44100;
constexpr int kNotes[] = {48, 52, 55, 59, 60, 64, 67, 71};

void eightHeldVoices(benchmark::State& state, const char* path, int block, bool adding) {
    PluginHost host(path);
    if (!host.loaded()) {
        state.SkipWithError("the plug-in did not load");
        return;
    }
    for (int note : kNotes) host.noteOn(note, 100);
    host.render(kRate / 2);  // past the attacks: every voice sounds
    std::vector<float> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
    float* outputs[2] = {left.data(), right.data()};
    AEffect* effect = host.effect();
    for (auto _ : state) {
        for (int done = 0; done < kRate; done += block) {
            const int frames = std::min(block, kRate - done);
            if (adding)
                effect->process(effect, nullptr, outputs, frames);
            else
                effect->processReplacing(effect, nullptr, outputs, frames);
        }
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["audio_seconds_per_cpu_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Keeps each run's CPU time per iteration (one second of audio) for the ratio printed at the end.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                cpuSecondsPerIteration[run.benchmark_name()] = run.GetAdjustedCPUTime() / 1e9;
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> cpuSecondsPerIteration;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("Tarvessa/8_voices/512_frame_blocks", eightHeldVoices, TARVESSA_PLUGIN_PATH, 512,
                                 false)
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark("amsynth/8_voices/512_frame_blocks", eightHeldVoices, AMSYNTH_PLUGIN_PATH, 512, false)
        ->Unit(benchmark::kNanosecond);
    // How the shell itself drives an instrument: the adding process, 44 frames at a time.
    benchmark::RegisterBenchmark("Tarvessa/8_voices/44_frame_adding", eightHeldVoices, TARVESSA_PLUGIN_PATH, 44, true)
        ->Unit(benchmark::kNanosecond);
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& times = reporter.cpuSecondsPerIteration;
    const auto ours = times.find("Tarvessa/8_voices/512_frame_blocks");
    const auto theirs = times.find("amsynth/8_voices/512_frame_blocks");
    if (ours != times.end() && theirs != times.end() && theirs->second > 0.0) {
        std::printf("\nCPU per second of audio, 8 held voices at 44100 Hz: Tarvessa %.2f ms, amsynth %.2f ms\n",
                    ours->second * 1e3, theirs->second * 1e3);
        std::printf("Tarvessa / amsynth = %.3f\n", ours->second / theirs->second);
    }
    return 0;
}
