// What the engine costs on top of its instances, and what the whole player costs against a peer.
//
// 1. Application::render of 512-frame blocks with 1, 8 and 64 instances of Kars, against the
//    same instances rendering the same blocks by themselves (VstInstrument::render one after
//    another): the ratio is the engine's own share (walk, clamp, clock, load history).
// 2. In one run, on one private dummy JACK server at 256 frames with the same notes from
//    jack_midiseq: `tarvessa --headless` playing Nekobi-vst and `jalv` playing the LV2 Nekobi, each
//    alone on the server in turn (twice each, alternating), measured over the same seconds: the
//    CPU time of all their threads and of jackd's (from /proc schedstat, in nanoseconds), and
//    the split by thread with how often each woke. Printed as ratios against jalv.
#include "audio/Audio.h"
#include "engine/Application.h"
#include "instrument/InstrumentCatalogue.h"
#include "instrument/VstInstrument.h"
#include "midi/MidiDirectX.h"
#include "platform/RegistryStore.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/jack/JackServer.h"

#include "bench/support/HostCpu.h"
#include "bench/support/MedianReporter.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFrames = 512;
constexpr int kChannels = 2;
const std::string kVstDir = "/usr/lib/vst";

// The benchmark's engine hears no MIDI device: notes are given to it directly.
class NoMidiInDevices final : public platform::MidiInDevices {
public:
    int count() const override { return 0; }
    std::optional<std::string> productName(int) const override { return std::nullopt; }
    std::unique_ptr<platform::OpenMidiIn> open(int, platform::MidiInCallback, void*) override { return nullptr; }
};

struct Buffers {
    std::vector<float> data = std::vector<float>(kChannels * kFrames, 0.0f);
    float* table[kChannels] = {data.data(), data.data() + kFrames};
    void clear() { std::fill(data.begin(), data.end(), 0.0f); }
};

// Every so many blocks the same chord is struck again in every instance, so that Kars (a
// plucked string that dies away) always has strings sounding.
constexpr int kBlocksPerStrike = 40;
constexpr std::uint32_t kChord[] = {48, 55, 60, 64};

void strike(Application& engine) {
    for (std::uint32_t key : kChord) engine.dispatchMidi(0, 0x90u | (key << 8) | (100u << 16));
}

struct Ensemble {
    std::unique_ptr<Application> engine;
    std::vector<Instance*> instances;
};

std::map<int, Ensemble>& ensembles() {
    static std::map<int, Ensemble> all;
    return all;
}

