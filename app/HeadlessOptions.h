#pragma once
// The command line of the player without windows:
//   --headless [--list] [--protocol NAME] [--driver NAME] [--latency FRAMES] [--rate HZ]
//              [--knob-mode N] [--instrument NAME]... [--seconds N] [--verbose]

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

struct HeadlessOptions {
    bool list = false;
    std::optional<std::string> protocol;
    std::optional<std::string> driver;
    std::optional<int> latency;
    std::optional<float> rate;
    std::optional<int> knobMode;
    std::vector<std::string> instruments;
    std::optional<double> seconds;
    bool verbose = false;
};

// The options after "--headless" (which `arguments` must start with), or nothing after a message
// on `err` that names the option in fault and what it takes.
std::optional<HeadlessOptions> parseHeadlessOptions(const std::vector<std::string>& arguments, std::ostream& err);

const char* headlessUsage();
