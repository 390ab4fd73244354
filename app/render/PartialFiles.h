#pragma once
// The hidden file a render writes before the result takes its name: ".NAME.partial-PID" beside
// the file asked for. A render that ends in any ordinary way removes its own (WavWriter.h); one
// ended by SIGINT, SIGTERM or SIGHUP removes it in the signal's handler; one killed outright
// leaves it, and the next render into that folder removes it once its process is gone.

#include <string>

#include <sys/types.h>

std::string partialPath(const std::string& target, pid_t pid);

// Removes the partial files in `folder` that belong to this user and whose process no longer
// runs. Returns how many went.
int removeStalePartials(const std::string& folder);

// While it lives, SIGINT, SIGTERM and SIGHUP remove `path` before the signal ends the process as
// it would have (a signal the process ignores stays ignored). One at a time in a process.
class RemoveOnSignal {
public:
    explicit RemoveOnSignal(const std::string& path);
    ~RemoveOnSignal();
    RemoveOnSignal(const RemoveOnSignal&) = delete;
    RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;
};
