#pragma once
// A private JACK server with the dummy back end, for tests that need a real JACK peer. It runs
// under a server name of its own ("tvtest-N"), set in JACK_DEFAULT_SERVER for this process and
// for every program the test starts, so a user's own server is never touched.

#include "ChildProcess.h"

#include <memory>
#include <string>

namespace testsupport {

class JackServer {
public:
    JackServer(int sampleRate = 44100, int period = 256);
    ~JackServer();

    bool running() const { return ready_; }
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

    std::string name_;
    int sampleRate_;
    int period_;
    bool ready_ = false;
    int lockFd_ = -1;
    std::unique_ptr<ChildProcess> process_;
};

// Whether the JACK server of this process's environment has a port of exactly this full name
// (jack_lsp's exit status says only whether a server answered).
bool jackPortExists(const std::string& fullName);

}  // namespace testsupport
