#pragma once
// The options of the player without windows, read from the command line (CommandLine.h).

#include "app/IsolationChoice.h"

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
    // --play: a MIDI file played in real time into the instances, and the run's end after its
    // last message and the tail.
    std::optional<std::string> play;
    std::optional<double> tailSeconds;
    // --max-length: a longer song (its tail included) is refused before any device is opened.
    std::optional<double> maxLengthSeconds;
    // --record: the mix of the driver's outputs, into this WAV file; --force: an existing regular
    // file of that name is replaced (otherwise it is refused).
    std::optional<std::string> record;
    bool force = false;
    // --isolated, --in-process (else the profile's "isolation").
    IsolationChoice isolation = IsolationChoice::Unasked;
};

inline constexpr double kDefaultTailSeconds = 2.0;

// Takes the value of the option `name` (without its dashes: "latency"), which must be one of
// the player's options that take a value. False, after a message on `err` that names the option
// and what it takes, when the value is not one it takes.
bool setHeadlessValue(HeadlessOptions& options, const std::string& name, const std::string& value, std::ostream& err);