void engineRender(benchmark::State& state, int count) {
    Ensemble& ensemble = ensembles()[count];
    Buffers out;
    int block = 0;
    for (auto _ : state) {
        if (block++ % kBlocksPerStrike == 0) strike(*ensemble.engine);
        out.clear();
        ensemble.engine->render(nullptr, 0, out.table, kChannels, kFrames);
        benchmark::DoNotOptimize(out.data.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void instancesAlone(benchmark::State& state, int count) {
    Ensemble& ensemble = ensembles()[count];
    Buffers out;
    int block = 0;
    for (auto _ : state) {
        if (block++ % kBlocksPerStrike == 0) strike(*ensemble.engine);
        out.clear();
        for (Instance* instance : ensemble.instances)
            instance->render(nullptr, 0, out.table, kChannels, kFrames, {}, nullptr);
        benchmark::DoNotOptimize(out.data.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// ---- the player against jalv ----

using namespace benchsupport;

void playerAgainstJalv(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        testsupport::TempDirectory folder;
        ::setenv("XDG_CONFIG_DIRS", folder.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
        testsupport::JackServer server(44100, 256);
        if (!server.running()) {
            state.SkipWithError("no JACK server");
            return;
        }
        const int jackd = jackdPid(server.name());
        testsupport::runCommand({programPath(), "--add-instrument", "Nekobi-vst", kVstDir});
        // A bar of eighth notes at 120 bpm, looping.
        testsupport::ChildProcess sequencer({"jack_midiseq", "keys",  "88200", "0",     "45",    "10000", "11025",
                                             "48",           "10000", "22050", "52",    "10000", "33075", "57",
                                             "10000",        "44100", "45",    "10000", "55125", "60",    "10000",
                                             "66150",        "57",    "10000", "77175", "52",    "10000"});
        if (jackd < 0 || !waitForPort("keys:out", std::chrono::seconds(5))) {
            state.SkipWithError("jackd or jack_midiseq not found");
            return;
        }
        // jalv leaves at the end of its standard input: it reads a pipe that stays open.
        const std::string fifo = folder.file("jalv-input");
        ::mkfifo(fifo.c_str(), 0600);
        const int keepOpen = ::open(fifo.c_str(), O_RDWR);
        const std::vector<std::string> player{programPath(), "--headless", "--protocol",   "Asio",
                                              "--driver",    "Asio JACK",  "--instrument", "Nekobi-vst"};
        const std::vector<std::string> jalv{"sh", "-c",
                                            "exec jalv -x -n jalvnekobi '" + nekobiLv2Uri() + "' < " + fifo};
        HostRun ours;
        HostRun peer;
        bool measured = true;
        for (int round = 0; round < 2 && measured; ++round) {
            measured = measureHost(player, "Tarvessa:out_1", "", jackd, std::chrono::seconds(seconds), ours) &&
                       measureHost(jalv, "jalvnekobi:lv2_events_in", "jalvnekobi:lv2_events_in", jackd,
                                   std::chrono::seconds(seconds), peer);
        }
        ::close(keepOpen);
        if (!measured) {
            state.SkipWithError("the player or jalv did not come up");
            return;
        }
        const double ratio = peer.milliseconds > 0.0 ? ours.milliseconds / peer.milliseconds : 0.0;
        const double jackdRatio = peer.jackdMilliseconds > 0.0 ? ours.jackdMilliseconds / peer.jackdMilliseconds : 0.0;
        state.counters["tarvessa_over_jalv"] = ratio;
        state.counters["jackd_with_tarvessa_over_with_jalv"] = jackdRatio;
        const double total = 2.0 * seconds;
        std::cout << "Nekobi at 256 frames, " << total << " s each, alternating:\n"
                  << "  tarvessa --headless CPU / jalv CPU = " << ratio << " (" << ours.milliseconds << " ms / "
                  << peer.milliseconds << " ms; target at most 1.0)\n"
                  << "  jackd CPU with tarvessa / with jalv = " << jackdRatio << " (" << ours.jackdMilliseconds
                  << " ms / " << peer.jackdMilliseconds << " ms)\n"
                  << "  wake-ups, tarvessa / jalv = "
                  << (peer.wakeups > 0 ? static_cast<double>(ours.wakeups) / static_cast<double>(peer.wakeups) : 0.0)
                  << " (" << ours.wakeups << " / " << peer.wakeups << "); jackd's with each: " << ours.jackdWakeups
                  << " / " << peer.jackdWakeups << "\n";
        printThreads("tarvessa", ours, std::chrono::seconds(seconds));
        printThreads("jalv", peer, std::chrono::seconds(seconds));
    }
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::TempDirectory config;
    ::setenv("XDG_CONFIG_DIRS", config.path().c_str(), 1);
    platform::openInstrumentCatalogueStore()->writeText("Kars-vst", InstrumentCatalogue::kInstallDirValue, kVstDir);
    InstrumentCatalogue::build();

    const std::vector<int> counts{1, 8, 64};
    if (std::filesystem::exists(kVstDir + "/Kars-vst.so")) {
        for (int count : counts) {
            Ensemble& ensemble = ensembles()[count];
            ensemble.engine = std::make_unique<Application>(
                [] { return std::make_unique<Audio>(); },
                [] { return std::make_unique<MidiDirectX>(std::make_unique<NoMidiInDevices>()); });
            ensemble.engine->start(nullptr);  // "Direct X" at 44100 Hz, no driver: the benchmark is the driver
            for (int i = 0; i < count; ++i) {
                const int slot = ensemble.engine->openInstrument("Kars-vst");
                if (slot >= 0) ensemble.instances.push_back(ensemble.engine->getInstance(slot));
            }
            const std::string suffix = std::to_string(count);
            benchmark::RegisterBenchmark(("engine_render/" + suffix).c_str(), engineRender, count)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
            benchmark::RegisterBenchmark(("instances_alone/" + suffix).c_str(), instancesAlone, count)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        }
    } else {
        std::cerr << "Kars-vst is not installed; the render benchmarks are skipped\n";
    }
    benchmark::RegisterBenchmark("player_cpu_vs_jalv", playerAgainstJalv)
        ->Arg(8)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    benchmark::Initialize(&argc, argv);
    benchsupport::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int count : counts) {
        const std::string suffix = std::to_string(count);
        const double engine = reporter.medians["engine_render/" + suffix];
        const double alone = reporter.medians["instances_alone/" + suffix];
        if (alone > 0.0) {
            std::cout << count << " Kars: Application::render / instances alone = " << engine / alone << '\n';
        }
    }
    for (auto& [count, ensemble] : ensembles()) ensemble.engine->shutdown();
    benchmark::Shutdown();
    return 0;
}
