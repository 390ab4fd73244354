/*
 * Keeps one record per calling thread of the plug-in call it is in, so that another thread or a
 * signal handler can name the call that crashed or did not return. A Scope fills the thread's
 * record on entry and puts the enclosing call back on exit, which lets calls nest. The instrument
 * pointer decides whether a record counts: null means no call, and it is stored after the other
 * fields. Readers use atomics only and take no lock. What the signal handler needs works in fixed
 * buffers and ends in write, without allocating.
 */
#include "instrument/PluginCalls.h"

#include "instrument/vst/VstAbi.h"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace plugincalls {

namespace {

// A claimed record is never given back, so this limits the threads that ever make a call, not
// those running at once.
constexpr int kRecords = 64;

struct Record {
    // Only the pointer is kept, so the text must outlive the Scope that stored it.
    std::atomic<const char*> instrument{nullptr};
    std::atomic<std::int32_t> call{0};
    std::atomic<std::int32_t> opcode{0};
    // Counts every entry and exit.
    std::atomic<std::uint64_t> changes{0};
};

Record records[kRecords];
std::atomic<int> recordsClaimed{0};
// Constant-initialised, so reading it (in a signal handler too) never allocates.
thread_local int threadRecord = -1;

// ---- async-signal-safe text ----

class Line {
public:
    void add(const char* text) {
        // One byte stays free for the terminator that text() writes; longer text is cut, and a
        // null pointer adds nothing.
        for (; text != nullptr && *text != '\0' && length_ < sizeof(text_) - 1; ++text) text_[length_++] = *text;
    }
    void add(std::int64_t number) {
        char digits[24];
        std::size_t count = 0;
        const bool negative = number < 0;
        // Negating as unsigned also covers the lowest 64-bit value, whose positive counterpart
        // does not fit in the signed type. The digits then come out last first: -42 stores '2',
        // '4' and is written backwards after the sign.
        std::uint64_t magnitude =
            negative ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative) add("-");
        while (count > 0 && length_ < sizeof(text_) - 1) text_[length_++] = digits[--count];
    }
    void writeTo(int fd) const {
        std::size_t done = 0;
        while (done < length_) {
            // write may take only part of the line, so the loop goes on from what was taken and
            // gives up on an error.
            const ssize_t written = ::write(fd, text_ + done, length_ - done);
            if (written <= 0) return;
            done += static_cast<std::size_t>(written);
        }
    }
    const char* text() {
        text_[length_] = '\0';
        return text_;
    }

private:
    char text_[512] = {};
    std::size_t length_ = 0;
};

// Null for an opcode without a name here, which makes describeCall print the number instead. The
// names are literals, so a signal handler can use them.
const char* opcodeName(std::int32_t opcode) {
    switch (opcode) {
    case vst::effOpen: return "effOpen";
    case vst::effClose: return "effClose";
    case vst::effSetProgramName: return "effSetProgramName";
    case vst::effGetProgramName: return "effGetProgramName";
    case vst::effSetSampleRate: return "effSetSampleRate";
    case vst::effSetBlockSize: return "effSetBlockSize";
    case vst::effMainsChanged: return "effMainsChanged";
    case vst::effEditGetRect: return "effEditGetRect";
    case vst::effEditOpen: return "effEditOpen";
    case vst::effEditClose: return "effEditClose";
    case vst::effEditIdle: return "effEditIdle";
    case vst::effGetChunk: return "effGetChunk";
    case vst::effSetChunk: return "effSetChunk";
    case vst::effProcessEvents: return "effProcessEvents";
    case vst::effVendorSpecific: return "effVendorSpecific";
    case vst::effEditKeyDown: return "effEditKeyDown";
    case vst::effEditKeyUp: return "effEditKeyUp";
    case vst::effSetEditKnobMode: return "effSetEditKnobMode";
    default: return nullptr;
    }
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "a fatal signal";
    }
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// "tarvessa: the instrument "NAME" <what> CALL[ (SIGNAL)]" on stderr, for the call in `record`.
// Async-signal-safe.
void writeCallLine(const Record& record, const char* instrument, const char* what, const char* signal) {
    // Filled only for a dispatcher opcode without a name; otherwise describeCall returns a
    // literal.
    char callText[48];
    Line line;
    line.add("tarvessa: the instrument \"");
    line.add(instrument);
    line.add("\" ");
    line.add(what);
    line.add(" ");
    line.add(describeCall(static_cast<Call>(record.call.load(std::memory_order_relaxed)),
                          record.opcode.load(std::memory_order_relaxed), callText));
    if (signal != nullptr) {
        line.add(" (");
        line.add(signal);
        line.add(")");
    }
    line.add("\n");
    line.writeTo(STDERR_FILENO);
}

void onFatalSignal(int signal) {
    const int savedErrno = errno;
    // A fault is delivered to the thread that caused it, so this thread's own record is the one to
    // read. It is read directly because currentThreadRecord would claim a record for a thread that
    // has none.
    const int index = threadRecord;
    const char* instrument = index >= 0 ? records[index].instrument.load(std::memory_order_relaxed) : nullptr;
    if (instrument != nullptr) writeCallLine(records[index], instrument, "crashed in", signalName(signal));
    // The default action ends the process (with its core and status) as if we had not been here.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    errno = savedErrno;
    ::raise(signal);
}

}  // namespace

// The first call on a thread claims the next free record and later calls return the same one; -1
// once all are taken.
int currentThreadRecord() {
    if (threadRecord >= 0) return threadRecord;
    const int claimed = recordsClaimed.fetch_add(1, std::memory_order_relaxed);
    if (claimed >= kRecords) {
        // Threads without a record come through here at each call, so the counter is set back to
        // the limit instead of growing without end.
        recordsClaimed.store(kRecords, std::memory_order_relaxed);
        return -1;
    }
    threadRecord = claimed;
    return claimed;
}

