#include "HeadlessOptions.h"

#include "ParseNumber.h"

#include <cmath>
#include <ostream>

namespace {

constexpr double kMaxSeconds = 1e9;  // some 31 years

}  // namespace

const char* headlessUsage() {
    return "  --headless [OPTIONS]         plays instruments without a window; options:\n"
           "      --list                   prints the protocols, drivers, MIDI-in ports and instruments\n"
           "      --protocol NAME          audio protocol (\"Direct X\" or \"Asio\")\n"
           "      --driver NAME            audio driver of that protocol\n"
           "      --latency FRAMES         buffer size in sample frames\n"
           "      --rate HZ                sample rate\n"
           "      --knob-mode N            editor knob mode: 0 circular, 1 circular relative, 2 linear\n"
           "      --instrument NAME        opens an instance of the instrument (repeatable)\n"
           "      --seconds N              stops after N seconds (otherwise at SIGINT or SIGTERM)\n"
           "      --verbose                prints the CPU load once a second, and libjack's own messages\n"
           "    settings not given on the command line are taken from the saved settings\n";
}

std::optional<HeadlessOptions> parseHeadlessOptions(const std::vector<std::string>& arguments, std::ostream& err) {
    HeadlessOptions options;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--list") {
            options.list = true;
            continue;
        }
        if (option == "--verbose") {
            options.verbose = true;
            continue;
        }
        const bool takesValue = option == "--protocol" || option == "--driver" || option == "--latency" ||
                                option == "--rate" || option == "--knob-mode" || option == "--instrument" ||
                                option == "--seconds";
        if (!takesValue) {
            err << "tarvessa: unknown option '" << option << "' for --headless\n";
            return std::nullopt;
        }
        if (i + 1 >= arguments.size()) {
            err << "tarvessa: " << option << " needs a value\n";
            return std::nullopt;
        }
        const std::string& value = arguments[++i];
        auto refuse = [&](const char* wanted) {
            err << "tarvessa: " << option << " takes " << wanted << ", not '" << value << "'\n";
            return std::nullopt;
        };
        if (option == "--protocol") {
            options.protocol = value;
        } else if (option == "--driver") {
            options.driver = value;
        } else if (option == "--instrument") {
            options.instruments.push_back(value);
        } else if (option == "--latency") {
            const auto frames = parseNumber<int>(value);
            if (!frames || *frames <= 0) return refuse("a number of frames above 0");
            options.latency = *frames;
        } else if (option == "--rate") {
            const auto rate = parseNumber<float>(value);
            if (!rate || !std::isfinite(*rate) || *rate <= 0.0f) return refuse("a sample rate in Hz above 0");
            options.rate = *rate;
        } else if (option == "--knob-mode") {
            const auto mode = parseNumber<int>(value);
            if (!mode || *mode < 0 || *mode > 2) return refuse("0, 1 or 2");
            options.knobMode = *mode;
        } else if (option == "--seconds") {
            const auto seconds = parseNumber<double>(value);
            // The run's end is kept in nanoseconds of a 64-bit clock: a larger value would wrap
            // round and end the run at once.
            if (!seconds || !std::isfinite(*seconds) || *seconds < 0.0 || *seconds > kMaxSeconds) {
                return refuse("a number of seconds from 0 to 1000000000");
            }
            options.seconds = *seconds;
        }
    }
    return options;
}
