#pragma once
// Asks a library file what kind of VST 2 plug-in it is, in a child process of its own: a library
// may crash, hang or print while it loads, and none of that reaches the program that asks.
//   tarvessa --probe FILE   (the child) loads FILE, calls its entry point and answers on stdout.

#include <chrono>
#include <string>

struct ProbeResult {
    enum class Kind { Instrument, Effect, Refused };
    Kind kind = Kind::Refused;
    std::string vendor;  // the plug-in's own strings, where it gives them
    std::string product;
    std::string reason;  // Refused: why, in a few words
};

// Probes `file` with the program `self` (this program's own file), giving it `limit` to answer.
ProbeResult probePlugin(const std::string& self, const std::string& file, std::chrono::milliseconds limit);

// Ends the probe that runs now, with everything it started (its process group). For a scan that
// is stopped; async-signal-safe.
void endRunningProbe();

// The child's side; returns the exit status. Whatever the library prints goes nowhere.
int runPluginProbe(const std::string& file);
