#include "tests/support/jack/JackServer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <thread>
#include <utility>

namespace testsupport {
namespace {

// jackd keeps a machine-wide table of at most eight server names, and a server that does not end
// cleanly leaves its entry behind until a server of the same name starts again. Taking names
// from a small pool, each claimed with a lock file for as long as its server lives, lets a new
// server reuse a stale entry instead of filling the table for good.
constexpr int kNamePoolSize = 6;

int claimPoolName(std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (true) {
        for (int i = 0; i < kNamePoolSize; ++i) {
            const std::string lockPath = "/tmp/tvtest-jack-" + std::to_string(i) + ".lock";
            const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0) continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                name = "tvtest-" + std::to_string(i);
                return fd;
            }
            ::close(fd);
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// Holding a name's lock means no living test owns a server of that name, so one that answers
// under it was left behind by a test that was killed; it must go, or our clients would talk to it.
void stopOrphanedServer(const std::string& name) {
    const std::string pattern = "^jackd --no-realtime -n " + name + " ";
    if (runCommand({"pkill", "-TERM", "-f", pattern}) != 0) return;  // none found
    for (int i = 0; i < 200 && runCommand({"pgrep", "-f", pattern}) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    runCommand({"pkill", "-KILL", "-f", pattern});
}

// The last lines jackd wrote: where it says why it could not start.
std::string lastLines(const std::string& path, std::size_t count) {
    std::ifstream in(path);
    std::deque<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        lines.push_back(line);
        if (lines.size() > count) lines.pop_front();
    }
    std::string text;
    for (const std::string& line : lines) text += "\n  " + line;
    return text.empty() ? " (it wrote nothing)" : text;
}

}  // namespace

JackServer::JackServer(int sampleRate, int period) : sampleRate_(sampleRate), period_(period) {
    lockFd_ = claimPoolName(name_);
    if (lockFd_ < 0) {
        fail("no JACK server name of the test pool came free within 120 s (/tmp/tvtest-jack-*.lock)");
        return;
    }
    stopOrphanedServer(name_);
    for (const auto& [variable, value] : {std::pair<const char*, std::string>{"JACK_DEFAULT_SERVER", name_},
                                          {"JACK_NO_AUDIO_RESERVATION", "1"},
                                          {"JACK_NO_START_SERVER", "1"}}) {
        environment_.push_back(std::make_unique<ScopedEnvironment>(variable, value));
    }
    launch();
}

void JackServer::launch() {
    const std::string log = "/tmp/" + name_ + ".log";
    // A long client timeout: a busy machine may take seconds over a graph change, and a client's
    // activation fails once the server has waited ten of these timeouts for it.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"jackd", "--no-realtime", "-n", name_, "--timeout", "10000", "-d", "dummy", "-r",
                                 std::to_string(sampleRate_), "-p", std::to_string(period_)},
        log);
    if (!process_->started()) {
        fail("jackd could not be started (is jackd2 installed?)");
        return;
    }
    failure_.clear();
    // jack_wait -w returns once the server answers. A busy machine may take long to start
    // jackd, while one that gives up ends at once: wait in short steps while it lives.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready_ && process_->running() && std::chrono::steady_clock::now() < deadline) {
        ready_ = runCommand({"jack_wait", "-w", "-t", "1"}, nullptr, std::chrono::milliseconds(5000)) == 0 &&
                 process_->running();
    }
    if (!ready_) {
        fail(std::string(process_->running() ? "jackd did not answer within 30 s" : "jackd ended") + "; its log " +
             log + ":" + lastLines(log, 12));
    }
}

JackServer::~JackServer() {
    stop();
    environment_.clear();
    if (lockFd_ >= 0) ::close(lockFd_);  // releases the name for the next server
}

bool JackServer::restart(int sampleRate) {
    stop();
    if (sampleRate > 0) sampleRate_ = sampleRate;
    if (lockFd_ < 0) return false;
    launch();
    return ready_;
}

void JackServer::fail(const std::string& why) {
    failure_ = "JACK test server " + (name_.empty() ? std::string("(no name)") : name_) + " is not running: " + why;
    std::fprintf(stderr, "%s\n", failure_.c_str());
}

void JackServer::stop() {
    // A clean exit frees the server's entry in jackd's table; give it time before forcing it.
    if (process_) process_->stop(15, std::chrono::milliseconds(20000));
    process_.reset();
    if (ready_) failure_ = "JACK test server " + name_ + " was stopped";
    ready_ = false;
}

bool jackPortExists(const std::string& fullName) {
    std::string listing;
    if (runCommand({"jack_lsp", fullName}, &listing) != 0) return false;
    return ("\n" + listing).find("\n" + fullName + "\n") != std::string::npos;
}

JackServer& sharedJackServer() {
    static JackServer server{44100, 256};
    return server;
}

}  // namespace testsupport
