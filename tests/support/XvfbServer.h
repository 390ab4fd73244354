#pragma once
// A private X server (Xvfb) for tests of real windows and plug-in editors. DISPLAY is set for
// this process and the programs it starts while the server runs, and put back afterwards.
//
// sharedXvfbServer() is one 1280 x 1024 server for the whole test program, started by the first
// call and stopped at exit, for cases that need a display but not a fresh one (register such a
// program with ctest as one test, or each case still starts its own).

#include "tests/support/ChildProcess.h"

#include <memory>
#include <string>

namespace testsupport {

class XvfbServer {
public:
    XvfbServer(int width = 1280, int height = 1024);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return !display_.empty(); }
    const std::string& display() const { return display_; }
    // Saves the whole screen as a PNG; true on success.
    bool screenshot(const std::string& pngPath) const;

private:
    std::string display_;
    std::string previousDisplay_;
    std::unique_ptr<ChildProcess> process_;
};

XvfbServer& sharedXvfbServer();

// A PNG is "blank" when every pixel has the same colour.
bool imageIsBlank(const std::string& pngPath);

}  // namespace testsupport
