// What the engine costs on top of its instances, and what the whole player costs against a peer.
//
// 1. Application::render of 512-frame blocks with 1, 8 and 64 instances of Kars, against the
//    same instances rendering the same blocks by themselves (VstInstrument::render one after
//    another): the ratio is the engine's own share (walk, clamp, clock, load history).
// 2. In one run, the CPU time (user + system) of `tarvessa --headless` playing Nekobi-vst and of
//    `jalv` playing the LV2 Nekobi, on the same private dummy JACK server at 256 frames, with the
//    same notes from jack_midiseq, over the same seconds.
#include "Application.h"
#include "Audio.h"
#include "ChildProcess.h"
#include "InstrumentCatalogue.h"
#include "JackServer.h"
#include "MidiDirectX.h"
#include "RegistryStore.h"
#include "TempDirectory.h"
#include "VstInstrument.h"

#include "MedianReporter.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    std::vector<VstInstrument*> instances;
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
        for (VstInstrument* instance : ensemble.instances) instance->render(nullptr, 0, out.table, kChannels, kFrames);
        benchmark::DoNotOptimize(out.data.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// ---- the player against jalv ----

double cpuSecondsOf(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) user = std::stoull(field);
        if (index == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool waitForPort(const std::string& port, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (testsupport::runCommand({"jack_lsp", port}) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The LV2 Nekobi's URI, from its bundle's manifest.
std::string nekobiLv2Uri() {
    std::ifstream manifest("/usr/lib/lv2/Nekobi.lv2/manifest.ttl");
    std::string line;
    while (std::getline(manifest, line)) {
        const auto open = line.find("<http");
        if (open != std::string::npos && line.find("#", open) == std::string::npos) {
            return line.substr(open + 1, line.find('>', open) - open - 1);
        }
    }
    return "http://distrho.sf.net/plugins/Nekobi";
}

std::string programPath() {
    // The benchmark runs from build/bench/engine; the program is build/app/tarvessa.
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path().parent_path().parent_path() / "app" / "tarvessa").string();
}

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
        testsupport::runCommand({programPath(), "--add-instrument", "Nekobi-vst", kVstDir});
        // A bar of eighth notes at 120 bpm, looping.
        testsupport::ChildProcess sequencer({"jack_midiseq", "keys", "88200", "0", "45", "10000", "11025", "48", "10000",
                                             "22050", "52", "10000", "33075", "57", "10000", "44100", "45", "10000",
                                             "55125", "60", "10000", "66150", "57", "10000", "77175", "52", "10000"});
        if (!waitForPort("keys:out", std::chrono::seconds(5))) {
            state.SkipWithError("jack_midiseq did not start");
            return;
        }
        testsupport::ChildProcess player({programPath(), "--headless", "--protocol", "Asio", "--driver", "Asio JACK",
                                          "--instrument", "Nekobi-vst"});
        // jalv leaves at the end of its standard input: it reads a pipe that stays open.
        const std::string fifo = folder.file("jalv-input");
        ::mkfifo(fifo.c_str(), 0600);
        const int keepOpen = ::open(fifo.c_str(), O_RDWR);
        testsupport::ChildProcess jalv({"sh", "-c", "exec jalv -x -n jalvnekobi '" + nekobiLv2Uri() + "' < " + fifo});
        const bool ready = waitForPort("Tarvessa:out_1", std::chrono::seconds(10)) &&
                           waitForPort("jalvnekobi:lv2_events_in", std::chrono::seconds(10)) &&
                           testsupport::runCommand({"jack_connect", "keys:out", "jalvnekobi:lv2_events_in"}) == 0;
        if (!ready) {
            ::close(keepOpen);
            state.SkipWithError("the player or jalv did not come up");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));  // both past their start-up
        const double playerStart = cpuSecondsOf(player.pid());
        const double jalvStart = cpuSecondsOf(jalv.pid());
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double playerCpu = cpuSecondsOf(player.pid()) - playerStart;
        const double jalvCpu = cpuSecondsOf(jalv.pid()) - jalvStart;
        player.stop();
        jalv.stop();
        ::close(keepOpen);

        state.counters["tarvessa_cpu_ms"] = playerCpu * 1000.0;
        state.counters["jalv_cpu_ms"] = jalvCpu * 1000.0;
        state.counters["tarvessa_over_jalv"] = jalvCpu > 0.0 ? playerCpu / jalvCpu : 0.0;
        std::cout << "over " << seconds << " s of Nekobi at 256 frames: tarvessa --headless " << playerCpu * 1000.0
                  << " ms CPU, jalv " << jalvCpu * 1000.0 << " ms CPU, ratio "
                  << (jalvCpu > 0.0 ? playerCpu / jalvCpu : 0.0) << '\n';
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
                if (slot >= 0) ensemble.instances.push_back(ensemble.engine->getInstrument(slot));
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
        ->Arg(10)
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
