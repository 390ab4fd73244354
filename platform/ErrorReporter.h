#pragma once
// Failures a lower layer meets and gets past, which the user must still hear of: a plug-in
// library that does not load, a driver that cannot tell its rate. The layer says what happened;
// how it is said is the front end's, which installs one reporter for the process (as an audio
// library's error callback): the windows show a message box, the player without windows prints a
// line. Until one is installed, reports are lines on stderr.

#include <iosfwd>
#include <string>

namespace platform {

enum class Problem {
    // `detail`: the loader's error text, which names the file. The instrument then fails to load.
    PluginLibraryNotLoaded,
    // `code`: the driver's error. The "Asio" back end goes on at 44100 Hz.
    AsioSampleRateUnknown,
    // `detail`: the driver ("JACK", "Direct X"). Its audio thread did not return in time (an
    // instrument that does not return, a device that holds it): what that thread may still use
    // is kept, not freed.
    AudioThreadStuck,
    // The JACK driver's control panel was asked for and no control program for the server is
    // installed: the user is told where the period and the rate are set instead.
    JackControlProgramMissing,
    // `detail`: the instrument, `code`: its slot. Its plug-in rendered NaN or infinity: those
    // blocks were played as silence, so the other instruments' sound and a recording go on.
    InstrumentOutputNotFinite,
};

struct ErrorReport {
    Problem problem = Problem::PluginLibraryNotLoaded;
    int code = 0;
    std::string detail;
};

class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    virtual void report(const ErrorReport& report) = 0;
};

// Reports through the installed reporter, from any thread: a reporter whose way of saying it
// belongs to one thread (a message box) takes the report there.
void reportError(const ErrorReport& report);

// Installs a reporter (not owned; it must outlive its use); nullptr restores the stderr one.
// Returns the reporter that was installed before.
ErrorReporter* setErrorReporter(ErrorReporter* reporter);

// Installs a reporter for its own lifetime.
class ScopedErrorReporter {
public:
    explicit ScopedErrorReporter(ErrorReporter& reporter) : previous_(setErrorReporter(&reporter)) {}
    ~ScopedErrorReporter() { setErrorReporter(previous_); }
    ScopedErrorReporter(const ScopedErrorReporter&) = delete;
    ScopedErrorReporter& operator=(const ScopedErrorReporter&) = delete;

private:
    ErrorReporter* previous_;
};

// A report said in one line, without a line end, for a program without windows.
std::string describeError(const ErrorReport& report);

// Writes each report as "tarvessa: LINE" on a stream.
class LineErrorReporter final : public ErrorReporter {
public:
    explicit LineErrorReporter(std::ostream& out) : out_(out) {}
    void report(const ErrorReport& report) override;

private:
    std::ostream& out_;
};

}  // namespace platform
