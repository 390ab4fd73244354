#pragma once
// The options of `tarvessa --render`, read from the command line (CommandLine.h).

#include "app/IsolationChoice.h"
#include "app/render/SongLength.h"

#include <optional>
#include <string>

struct RenderOptions {
    std::string midiFile;
    std::optional<std::string> instrument;
    std::optional<std::string> document;
    std::string out;
    // --force: an existing regular file under `out` is replaced (otherwise it is refused).
    bool force = false;
    double rate = 44100.0;
    int blockFrames = 512;
    double tailSeconds = 2.0;
    // A longer song (its tail included) is refused before anything is rendered.
    double maxLengthSeconds = kDefaultMaxLengthSeconds;
    // A progress bar on the error stream (the program asks for one when that is a terminal).
    bool progress = false;
    // --isolated, --in-process (else the profile's "isolation").
    IsolationChoice isolation = IsolationChoice::Unasked;
};
