// What isolation costs the whole program, side by side in one run, on one private JACK server
// (dummy back end) at 48 kHz and 256 frames, with notes from jack_midiseq looping:
//
// 1. Eight instances (four Nekobi-vst, four of the bundled instrument) played by
//    `tarvessa --headless`, in process and then isolated, for the same seconds each (60 by
//    default): the server's late cycles (xruns) in each, the CPU of the program's process tree,
//    and that the last second sounded (a silent run would prove nothing).
// 2. One Nekobi-vst: the CPU of the whole program (the player and its children) isolated and in
//    process, and of jalv playing the LV2 Nekobi, in turn over rounds (10 s each by default):
//    isolated / in process (target at most 1.25) and in process / jalv (target at most 1.0),
//    with jackd's beside them and the split by thread.
// 3. The least a hand-over costs this machine (bench/support/HandOverFloor.h) beside what the
//    1.25 target leaves for it per period: a floor above that budget means no isolated build can
//    meet the target here.
//
// The machine's load averages are printed with every figure: taken on a busy machine, the
// ratios of runs side by side mean more than any one total.
//
//   isolation_figures_bench [EIGHT_SECONDS [CPU_SECONDS [ROUNDS]]]
#include "bench/support/HandOverFloor.h"
#include "bench/support/HostCpu.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/jack/JackRecorder.h"
#include "tests/support/jack/JackServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace benchsupport;
using std::chrono::seconds;

constexpr int kRate = 48000;
constexpr int kPeriod = 256;
const std::string kVstDir = "/usr/lib/vst";
const std::string kOut = "Tarvessa:out_1";

int argument(int argc, char** argv, int index, int fallback) {
    if (argc <= index) return fallback;
    const int value = std::atoi(argv[index]);
    return value > 0 ? value : fallback;
}

std::vector<std::string> player(const char* isolation, const std::vector<std::string>& instruments) {
    std::vector<std::string> command{programPath(), "--headless", "--protocol", "Asio",
                                     "--driver",    "Asio JACK",  isolation};
    for (const std::string& name : instruments) {
        command.push_back("--instrument");
        command.push_back(name);
    }
    return command;
}

// The eight, in one mode: late cycles over the measured seconds, and the peak of its last second.
struct EightRun {
    HostRun cpu;
    int xruns = 0;
    float peak = 0.0f;
    std::string load;
};

bool playEight(const char* isolation, int jackd, seconds length, EightRun& run) {
    JackRecorder listener("listener", 1, 2.0);
    if (!listener.ok()) return false;
    std::vector<std::string> instruments;
    for (int i = 0; i < 4; ++i) {
        instruments.push_back("Nekobi-vst");
        instruments.push_back("Tarvessa");
    }
    const bool measured =
        measureHost(player(isolation, instruments), kOut, "", jackd, length, run.cpu, [&](seconds playing) {
            if (!listener.connectFrom(kOut, 0)) return;
            const int before = listener.xruns();
            std::this_thread::sleep_for(playing - seconds(1));
            listener.start();
            std::this_thread::sleep_for(seconds(1));
            listener.stop();
            // A late cycle is reported a little after it ran.
            listener.waitForCycles(4);
            run.xruns = listener.xruns() - before;
            for (float sample : listener.channel(0)) run.peak = std::max(run.peak, std::fabs(sample));
        });
    run.load = loadAverages();
    return measured;
}

void printEight(const char* mode, const EightRun& run, seconds length) {
    std::cout << "  " << mode << ": " << run.xruns << " xruns in " << length.count() << " s; CPU "
              << run.cpu.milliseconds << " ms (jackd " << run.cpu.jackdMilliseconds << " ms); " << run.cpu.children
              << " child processes; peak of the last second " << run.peak
              << (run.peak > 1e-3f ? "" : " (SILENT: the run proves nothing)") << "; load " << run.load << '\n';
}

double ratio(double over, double under) { return under > 0.0 ? over / under : 0.0; }

