/*
 * Measures a program by taking two readings of per-thread scheduler counters from /proc and
 * subtracting the first from the second. measureHost drives it: it starts the command, waits for
 * its port, reads the host's process tree and jackd, lets the playing run, reads both again and
 * adds the differences into the caller's HostRun. That record accumulates over repeated calls, and
 * printThreads divides its sums by the number of runs. No state is kept here between calls.
 */
#include "bench/support/HostCpu.h"

#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

namespace benchsupport {

namespace {

// /proc also lists entries that are not processes, such as "self" and "meminfo"; digits alone mark
// a pid that std::stoi can convert.
bool isNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Every process's parent, read once: a tree is walked from one reading, not from a moving one.
std::map<int, int> parents() {
    std::map<int, int> parentOf;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (!isNumber(name)) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so from its last ')'.
        const auto close = text.rfind(')');
        // A process that ends between the listing and this read leaves the text empty, so it is
        // passed over.
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        int parent = 0;
        if (rest >> state >> parent) parentOf[std::stoi(name)] = parent;
    }
    return parentOf;
}

// Breadth first, with `pid` itself at the front. The vector grows while it is walked, hence the
// index: push_back may invalidate iterators. With parents {20: 10, 30: 20}, treeOf(10) goes from
// {10} to {10, 20} to {10, 20, 30}.
std::vector<int> treeOf(int pid) {
    const auto parentOf = parents();
    std::vector<int> tree{pid};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [child, parent] : parentOf)
            if (parent == tree[i]) tree.push_back(child);
    }
    return tree;
}

}  // namespace

// The counters are totals since each thread began, so one reading means little until usedBetween
// subtracts an earlier one. If the process has gone, the directory cannot be opened and the result
// is empty.
Threads threadsOf(int pid) {
    Threads threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::ifstream schedstat(task.path() / "schedstat");
        ThreadUse use;
        unsigned long long run = 0;
        // Time spent waiting for a core; parsed to reach the third field and then dropped.
        unsigned long long wait = 0;
        std::getline(comm, use.name);
        // A thread may end after being listed; its counters then cannot be read and it is left
        // out.
        if (!(schedstat >> run >> wait >> use.wakeups)) continue;
        use.milliseconds = static_cast<double>(run) / 1e6;
        threads[task.path().filename().string()] = use;
    }
    return threads;
}

Threads threadsOfTree(int pid) {
    Threads threads;
    for (int process : treeOf(pid)) threads.merge(threadsOf(process));
    return threads;
}

int descendantsOf(int pid) { return static_cast<int>(treeOf(pid).size()) - 1; }

// Walks the later reading, so a thread that ended in between does not appear. One at 12.0 ms
// before and 15.5 ms after is given 3.5 ms.
Threads usedBetween(const Threads& before, const Threads& after) {
    Threads used;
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

double totalMilliseconds(const Threads& threads) {
    double total = 0.0;
    for (const auto& [tid, use] : threads) total += use.milliseconds;
    return total;
}

unsigned long long totalWakeups(const Threads& threads) {
    unsigned long long total = 0;
    for (const auto& [tid, use] : threads) total += use.wakeups;
    return total;
}

int jackdPid(const std::string& serverName) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (!isNumber(name)) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        // Arguments in cmdline each end in a NUL. As spaces, these let the server name match as a
        // whole word, even as the last argument: "bench" does not match "bench2".
        std::replace(text.begin(), text.end(), '\0', ' ');
        const bool ours = text.rfind("jackd ", 0) == 0 && text.find(" " + serverName + " ") != std::string::npos;
        if (ours) return std::stoi(name);
    }
    return -1;
}

