/*
 * Starts programs with posix_spawn, their output sent to a file, and collects their exit codes by
 * polling. A positive pid_ means a child not yet collected; once it is, pid_ becomes -1 and
 * status_ keeps the code, so later calls return that and do not signal a process id the system may
 * have reused. runCommand builds on this to run a program to its end and hand back its text.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

// The pointers lead into argv's strings, so argv must outlive the result unchanged.
std::vector<char*> toArgv(std::vector<std::string>& argv) {
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    return raw;
}

int spawn(std::vector<std::string> argv, const std::string& outFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = outFile.empty() ? "/dev/null" : outFile;
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Actions run in the order added: stdout is opened first, then stderr becomes a copy of it, so
    // both share one file position and neither overwrites the other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that stopping it reaches anything it starts.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Zero makes the child's own pid the group id, which is why stop can signal -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    auto raw = toArgv(argv);
    if (posix_spawnp(&pid, raw[0], &actions, &attributes, raw.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

bool waitFor(int pid, int& status, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const int r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // The shell's convention: SIGKILL, 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, std::string logFile)
    : pid_(spawn(std::move(argv), logFile)) {}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) stop();
}

bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const int r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    status_ = exitCodeOf(status);
    pid_ = -1;
    return false;
}

int ChildProcess::stop(int signal, std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return status_;
    ::kill(-pid_, signal);
    int status = 0;
    // A child that outlasts the first signal is killed with its group, and the wait after that has
    // no time limit.
    if (!waitFor(pid_, status, timeout)) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    status_ = exitCodeOf(status);
    pid_ = -1;
    return status_;
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return status_;
    int status = 0;
    // The child stays uncollected after a timeout, so the caller can wait again or stop it.
    if (!waitFor(pid_, status, timeout)) return -1;
    status_ = exitCodeOf(status);
    pid_ = -1;
    return status_;
}

int runCommand(const std::vector<std::string>& argv, std::string* output, std::chrono::milliseconds timeout) {
    // An array, since mkstemp writes the real name over the X's.
    char pattern[] = "/tmp/tv-cmd-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd >= 0) ::close(fd);
    ChildProcess child(argv, pattern);
    int status = child.wait(timeout);
    if (status == -1) status = child.stop(SIGKILL);
    if (output != nullptr) {
        std::ifstream in(pattern);
        std::stringstream text;
        text << in.rdbuf();
        *output = text.str();
    }
    ::unlink(pattern);
    return status;
}

bool programExists(const std::string& name) { return runCommand({"sh", "-c", "command -v " + name}) == 0; }

}  // namespace testsupport
