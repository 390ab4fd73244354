#pragma once
// A private X server (Xvfb) for tests of real windows and plug-in editors. DISPLAY is set for
// this process and the programs it starts while the server runs.

#include "ChildProcess.h"

#include <memory>
#include <string>

namespace testsupport {

class XvfbServer {
public:
    XvfbServer(int width = 1280, int height = 1024);
    ~XvfbServer();

    bool running() const { return !display_.empty(); }
    const std::string& display() const { return display_; }
    // Saves the whole screen as a PNG; true on success.
    bool screenshot(const std::string& pngPath) const;

private:
    std::string display_;
    std::string previousDisplay_;
    std::unique_ptr<ChildProcess> process_;
};

// A PNG is "blank" when every pixel has the same colour.
bool imageIsBlank(const std::string& pngPath);

}  // namespace testsupport