Scope::Scope(const char* instrument, Call call, std::int32_t opcode) : record_(currentThreadRecord()) {
    // Without a record the plug-in call still goes ahead, only unrecorded.
    if (record_ < 0) return;
    Record& record = records[record_];
    // The enclosing call is kept in this object, for example a dispatcher call during which the
    // plug-in causes another one. For an outermost call the saved instrument is null.
    previousInstrument_ = record.instrument.load(std::memory_order_relaxed);
    previousCall_ = record.call.load(std::memory_order_relaxed);
    previousOpcode_ = record.opcode.load(std::memory_order_relaxed);
    // The instrument is stored last: a reader that sees it sees the call too.
    record.call.store(static_cast<std::int32_t>(call), std::memory_order_relaxed);
    record.opcode.store(opcode, std::memory_order_relaxed);
    record.changes.fetch_add(1, std::memory_order_relaxed);
    record.instrument.store(instrument, std::memory_order_release);
}

Scope::~Scope() noexcept {
    if (record_ < 0) return;
    Record& record = records[record_];
    // Cleared first, so that while the call and opcode are being put back the record shows no call
    // rather than a mixture. The enclosing instrument, or null, is stored last.
    record.instrument.store(nullptr, std::memory_order_release);
    record.call.store(previousCall_, std::memory_order_relaxed);
    record.opcode.store(previousOpcode_, std::memory_order_relaxed);
    record.changes.fetch_add(1, std::memory_order_relaxed);
    record.instrument.store(previousInstrument_, std::memory_order_release);
}

// The buffer must hold 48 bytes. The result is either a literal or that buffer, so it must not be
// used after the buffer is gone.
const char* describeCall(Call call, std::int32_t opcode, char* buffer) {
    switch (call) {
    case Call::EntryPoint: return "its entry point \"main\"";
    case Call::Process: return "process";
    case Call::ProcessReplacing: return "processReplacing";
    case Call::SetParameter: return "setParameter";
    case Call::GetParameter: return "getParameter";
    case Call::Dispatcher: {
        if (const char* name = opcodeName(opcode)) return name;
        Line line;
        line.add("its dispatcher (opcode ");
        line.add(static_cast<std::int64_t>(opcode));
        line.add(")");
        // The line's array is larger than 48 bytes and starts zeroed, so the fixed-size copy reads
        // only initialised bytes. The longest text, with opcode -2147483648, has 35 characters and
        // fits with its terminator.
        std::memcpy(buffer, line.text(), 48);
        buffer[47] = '\0';
        return buffer;
    }
    case Call::None: break;
    }
    return "an unknown call";
}

// Two equal non-zero readings mean the thread has neither entered nor left a call in between, so
// it is still in the same one. A thread's first call reads 1, a call nested in it 2, and the outer
// one again 3 after the nested one returns.
std::uint64_t callInProgress(int record) {
    if (record < 0 || record >= kRecords) return 0;
    if (records[record].instrument.load(std::memory_order_acquire) == nullptr) return 0;
    // Never 0 while in a call: the entry counted.
    return records[record].changes.load(std::memory_order_relaxed);
}

bool reportCall(int record) {
    if (record < 0 || record >= kRecords) return false;
    // Loaded once and passed on, so the line printed uses the pointer that was tested even if the
    // call returns meanwhile.
    const char* instrument = records[record].instrument.load(std::memory_order_acquire);
    if (instrument == nullptr) return false;
    writeCallLine(records[record], instrument, "did not return from", nullptr);
    return true;
}

std::string describeCallOf(const char* instrument) {
    const int claimed = std::min(recordsClaimed.load(std::memory_order_relaxed), kRecords);
    for (int i = 0; i < claimed; ++i) {
        // Compared by address, not by text: the caller must pass the very pointer given to the
        // Scope. The first matching thread is the answer.
        if (records[i].instrument.load(std::memory_order_acquire) != instrument) continue;
        char buffer[48];
        return describeCall(static_cast<Call>(records[i].call.load(std::memory_order_relaxed)),
                            records[i].opcode.load(std::memory_order_relaxed), buffer);
    }
    return {};
}

std::uint64_t renderCallOf(const char* instrument, std::string* what) {
    const int claimed = std::min(recordsClaimed.load(std::memory_order_relaxed), kRecords);
    for (int i = 0; i < claimed; ++i) {
        const Record& record = records[i];
        if (record.instrument.load(std::memory_order_acquire) != instrument) continue;
        const auto call = static_cast<Call>(record.call.load(std::memory_order_relaxed));
        const std::int32_t opcode = record.opcode.load(std::memory_order_relaxed);
        const bool rendering = call == Call::Process || call == Call::ProcessReplacing ||
                               (call == Call::Dispatcher && opcode == vst::effProcessEvents);
        // Another thread, such as one in an editor call, may be inside the same instrument, so the
        // search goes on to the remaining records.
        if (!rendering) continue;
        if (what != nullptr) {
            char buffer[48];
            *what = describeCall(call, opcode, buffer);
        }
        // Never 0 while in a call: the entry counted.
        return record.changes.load(std::memory_order_relaxed);
    }
    return 0;
}

void installFatalSignalReport() {
    static std::atomic<bool> installed{false};
    // Only the first call installs the handlers; later ones return at once.
    if (installed.exchange(true)) return;
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // The signal stays unblocked inside its own handler, so the raise at its end acts at once
    // instead of waiting for the handler to return.
    action.sa_flags = SA_NODEFER;
    for (const int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace plugincalls
