#pragma once
// A program the tests start as a real peer (a JACK server, a MIDI sender, a recorder, an X
// server). It inherits the test's environment; the destructor stops it.

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    // Starts `argv[0]` (searched in PATH). Output goes to `logFile` when given, else is discarded.
    explicit ChildProcess(std::vector<std::string> argv, std::string logFile = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }
    bool running();
    // Sends `signal` and waits up to `timeout` for the exit; kills it after that. Returns the exit status.
    int stop(int signal = 15, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Waits for the program to end by itself; returns its exit status, or -1 on time-out.
    int wait(std::chrono::milliseconds timeout);

private:
    int pid_ = -1;
    int status_ = -1;
};

// Runs a command to its end and returns its exit status; its standard output goes to `output`.
int runCommand(const std::vector<std::string>& argv, std::string* output = nullptr,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

bool programExists(const std::string& name);

}  // namespace testsupport
