#pragma once
// A private JACK server with the dummy back end, for tests that need a real JACK peer. It runs
// under a server name of its own ("tvtest-N"), set in JACK_DEFAULT_SERVER for this process and
// for every program the test starts, so a user's own server is never touched; the variables it
// sets are put back when it is destroyed.
//
//   testsupport::JackServer server{44100, 256};
//   ASSERT_TRUE(server.running()) << server.failure();
//
// failure() says why a server is not running: jackd's own last words from its log (for example
// "Too many servers already active"), or that no name was free. A server that fails to start
// also writes that reason to standard error, which ctest shows with the failing test.
//
// sharedJackServer() is one server (44100 Hz, 256 frames) for the whole test program, started by
// the first call and stopped at exit: for cases that neither stop it nor need a rate or period
// of their own. Such a program is best registered with ctest as one test (not one per case), or
// every case still starts a server of its own.

#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class JackServer {
public:
    JackServer(int sampleRate = 44100, int period = 256);
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool running() const { return ready_; }
    // Empty while the server runs; otherwise why it did not start (or that it was stopped).
    const std::string& failure() const { return failure_; }
    const std::string& name() const { return name_; }
    int sampleRate() const { return sampleRate_; }
    int period() const { return period_; }
    // Stops the server now (to test what survives it going away).
    void stop();
    // Starts it again under the same name (a user's server that came back), at another rate
    // when one is given; true once it answers.
    bool restart(int sampleRate = 0);

private:
    void launch();
    void fail(const std::string& why);

    std::string name_;
    int sampleRate_;
    int period_;
    bool ready_ = false;
    std::string failure_;
    int lockFd_ = -1;
    std::vector<std::unique_ptr<ScopedEnvironment>> environment_;
    std::unique_ptr<ChildProcess> process_;
};

// Whether the JACK server of this process's environment has a port of exactly this full name
// (jack_lsp's exit status says only whether a server answered).
bool jackPortExists(const std::string& fullName);
JackServer& sharedJackServer();

}  // namespace testsupport