void printFloor(const std::optional<benchsupport::HandOverFloor>& floor, double inProcessMillisPerPeriod) {
    if (!floor) {
        std::cout << "The least a hand-over costs here: not measured (no child, or no scheduler statistics)\n";
        return;
    }
    // Isolated may cost a quarter more than in process: that quarter is all a period's hand-over
    // (at least one round trip) may take.
    const double budget = 0.25 * inProcessMillisPerPeriod * 1000.0;
    std::cout << "The least a hand-over costs here (a bare futex round trip between two processes, CPU of both):\n"
              << "  one core, back to back " << floor->backToBackMicros << " us; one core, once a period "
              << floor->oncePerPeriodMicros << " us";
    if (floor->acrossCoresMicros) std::cout << "; two cores, back to back " << *floor->acrossCoresMicros << " us";
    std::cout << "\n  the 1.25 target leaves " << budget << " us a period (a quarter of the in-process "
              << inProcessMillisPerPeriod * 1000.0 << " us)"
              << (floor->oncePerPeriodMicros > budget ? ": the bare round trip alone is over it" : "") << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    const seconds eightLength(argument(argc, argv, 1, 60));
    const seconds cpuLength(argument(argc, argv, 2, 10));
    const int rounds = argument(argc, argv, 3, 2);
    // First, before this process starts a server, a sequencer or a thread of its own.
    const auto floor =
        benchsupport::measureHandOverFloor(std::chrono::microseconds(static_cast<long>(1e6 * kPeriod / kRate)));

    // A profile and a catalogue of our own, which every player started here reads.
    testsupport::TempDirectory folder;
    ::setenv("XDG_CONFIG_DIRS", folder.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
    testsupport::JackServer server(kRate, kPeriod);
    if (!server.running()) {
        std::cerr << "no JACK server: " << server.failure() << '\n';
        return 0;
    }
    const int jackd = jackdPid(server.name());
    testsupport::runCommand({programPath(), "--add-instrument", "Nekobi-vst", kVstDir});
    testsupport::runCommand({programPath(), "--add-instrument", "Tarvessa", TARVESSA_PLUGIN_OUTPUT_DIR});
    // A bar of eighth notes at 120 bpm, looping; every instance hears every note.
    testsupport::ChildProcess sequencer({"jack_midiseq", "keys",  "96000", "0",     "45",    "10000", "12000",
                                         "48",           "10000", "24000", "52",    "10000", "36000", "57",
                                         "10000",        "48000", "45",    "10000", "60000", "60",    "10000",
                                         "72000",        "57",    "10000", "84000", "52",    "10000"});
    if (jackd < 0 || !waitForPort("keys:out", seconds(5))) {
        std::cerr << "jackd or jack_midiseq not found\n";
        return 0;
    }
    std::cout << "private JACK server, dummy back end, " << kRate << " Hz, " << kPeriod << " frames; load at start "
              << loadAverages() << '\n';

    EightRun inProcess;
    EightRun isolated;
    if (!playEight("--in-process", jackd, eightLength, inProcess) ||
        !playEight("--isolated", jackd, eightLength, isolated)) {
        std::cerr << "the player did not come up with eight instances\n";
    } else {
        std::cout << "Eight instances (4 Nekobi-vst, 4 Tarvessa), notes flowing:\n";
        printEight("in process", inProcess, eightLength);
        printEight("isolated  ", isolated, eightLength);
        std::cout << "  isolated xruns - in-process xruns = " << isolated.xruns - inProcess.xruns
                  << " (target at most 0); CPU isolated / in process = "
                  << ratio(isolated.cpu.milliseconds, inProcess.cpu.milliseconds) << '\n';
        printThreads("eight in process", inProcess.cpu, eightLength);
        printThreads("eight isolated", isolated.cpu, eightLength);
    }

    // jalv leaves at the end of its standard input: it reads a pipe that stays open.
    const std::string fifo = folder.file("jalv-input");
    ::mkfifo(fifo.c_str(), 0600);
    const int keepOpen = ::open(fifo.c_str(), O_RDWR);
    const std::vector<std::string> jalv{"sh", "-c", "exec jalv -x -n jalvnekobi '" + nekobiLv2Uri() + "' < " + fifo};
    HostRun here;
    HostRun there;
    HostRun peer;
    bool measured = true;
    for (int round = 0; round < rounds && measured; ++round) {
        measured = measureHost(player("--in-process", {"Nekobi-vst"}), kOut, "", jackd, cpuLength, here) &&
                   measureHost(player("--isolated", {"Nekobi-vst"}), kOut, "", jackd, cpuLength, there) &&
                   measureHost(jalv, "jalvnekobi:lv2_events_in", "jalvnekobi:lv2_events_in", jackd, cpuLength, peer);
    }
    ::close(keepOpen);
    if (!measured) {
        std::cerr << "the player or jalv did not come up with one Nekobi\n";
        return 0;
    }
    std::cout << "One Nekobi, whole-program CPU (the process and its children), " << rounds << " rounds of "
              << cpuLength.count() << " s each, in turn; load now " << loadAverages() << ":\n"
              << "  in process " << here.milliseconds << " ms, isolated " << there.milliseconds << " ms ("
              << there.children << " child process), jalv " << peer.milliseconds << " ms\n"
              << "  isolated / in process = " << ratio(there.milliseconds, here.milliseconds)
              << " (target at most 1.25)\n"
              << "  in process / jalv = " << ratio(here.milliseconds, peer.milliseconds) << " (target at most 1.0)\n"
              << "  jackd with each: in process " << here.jackdMilliseconds << " ms, isolated "
              << there.jackdMilliseconds << " ms, jalv " << peer.jackdMilliseconds << " ms\n"
              << "  wake-ups: in process " << here.wakeups << ", isolated " << there.wakeups << ", jalv "
              << peer.wakeups << '\n';
    printThreads("in process", here, cpuLength);
    printThreads("isolated", there, cpuLength);
    printThreads("jalv", peer, cpuLength);
    const double periods = rounds * static_cast<double>(cpuLength.count()) * kRate / kPeriod;
    printFloor(floor, here.milliseconds / periods);
    return 0;
}
