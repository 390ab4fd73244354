/*
 * Launches a jackd process under a name made of the process id and a counter, points the
 * environment at that name, and reports ready only once jack_wait has exited with 0.
 */
#include "JackServer.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace testsupport {
namespace {
std::atomic<int> serverCounter{0};
}

JackServer::JackServer(int sampleRate, int period) : sampleRate_(sampleRate), period_(period) {
    // All of this precedes the launch because the children inherit the environment: jack_wait is
    // given no server name and relies on JACK_DEFAULT_SERVER.
    name_ = "tvtest-" + std::to_string(::getpid()) + "-" + std::to_string(serverCounter++);
    ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"jackd", "--no-realtime", "-n", name_, "-d", "dummy", "-r", std::to_string(sampleRate),
                                 "-p", std::to_string(period)},
        "/tmp/" + name_ + ".log");
    if (!process_->started()) return;
    // jack_wait -w returns once the server answers.
    ready_ = runCommand({"jack_wait", "-w", "-t", "10"}, nullptr, std::chrono::milliseconds(15000)) == 0;
}

JackServer::~JackServer() { stop(); }

void JackServer::stop() {
    // The reset leaves a null pointer, so the destructor's call after an explicit stop has no
    // process left to end.
    if (process_) process_->stop();
    process_.reset();
    ready_ = false;
}

}  // namespace testsupport
