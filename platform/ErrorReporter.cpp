/*
 * Keeps one process-wide pointer to the current reporter and turns each report into a line of
 * text. reportError() loads the pointer and calls through it, setErrorReporter() swaps it, and
 * describeError() words the report for LineErrorReporter. The pointer is never null, as the stderr
 * reporter takes the place of a null one.
 */
#include "platform/ErrorReporter.h"

#include <atomic>
#include <iostream>

namespace platform {
namespace {

LineErrorReporter stderrReporter(std::cerr);
// Installed on the user-interface thread; a driver's own thread may report at any time.
std::atomic<ErrorReporter*> installed{&stderrReporter};

}  // namespace

void reportError(const ErrorReport& report) { installed.load(std::memory_order_acquire)->report(report); }

ErrorReporter* setErrorReporter(ErrorReporter* reporter) {
    // One exchange both installs and returns the old pointer, so no other install can slip in
    // between. Its release half pairs with the acquire in reportError(): a thread that sees the
    // new reporter also sees it fully built.
    return installed.exchange(reporter != nullptr ? reporter : &stderrReporter, std::memory_order_acq_rel);
}

std::string describeError(const ErrorReport& report) {
    switch (report.problem) {
    case Problem::PluginLibraryNotLoaded: return "could not load the instrument's library: " + report.detail;
    case Problem::AsioSampleRateUnknown:
        return "the ASIO driver cannot tell its sample rate (error " + std::to_string(report.code) +
               "); it plays at 44100 Hz";
    case Problem::JackControlProgramMissing:
        return "no control program for the JACK server is installed (QjackCtl, package qjackctl); the period and "
               "the sample rate are the JACK server's own settings (for example jack_bufsize)";
    case Problem::InstrumentOutputNotFinite:
        return "the instrument " + report.detail +
               " rendered samples that are not numbers (NaN or infinity); they are played as silence";
    case Problem::AudioThreadStuck:
        return "the audio thread of the " + report.detail +
               " driver did not return in time; what it uses is kept until the program ends";
    }
    return "error " + std::to_string(report.code);
}

void LineErrorReporter::report(const ErrorReport& report) { out_ << "tarvessa: " << describeError(report) << '\n'; }

}  // namespace platform
