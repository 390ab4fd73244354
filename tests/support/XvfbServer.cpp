#include "tests/support/XvfbServer.h"

#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace testsupport {

XvfbServer::XvfbServer(int width, int height) {
    if (const char* old = std::getenv("DISPLAY")) previousDisplay_ = old;
    // Pick a display number from the process id so parallel test programs do not collide.
    for (int attempt = 0; attempt < 20 && display_.empty(); ++attempt) {
        const int number = 100 + (::getpid() + attempt * 7919) % 800;
        const std::string candidate = ":" + std::to_string(number);
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        if (::access(lock.c_str(), F_OK) == 0) continue;
        // -noreset: by default the server resets whenever its last client leaves and refuses
        // connections meanwhile, and cases that share it connect one after another.
        auto process = std::make_unique<ChildProcess>(
            std::vector<std::string>{"Xvfb", candidate, "-screen", "0",
                                     std::to_string(width) + "x" + std::to_string(height) + "x24", "+extension", "GLX",
                                     "-nolisten", "tcp", "-noreset"},
            "/tmp/xvfb-" + std::to_string(number) + ".log");
        // Generous: a busy machine can take seconds to bring a server up.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (runCommand({"xdpyinfo", "-display", candidate}) == 0 ||
                runCommand({"xwd", "-root", "-silent", "-display", candidate, "-out", "/dev/null"}) == 0) {
                display_ = candidate;
                process_ = std::move(process);
                break;
            }
            if (!process->running()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (!display_.empty()) ::setenv("DISPLAY", display_.c_str(), 1);
}

XvfbServer::~XvfbServer() {
    process_.reset();
    if (previousDisplay_.empty())
        ::unsetenv("DISPLAY");
    else
        ::setenv("DISPLAY", previousDisplay_.c_str(), 1);
}

bool XvfbServer::screenshot(const std::string& pngPath) const {
    if (display_.empty()) return false;
    return runCommand(
               {"sh", "-c", "xwd -root -silent -display " + display_ + " | convert xwd:- png:'" + pngPath + "'"}) == 0;
}

XvfbServer& sharedXvfbServer() {
    static XvfbServer server;
    return server;
}

bool imageIsBlank(const std::string& pngPath) {
    std::string colours;
    // ImageMagick counts the distinct colours of the picture.
    if (runCommand({"identify", "-format", "%k", pngPath}, &colours) != 0) return true;
    return std::atoi(colours.c_str()) <= 1;
}

}  // namespace testsupport
