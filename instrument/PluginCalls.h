#pragma once
// What each thread is doing inside a plug-in, for the two moments a plug-in can take the program
// down with it: a crash (the fatal-signal report names the instrument and the call it died in)
// and a call that never returns (the stop watchdog names it).
//
// Every thread that calls into a plug-in owns one record in a fixed table, claimed on its first
// call and never given back (threads that call plug-ins are few and long-lived; once the table
// is full, further threads go unrecorded). A record is a handful of atomics written only by its
// own thread, so entering and leaving a call allocates nothing, takes no lock and makes no system
// call: it is safe on the audio thread.

#include "platform/RealTime.h"

#include <cstdint>
#include <string>

namespace plugincalls {

// What kind of call a thread is in. Dispatcher calls also record their opcode.
enum class Call : std::int32_t { None, EntryPoint, Dispatcher, Process, ProcessReplacing, SetParameter, GetParameter };

// Marks the calling thread as inside `call` of the instrument named `instrument` (a string that
// outlives the call) for the scope's life. Scopes nest (a plug-in that calls the host, which
// calls the plug-in again); the outer call is restored when the inner one ends.
class Scope {
public:
    TV_REALTIME Scope(const char* instrument, Call call, std::int32_t opcode = 0);
    // Spelled noexcept: with the mark, Clang wants the declaration and the definition to agree.
    TV_REALTIME ~Scope() noexcept;
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    int record_;
    const char* previousInstrument_ = nullptr;
    std::int32_t previousCall_ = 0;
    std::int32_t previousOpcode_ = 0;
};

// The calling thread's record index, claimed now if it has none; -1 when the table is full.
TV_REALTIME int currentThreadRecord();

// Which call the thread owning `record` is in: 0 when it is in none; otherwise a number that
// changes whenever the thread enters or leaves a call, so that two equal readings some time apart
// mean one call lasted all that time. Any thread.
std::uint64_t callInProgress(int record);

// Writes "the instrument ... did not return from ..." to stderr for the call the thread owning
// `record` is in; false (and nothing written) when it is in none. Any thread.
bool reportCall(int record);

// What a thread inside a call of the instrument named by exactly this string (the pointer given
// to Scope) is doing, e.g. "processReplacing"; empty when no thread is in one. Any thread.
std::string describeCallOf(const char* instrument);

// The render call (process, processReplacing, or the events handed over before them) a thread is
// in inside the instrument named by exactly this string, numbered as callInProgress numbers calls
// (0 when no thread is in one), with its text in `what` when given. Any thread; allocates only
// for `what`.
std::uint64_t renderCallOf(const char* instrument, std::string* what = nullptr);

// Installs handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT that write one line to stderr
// naming the instrument and the call the crashing thread is in (nothing when it is in none), then
// let the signal's default action end the process. Once per process; later calls do nothing.
void installFatalSignalReport();

// The text naming a call, e.g. "effOpen" or "process"; `buffer` takes at least 48 bytes. Async-
// signal-safe.
const char* describeCall(Call call, std::int32_t opcode, char* buffer);

}  // namespace plugincalls
