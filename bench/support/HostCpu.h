#pragma once
// The CPU a whole program costs on a private JACK server: every thread of the process and of its
// children (an isolated instance's instrument host is one), read from /proc schedstat in
// nanoseconds, with how often each thread was put on a CPU, and jackd's beside it. Shared by the
// benchmarks that set our player against a peer or against itself.

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchsupport {

// One thread's scheduler statistics: CPU time and how many times it was put on a CPU.
struct ThreadUse {
    std::string name;
    double milliseconds = 0.0;
    unsigned long long wakeups = 0;
};

// By thread id, which is unique across processes.
using Threads = std::map<std::string, ThreadUse>;

// The threads of one process.
Threads threadsOf(int pid);
// The threads of a process and of every process descended from it.
Threads threadsOfTree(int pid);
// How many processes descend from `pid`.
int descendantsOf(int pid);
// What each thread did between two readings (a thread born in between counts from zero).
Threads usedBetween(const Threads& before, const Threads& after);
double totalMilliseconds(const Threads& threads);
unsigned long long totalWakeups(const Threads& threads);

// The jackd of that server name, or -1.
int jackdPid(const std::string& serverName);
// Waits until jack_lsp lists the port.
bool waitForPort(const std::string& port, std::chrono::seconds limit);
// build/app/tarvessa, from a benchmark in build/bench/AREA.
std::string programPath();
// The LV2 Nekobi's URI, from its bundle's manifest.
std::string nekobiLv2Uri();
// The machine's load averages, as /proc/loadavg gives them: "1.02 0.88 0.91".
std::string loadAverages();

// What a host cost over the runs measured into it: its tree's threads summed by rank and name,
// its and jackd's totals.
struct HostRun {
    Threads threads;  // "rank name": the busiest thread of each run first
    double milliseconds = 0.0;
    double jackdMilliseconds = 0.0;
    unsigned long long wakeups = 0;
    unsigned long long jackdWakeups = 0;
    int runs = 0;
    int children = 0;  // processes below the host, at the last run
};

// What goes on while a host is measured: by default, nothing for `seconds`.
using Playing = std::function<void(std::chrono::seconds seconds)>;

// Starts `command`, waits for `readyPort`, connects "keys:out" to `connectTo` when given, lets it
// settle, then measures its tree and jackd (`jackd`) while `playing` runs. False when it did not
// come up.
bool measureHost(const std::vector<std::string>& command, const std::string& readyPort, const std::string& connectTo,
                 int jackd, std::chrono::seconds seconds, HostRun& run, const Playing& playing = {});
// Per run: the host's threads, busiest first.
void printThreads(const char* host, const HostRun& run, std::chrono::seconds seconds);

}  // namespace benchsupport
