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

// One thread's scheduler statistics: CPU time and how many times it was put on a CPU.
struct ThreadUse {
    std::string name;
    double milliseconds = 0.0;
    unsigned long long wakeups = 0;
};

std::map<std::string, ThreadUse> threadsOf(int pid) {
    std::map<std::string, ThreadUse> threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::ifstream schedstat(task.path() / "schedstat");
        ThreadUse use;
        unsigned long long run = 0;
        unsigned long long wait = 0;
        std::getline(comm, use.name);
        if (!(schedstat >> run >> wait >> use.wakeups)) continue;
        use.milliseconds = static_cast<double>(run) / 1e6;
        threads[task.path().filename().string()] = use;
    }
    return threads;
}

// What each thread did between two readings.
std::map<std::string, ThreadUse> usedBetween(const std::map<std::string, ThreadUse>& before,
                                             const std::map<std::string, ThreadUse>& after) {
    std::map<std::string, ThreadUse> used;
    for (const auto& [tid, end] : after) {
        ThreadUse use = end;
        if (const auto start = before.find(tid); start != before.end()) {
            use.milliseconds -= start->second.milliseconds;
            use.wakeups -= start->second.wakeups;
        }
        used[tid] = use;
    }
    return used;
}

double totalMilliseconds(const std::map<std::string, ThreadUse>& threads) {
    double total = 0.0;
    for (const auto& [tid, use] : threads) total += use.milliseconds;
    return total;
}

unsigned long long totalWakeups(const std::map<std::string, ThreadUse>& threads) {
    unsigned long long total = 0;
    for (const auto& [tid, use] : threads) total += use.wakeups;
    return total;
}

int jackdPid(const std::string& serverName) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        std::replace(text.begin(), text.end(), '\0', ' ');
        const bool ours = text.rfind("jackd ", 0) == 0 && text.find(" " + serverName + " ") != std::string::npos;
        if (ours) return std::stoi(name);
    }
    return -1;
}

struct HostRun {
    std::map<std::string, ThreadUse> threads;  // by thread id; summed over the runs by name below
    double milliseconds = 0.0;
    double jackdMilliseconds = 0.0;
    unsigned long long wakeups = 0;
    unsigned long long jackdWakeups = 0;
};

// Starts a host, waits for its port, lets it settle, then measures it and jackd for `seconds`.
bool measureHost(const std::vector<std::string>& command, const std::string& readyPort, const std::string& connectTo,
                 int jackd, int seconds, HostRun& run) {
    testsupport::ChildProcess host(command);
    if (!waitForPort(readyPort, std::chrono::seconds(10))) return false;
    if (!connectTo.empty() && testsupport::runCommand({"jack_connect", "keys:out", connectTo}) != 0) return false;
    std::this_thread::sleep_for(std::chrono::seconds(1));  // past its start-up
    const auto hostBefore = threadsOf(host.pid());
    const auto jackdBefore = threadsOf(jackd);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto used = usedBetween(hostBefore, threadsOf(host.pid()));
    const auto jackdUsed = usedBetween(jackdBefore, threadsOf(jackd));
    host.stop();
    run.milliseconds += totalMilliseconds(used);
    run.wakeups += totalWakeups(used);
    run.jackdMilliseconds += totalMilliseconds(jackdUsed);
    run.jackdWakeups += totalWakeups(jackdUsed);
    // Threads by what they do: the busiest is the process thread; the others by name and rank.
    std::vector<ThreadUse> ranked;
    for (const auto& [tid, use] : used) ranked.push_back(use);
    std::sort(ranked.begin(), ranked.end(),
              [](const ThreadUse& a, const ThreadUse& b) { return a.milliseconds > b.milliseconds; });
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        ThreadUse& total = run.threads[std::to_string(i) + " " + ranked[i].name];
        total.name = ranked[i].name;
        total.milliseconds += ranked[i].milliseconds;
        total.wakeups += ranked[i].wakeups;
    }
    return true;
}

void printThreads(const char* host, const HostRun& run, double seconds) {
    std::cout << "  " << host << " by thread (busiest first), per " << seconds << " s:\n";
    for (const auto& [key, use] : run.threads) {
        std::cout << "    #" << key << ": " << use.milliseconds / 2.0 << " ms CPU, " << use.wakeups / 2
                  << " wake-ups\n";
    }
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
            measured = measureHost(player, "Tarvessa:out_1", "", jackd, seconds, ours) &&
                       measureHost(jalv, "jalvnekobi:lv2_events_in", "jalvnekobi:lv2_events_in", jackd, seconds, peer);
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
        printThreads("tarvessa", ours, seconds);
        printThreads("jalv", peer, seconds);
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
