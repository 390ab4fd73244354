#pragma once
// `tarvessa --headless`: the engine without windows. It applies the protocol, driver, latency,
// rate and knob mode from the command line or, where an option is absent, from the saved
// settings (read, never written); opens the instruments given, each listening to every port and
// channel; plays until --seconds have passed or SIGINT / SIGTERM arrives; then shuts the engine
// down in its own order. `--list` prints what there is to choose from instead.
//
// runHeadlessCommand is the whole command on the program's engine; HeadlessPlayer is its steps
// on any engine, which is how the tests drive it in process.

#include "app/HeadlessOptions.h"
#include "app/SavedSettings.h"

#include <chrono>
#include <iosfwd>
#include <optional>
#include <vector>

class Application;
class HeadlessLoop;
class Recording;

class HeadlessPlayer {
public:
    // The streams and the options must outlive the player; the engine must be started.
    HeadlessPlayer(Application& engine, const HeadlessOptions& options, std::ostream& out, std::ostream& err);

    // Selects the protocol and driver, then the latency, rate and knob mode: each option given, or
    // else its saved value. Says what plays on `out`; an exit status, with the reason on `err`.
    int openAudio(const settings::AudioSettings& saved);
    // Opens every instrument asked for, each on `out` with its slot; an exit status.
    int openInstruments();
    // A recording to watch while playing: each file it goes on in, when the driver's format
    // changes, is said on `out` (and a failure of its writing on `err`). It must outlive play().
    void follow(const Recording* recording);
    // Idles the editors and watches the driver and the instruments until `deadline` or a stop
    // signal. An instrument whose process died or hangs is said once on `err`; the others play on.
    void play(HeadlessLoop& loop, std::optional<std::chrono::steady_clock::time_point> deadline);
    // Whether an instrument failed while playing (the run then ends with kFailed).
    bool instrumentFailed() const { return !failedSlots_.empty(); }
    // `--list`: the protocols, each protocol's drivers, the MIDI-in ports and the instruments.
    static void list(Application& engine, std::ostream& out, std::ostream& err);

private:
    // A driver that stops (its server went away, or shut us out) is said, and so is its return.
    void watchDriver();
    void watchRecording();
    void watchInstruments();

    Application& engine_;
    const HeadlessOptions& options_;
    std::ostream& out_;
    std::ostream& err_;
    const Recording* recording_ = nullptr;
    int filesSaid_ = 0;
    bool failureSaid_ = false;
    std::vector<int> failedSlots_;  // said already
};

// The whole command on the program's engine; its exit status.
int runHeadlessCommand(const HeadlessOptions& options, std::ostream& out, std::ostream& err);
