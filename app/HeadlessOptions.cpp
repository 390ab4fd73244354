/*
 * Checks the text of one command-line option and stores it in the matching field of
 * HeadlessOptions. Each branch parses first and assigns last, so a refused value leaves the
 * options as they were. An instrument is added to a list, while a repeat of another option
 * replaces its earlier value.
 */
#include "app/HeadlessOptions.h"

#include "app/ParseNumber.h"
#include "app/SavedSettings.h"
#include "app/render/SongLength.h"

#include <cmath>
#include <ostream>

namespace {

constexpr double kMaxSeconds = 1e9;  // some 31 years

}  // namespace

bool setHeadlessValue(HeadlessOptions& options, const std::string& name, const std::string& value, std::ostream& err) {
    // Returns false so that a branch can report and leave in one statement.
    auto refuse = [&](const char* wanted) {
        err << "tarvessa: --" << name << " takes " << wanted << ", not '" << value << "'\n";
        return false;
    };
    if (name == "protocol") {
        options.protocol = value;
    } else if (name == "driver") {
        options.driver = value;
    } else if (name == "instrument") {
        options.instruments.push_back(value);
    } else if (name == "play") {
        options.play = value;
    } else if (name == "record") {
        if (value.empty()) return refuse("a file name");
        options.record = value;
    } else if (name == "tail") {
        const auto seconds = parseNumber<double>(value);
        // parseNumber also reads "nan" and "inf". The isfinite test is needed because NaN compares
        // false with both limits and would pass as within range.
        if (!seconds || !std::isfinite(*seconds) || *seconds < 0.0 || *seconds > 3600.0) {
            return refuse("a number of seconds from 0 to 3600");
        }
        options.tailSeconds = *seconds;
    } else if (name == "max-length") {
        const auto seconds = parseMaxLength(value);
        if (!seconds) return refuse(kMaxLengthValues);
        options.maxLengthSeconds = *seconds;
    } else if (name == "latency") {
        const auto frames = parseNumber<int>(value);
        if (!frames || *frames <= 0) return refuse("a number of frames above 0");
        options.latency = *frames;
    } else if (name == "rate") {
        const auto rate = parseNumber<float>(value);
        if (!rate || !std::isfinite(*rate) || *rate <= 0.0f) return refuse("a sample rate in Hz above 0");
        options.rate = *rate;
    } else if (name == "knob-mode") {
        const auto mode = parseNumber<int>(value);
        // "3" parses as a number but is refused, because isKnobMode takes only 0 to 2.
        if (!mode || !settings::isKnobMode(*mode)) return refuse("0, 1 or 2");
        options.knobMode = *mode;
    } else if (name == "seconds") {
        const auto seconds = parseNumber<double>(value);
        // The run's end is kept in nanoseconds of a 64-bit clock: a larger value would wrap
        // round and end the run at once.
        if (!seconds || !std::isfinite(*seconds) || *seconds < 0.0 || *seconds > kMaxSeconds) {
            return refuse("a number of seconds from 0 to 1000000000");
        }
        options.seconds = *seconds;
    }
    // A name that matches no branch also ends here, with nothing stored, so the caller has to sort
    // out unknown options beforehand.
    return true;
}