// The limit is checked before each try, so a slow last command can run past it, and a limit of
// zero returns false without trying.
bool waitForPort(const std::string& port, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (testsupport::runCommand({"jack_lsp", port}) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string programPath() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    // The first parent_path drops the program's name, the next two drop AREA and bench, which
    // leaves build.
    return (self.parent_path().parent_path().parent_path() / "app" / "tarvessa").string();
}

std::string nekobiLv2Uri() {
    std::ifstream manifest("/usr/lib/lv2/Nekobi.lv2/manifest.ttl");
    std::string line;
    while (std::getline(manifest, line)) {
        const auto open = line.find("<http");
        // URIs with a '#' after their start, as namespace prefixes often have, are passed over;
        // the first one without is taken. An absent manifest falls through to the fixed URI.
        if (open != std::string::npos && line.find("#", open) == std::string::npos) {
            return line.substr(open + 1, line.find('>', open) - open - 1);
        }
    }
    return "http://distrho.sf.net/plugins/Nekobi";
}

std::string loadAverages() {
    std::ifstream loadavg("/proc/loadavg");
    std::string one;
    std::string five;
    std::string fifteen;
    loadavg >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// `run` is added to, not reset, so one HostRun can gather several calls; both failure returns come
// before it is touched.
bool measureHost(const std::vector<std::string>& command, const std::string& readyPort, const std::string& connectTo,
                 int jackd, std::chrono::seconds seconds, HostRun& run, const Playing& playing) {
    testsupport::ChildProcess host(command);
    std::string shown;
    for (const std::string& word : command) shown += (shown.empty() ? "" : " ") + word;
    if (!waitForPort(readyPort, std::chrono::seconds(20))) {
        std::cerr << "no port " << readyPort << " within 20 s from: " << shown << '\n';
        return false;
    }
    if (!connectTo.empty() && testsupport::runCommand({"jack_connect", "keys:out", connectTo}) != 0) {
        std::cerr << "keys:out could not be connected to " << connectTo << '\n';
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));  // past its start-up, children's included
    const auto hostBefore = threadsOfTree(host.pid());
    const auto jackdBefore = threadsOf(jackd);
    if (playing) {
        playing(seconds);
    } else {
        std::this_thread::sleep_for(seconds);
    }
    const auto used = usedBetween(hostBefore, threadsOfTree(host.pid()));
    const auto jackdUsed = usedBetween(jackdBefore, threadsOf(jackd));
    // Counted before stop(), while the host's children can still be found in /proc.
    run.children = descendantsOf(host.pid());
    host.stop();
    run.milliseconds += totalMilliseconds(used);
    run.wakeups += totalWakeups(used);
    run.jackdMilliseconds += totalMilliseconds(jackdUsed);
    run.jackdWakeups += totalWakeups(jackdUsed);
    ++run.runs;
    // Threads by what they do: the busiest is the process thread; the others by name and rank.
    std::vector<ThreadUse> ranked;
    for (const auto& [tid, use] : used) ranked.push_back(use);
    std::sort(ranked.begin(), ranked.end(),
              [](const ThreadUse& a, const ThreadUse& b) { return a.milliseconds > b.milliseconds; });
    for (std::size_t i = 0; i < ranked.size(); ++i) {
        std::ostringstream key;  // ranks to 99 sort as numbers
        key << std::setw(2) << std::setfill('0') << i << " " << ranked[i].name;
        // The same name at the same rank sums across runs: "00 a" at 40 ms and then 44 ms holds 84
        // ms. A thread that changes rank between runs gets a second entry.
        ThreadUse& total = run.threads[key.str()];
        total.name = ranked[i].name;
        total.milliseconds += ranked[i].milliseconds;
        total.wakeups += ranked[i].wakeups;
    }
    return true;
}

void printThreads(const char* host, const HostRun& run, std::chrono::seconds seconds) {
    // Avoids dividing by zero when nothing was measured.
    const double runs = run.runs > 0 ? run.runs : 1;
    std::cout << "  " << host << " by thread (busiest first), per " << seconds.count() << " s:\n";
    for (const auto& [key, use] : run.threads) {
        // Both averages must be low to skip a thread: 0.04 ms with 1 wake-up is hidden, 0.04 ms
        // with 5 is printed.
        if (use.milliseconds / runs < 0.05 && static_cast<double>(use.wakeups) / runs < 2.0) continue;  // asleep
        std::cout << "    #" << key << ": " << use.milliseconds / runs << " ms CPU, "
                  << static_cast<double>(use.wakeups) / runs << " wake-ups\n";
    }
}

}  // namespace benchsupport
