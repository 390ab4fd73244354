#include "instrument/isolation/IsolatedInstrument.h"

#include "platform/TransportSource.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

namespace isolation {
namespace {

// The rate a period's length is reckoned at before any rate was given (as VstInstrument's first).
constexpr float kFallbackRate = 44100.0f;

// Shared by all instances and read once by load, when it sends the Block message, so a change does
// not reach a child that is already loaded.
std::atomic<bool> verboseChildren{false};

// With `write` the source replaces what the target holds, which spares reading zeros; otherwise it
// is added to what is already mixed there. The two ranges must not overlap, since memcpy does not
// allow it.
TV_REALTIME void addInto(float* target, const float* source, int frames, bool write) {
    if (write) {
        std::memcpy(target, source, sizeof(float) * static_cast<std::size_t>(frames));
    } else {
        for (int n = 0; n < frames; ++n) target[n] += source[n];
    }
}

}  // namespace

// kHungAfter is in milliseconds and the text in whole seconds: 2000 / 1000 gives "2 s".
std::string IsolatedInstrument::Health::describe() const {
    switch (state) {
    case State::Running: return "running";
    case State::NotStarted: return "not started";
    case State::Exited: return "exited with status " + std::to_string(exitStatus);
    case State::Hung: return "hung: no period answered for " + std::to_string(kHungAfter.count() / 1000) + " s";
    case State::Killed: {
        // glibc gives the abbreviation without its prefix ("SEGV") and null for a number it does
        // not know; the plain number then stands in for the name and the description is left out.
        const char* abbreviation = sigabbrev_np(signal);
        const char* text = sigdescr_np(signal);
        std::string name = abbreviation != nullptr ? std::string("SIG") + abbreviation : std::to_string(signal);
        if (text != nullptr) name += std::string(" (") + text + ")";
        return "killed by " + name;
    }
    }
    // Each state returns above; this satisfies the compiler for a value outside the enum.
    return {};
}

IsolatedInstrument::IsolatedInstrument(std::string hostProgram) : hostProgram_(std::move(hostProgram)) {}

IsolatedInstrument::~IsolatedInstrument() { close(); }

// The error_code overload keeps a failed read of the link from throwing; the path is then empty
// and the result is the bare file name.
std::string IsolatedInstrument::hostProgramBeside() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path() / "tarvessa-instrument-host").string();
}

// Leaves pid_ and channel_ untouched when the socket pair or the fork fails. A host that cannot be
// executed still counts as started here: the child exits with 127, and load notices it when no
// answer to Open comes.
bool IsolatedInstrument::start() {
    int sockets[2] = {-1, -1};
    // Close-on-exec on both ends keeps them out of any other program this process starts; the
    // child lifts it for its own end alone.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return false;
    // Everything the child needs is prepared before the fork: after it only async-signal-safe calls.
    // The child's end becomes its descriptor 3, and every other descriptor of the program stays
    // behind: another instance's socket kept open in this child would hide that one's death.
    constexpr int kChildSocket = 3;
    // Built before the fork because std::to_string may allocate, and another thread could have
    // held the allocator's lock at the moment of the fork.
    const std::string socketText = std::to_string(kChildSocket);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(sockets[0]);
        ::close(sockets[1]);
        return false;
    }
    if (pid == 0) {
        // dup2 onto the same number does nothing and would leave close-on-exec set, so the socket
        // would vanish at execv. In that case the flag is cleared by hand; a real dup2 gives a
        // copy without the flag.
        if (sockets[1] == kChildSocket) {
            ::fcntl(kChildSocket, F_SETFD, 0);
        } else if (::dup2(sockets[1], kChildSocket) != kChildSocket) {
            ::_exit(127);
        }
        ::close_range(kChildSocket + 1, ~0U, 0);
        // The array is on the stack and points into strings made before the fork, so nothing is
        // allocated here.
        const char* argv[] = {hostProgram_.c_str(), "--socket", socketText.c_str(), nullptr};
        ::execv(hostProgram_.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(sockets[1]);
    pid_ = pid;
    channel_ = std::make_unique<Channel>(sockets[0]);
    // Running means "not reaped yet": reap replaces it once the child has ended.
    ended_ = Health{Health::State::Running};
    return true;
}

int IsolatedInstrument::load(std::string_view instrumentName, float sampleRate, std::uint32_t maxFrames, int priority) {
    if (pid_ > 0) return -1;
    name_ = std::string(instrumentName);
    maxFrames_ = maxFrames;
    priority_ = priority;
    sampleRate_.store(sampleRate, std::memory_order_relaxed);
    if (!start()) return -1;
    std::vector<unsigned char> open;
    append(open, sampleRate);
    append(open, maxFrames);
    // name_, not the view: reload passes name_ itself, which the assignment above replaced.
    open.insert(open.end(), name_.begin(), name_.end());
    Message answer;
    std::int32_t result = -1;
    if (!call(MessageType::Open, open.data(), open.size(), MessageType::Opened, answer) ||
        !field(answer.payload, 0, result))
        return -1;
    if (result != 0) return result;
    std::int32_t counts[4] = {};
    for (int i = 0; i < 4; ++i) field(answer.payload, 4 + static_cast<std::size_t>(i) * 4, counts[i]);
    field(answer.payload, 20, flags_);
    numInputs_ = counts[0];
    numOutputs_ = counts[1];
    parameterCount_ = std::max(counts[2], 0);
    programCount_ = std::max(counts[3], 0);

    const auto layout = HandOverLayout::forCounts(numInputs_ > 0 ? 2 : 0, 2, maxFrames, EventQueue::kSlots);
    if (!layout) return -1;
    block_ = std::make_unique<SharedBlock>(*layout);
    if (!block_->valid()) return -1;
    seenStateChanges_ = 0;
    handOver_ = std::make_unique<HostHandOver>(*block_);
    const std::int32_t block[2] = {renderPriorityFor(priority),
                                   verboseChildren.load(std::memory_order_relaxed) ? 1 : 0};
    Message ready;
    if (!channel_->send(MessageType::Block, block, sizeof block, block_->fd()) ||
        !awaitAnswer(MessageType::Result, ready) || resultOf(ready) < 0)
        return -1;
    renderPriority_.store(static_cast<int>(resultOf(ready)), std::memory_order_relaxed);
    shareCoreIfSafe();
    rendering_.store(true, std::memory_order_release);
    return 0;
}

void IsolatedInstrument::beginRender(float* const* inputs, int inputCount, int frames,
                                     platform::FrameStamp firstFrame) {
    // Entered before rendering_ is read. The other way round, stopRendering could find nobody
    // inside while a pass that had already read true went on to use the block.
    const platform::HandOverGate::Inside section(renderers_);
    // Reset before the early return, so that a period that begins nothing leaves no earlier piece
    // for render to wait for.
    begunFrames_ = 0;
    if (!rendering_.load(std::memory_order_acquire) || frames <= 0) return;
    // Remembered because the gate is left between beginRender and render: a reload in that gap
    // replaces the block, and render tells it from the changed number.
    begunGeneration_ = generation_.load(std::memory_order_relaxed);
    const std::uint32_t piece = std::min(block_->layout().maxFrames(), static_cast<std::uint32_t>(frames));
    // Sent or not (a child still busy gives a silent piece, counted), the piece is render's to
    // account for: it goes on after it either way.
    sendPiece(inputs, inputCount, 0, piece, firstFrame);
    begunFrames_ = piece;
}

// Mixes the piece beginRender sent, if there is one, then sends and awaits the rest piece by
// piece. A piece that is refused or not answered in time adds nothing, and the period goes on
// after it.
void IsolatedInstrument::render(float* const* inputs, int inputCount, float* const* outputs, int outputCount,
                                int frames, platform::FrameStamp firstFrame, std::uint64_t* clearOutputs) {
    const platform::HandOverGate::Inside section(renderers_);
    // Taken out before the early return, so that a begun piece is considered by one render and not
    // again by the next.
    const std::uint32_t begun = std::exchange(begunFrames_, 0);
    if (!rendering_.load(std::memory_order_acquire) || frames <= 0) return;
    const int outputPair[2] = {outputFirst_.load(std::memory_order_relaxed),
                               outputSecond_.load(std::memory_order_relaxed)};
    // Whether each output channel still holds the driver's zeros: decided once for the period,
    // since its pieces write (or add) at their own offsets.
    bool write[2] = {false, false};
    float* target[2] = {nullptr, nullptr};
    for (std::uint32_t i = 0; i < 2; ++i) {
        const int channel = outputPair[i];
        // A channel the driver does not have gets no target and is skipped; the other channel of
        // the pair still sounds.
        if (outputs == nullptr || channel < 0 || channel >= outputCount || outputs[channel] == nullptr) continue;
        target[i] = outputs[channel];
        const std::uint64_t bit = channel < 64 ? std::uint64_t{1} << channel : 0;
        // When both outputs go to one channel, only the first may write. With the pair 3, 3 and
        // bit 3 set, output 0 replaces the zeros and output 1 is added; writing twice would lose
        // output 0. Channels from 64 on have no bit and are added to.
        write[i] = clearOutputs != nullptr && (*clearOutputs & bit) != 0 && (i == 0 || outputPair[0] != channel);
    }
    const auto mix = [&](std::uint32_t offset, std::uint32_t piece) {
        for (std::uint32_t i = 0; i < 2; ++i) {
            if (target[i] != nullptr)
                addInto(target[i] + offset, handOver_->output(i), static_cast<int>(piece), write[i]);
        }
    };
    const auto total = static_cast<std::uint32_t>(frames);
    std::uint32_t offset = 0;
    // The piece beginRender handed over, unless the block it went to was replaced since.
    if (begun != 0 && begunGeneration_ == generation_.load(std::memory_order_relaxed)) {
        // The period may be shorter than the piece that was begun, so the mix is cut to `total` to
        // stay inside the driver's buffers.
        if (handOver_->sent() && handOver_->awaitAnswer(waitLimit(begun))) mix(0, std::min(begun, total));
        // Moves on even without an answer: that stretch was handed over already and must not be
        // sent a second time.
        offset = begun;
    }
    // The rest of a period longer than the block goes over in pieces of the block's length, one
    // after another through the one block.
    const std::uint32_t largest = block_->layout().maxFrames();
    // With 1000 frames, a block of 256 and the first 256 begun, the offsets are 256, 512 and 768,
    // and the pieces 256, 256 and 232 frames.
    for (; offset < total; offset += largest) {
        const std::uint32_t piece = std::min(largest, total - offset);
        if (sendPiece(inputs, inputCount, offset, piece, firstFrame.plus(offset)) &&
            handOver_->awaitAnswer(waitLimit(piece)))
            mix(offset, piece);
    }
    // The bits are cleared only after the last piece, as `write` holds for the whole period. They
    // go even when pieces were missed: the driver's zeros are still there, and adding to them
    // gives the right sum.
    if (clearOutputs != nullptr) {
        for (std::uint32_t i = 0; i < 2; ++i)
            if (target[i] != nullptr && outputPair[i] < 64) *clearOutputs &= ~(std::uint64_t{1} << outputPair[i]);
    }
}

// The order matters: claim the block, fill in the inputs, events and time, then send. After send
// the block is the child's until it answers.
bool IsolatedInstrument::sendPiece(float* const* inputs, int inputCount, std::uint32_t offset, std::uint32_t frames,
                                   platform::FrameStamp firstFrame) {
    if (!handOver_->claim(frames)) return false;
    if (block_->layout().inputCount() == 2) {
        const int inputPair[2] = {inputFirst_.load(std::memory_order_relaxed),
                                  inputSecond_.load(std::memory_order_relaxed)};
        for (std::uint32_t i = 0; i < 2; ++i) {
            float* target = handOver_->input(i);
            const int channel = inputPair[i];
            // A missing buffer or a channel out of range gives silence; without the memset below,
            // the child would hear the input of an earlier piece again.
            const float* source = inputs != nullptr && channel >= 0 && channel < inputCount ? inputs[channel] : nullptr;
            if (source != nullptr) {
                std::memcpy(target, source + offset, sizeof(float) * frames);
            } else {
                std::memset(target, 0, sizeof(float) * frames);
            }
        }
    }
    // Every message goes with the first piece it finds room in; its frame holds it in the child's
    // queue until the sub-block it belongs to.
    if (releasePending_.load(std::memory_order_relaxed) && handOver_->roomForEvent() &&
        releasePending_.exchange(false, std::memory_order_acq_rel))
        handOver_->addEvent(kReleaseSoundingNotes, 0, {});
    HandOverEvent event{};
    // Room is checked before the pop, since an event taken from the queue cannot be put back. What
    // does not fit stays queued for the next piece.
    while (handOver_->roomForEvent() && midi_.pop(event)) {
        handOver_->addEvent(event.message, event.port, platform::FrameStamp::fromPacked(event.stamp));
    }
    // Null stands for "no transport" when the query fails, so the unset position is not passed on.
    platform::TransportPosition position;
    handOver_->setTime(firstFrame, platform::queryTransport(position) ? &position : nullptr);
    handOver_->send(frames);
    return true;
}

// 256 frames at 48000 Hz last 5.33 ms, and 0.6 of that allows 3.2 ms. With setLeastWait at
// kOfflineWait the larger value wins, and the wait is 2 s.
std::chrono::nanoseconds IsolatedInstrument::waitLimit(std::uint32_t frames) const {
    const float rate = sampleRate_.load(std::memory_order_relaxed);
    const double length = static_cast<double>(frames) / (rate > 0.0f ? rate : kFallbackRate);
    return std::max(std::chrono::nanoseconds(static_cast<std::int64_t>(length * kWaitShare * 1e9)),
                    std::chrono::nanoseconds(leastWaitNanoseconds_.load(std::memory_order_relaxed)));
}

void IsolatedInstrument::receiveMidi(int port, std::uint32_t message, platform::FrameStamp stamp) {
    // What is beyond a short message is no MIDI, and must not pass for one of the program's requests.
    midi_.push(HandOverEvent{message & kShortMessageBits, port, stamp.packed()});
}

// Goes through the same queue as the notes, which is what keeps it in order with them.
void IsolatedInstrument::queueAllNotesOff() { midi_.push(HandOverEvent{kAllNotesOffPastFilters, 0, 0}); }

// Unlike a note, a release must not get lost when the queue is full, or notes would go on
// sounding. The flag keeps it for sendPiece, and several refused releases become one.
void IsolatedInstrument::releaseSoundingNotes() {
    if (!midi_.push(HandOverEvent{kReleaseSoundingNotes, 0, 0})) releasePending_.store(true, std::memory_order_release);
}

// Compares the child's counter with the value last seen, so several changes between two calls give
// one true. The test is for inequality, so a counter that wraps around still shows a change.
bool IsolatedInstrument::takeStateChange() {
    if (block_ == nullptr) return false;
    const std::uint32_t changes = block_->header().stateChanges.load(std::memory_order_acquire);
    return std::exchange(seenStateChanges_, changes) != changes;
}

// Hung is worked out anew at each call and not stored, as the process still exists; ended_ changes
// through reap once it is gone.
IsolatedInstrument::Health IsolatedInstrument::health() {
    collectReports();
    reap(false);
    // Time without an answer is counted in frames: at 48000 Hz the limit of 2 s is 96000 frames.
    if (ended_.state == Health::State::Running && handOver_ != nullptr &&
        static_cast<double>(handOver_->framesSinceAnswer()) >=
            sampleRate_.load(std::memory_order_relaxed) * (static_cast<double>(kHungAfter.count()) / 1000.0))
        return Health{Health::State::Hung};
    return ended_;
}

// Without `block` it returns at once if the child still runs: waitpid then gives 0, which is not
// pid_.
void IsolatedInstrument::reap(bool block) {
    if (pid_ <= 0) return;
    int status = 0;
    pid_t done;
    // A signal to this process can interrupt the wait, which says nothing about the child, so it
    // is tried again.
    do done = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    while (done < 0 && errno == EINTR);
    if (done != pid_) return;
    // Forgotten as soon as it is reaped: the system may give the number to another process, which
    // a later kill would hit.
    pid_ = -1;
    // The audio thread stops handing over pieces, but the block stays until reload, since a render
    // may be inside.
    rendering_.store(false, std::memory_order_release);
    if (WIFSIGNALED(status)) {
        ended_ = Health{Health::State::Killed, WTERMSIG(status)};
    } else {
        ended_ = Health{Health::State::Exited, 0, WEXITSTATUS(status)};
    }
}

// After a failure here channelBroken_ makes later calls give up at once instead of each running
// into its own deadline; reload clears it.
bool IsolatedInstrument::awaitAnswer(MessageType expected, Message& answer) {
    if (channel_ == nullptr || channelBroken_) return false;
    // One deadline for the whole loop, so that a child sending report after report cannot prolong
    // the wait.
    const auto deadline = platform::deadlineIn(kAnswerWait);
    while (true) {
        const auto status = channel_->receive(answer, deadline);
        if (status != Channel::Status::Ok) {
            // A stream that stopped inside an answer cannot be resumed; a late answer would be
            // taken for the next call's.
            channelBroken_ = true;
            return false;
        }
        // No answer awaited here is meant to carry a descriptor; one that comes along is closed so
        // that it does not leak.
        if (answer.fd >= 0) ::close(answer.fd);
        if (answer.type == expected) return true;
        if (answer.type == MessageType::Notify) {
            keepReport(answer);
            continue;
        }
        // An answer of another type means that the two sides no longer agree on which call is
        // being answered.
        channelBroken_ = true;
        return false;
    }
}

void IsolatedInstrument::keepReport(const Message& report) {
    std::array<std::int32_t, 3> fields{};
    for (int i = 0; i < 3; ++i) field(report.payload, static_cast<std::size_t>(i) * 4, fields[i]);
    // Bounded: a child that floods reports loses the newest, never the program its memory.
    if (notifications_.size() < kMaxReports) notifications_.push_back(fields);
}

// Empties the socket of what has arrived, without waiting: the deadline is now, and TimedOut is
// the normal way out.
void IsolatedInstrument::collectReports() {
    if (channel_ == nullptr || channelBroken_) return;
    // Between calls the child sends nothing but reports; anything else breaks the protocol.
    Message report;
    while (true) {
        const auto status = channel_->receive(report, std::chrono::steady_clock::now());
        if (status == Channel::Status::TimedOut) return;
        if (report.fd >= 0) ::close(report.fd);
        // The same Message serves the next receive; a number left in it could be closed twice, by
        // then perhaps as another file's descriptor.
        report.fd = -1;
        if (status != Channel::Status::Ok || report.type != MessageType::Notify) {
            channelBroken_ = true;
            return;
        }
        keepReport(report);
    }
}

bool IsolatedInstrument::call(MessageType type, const void* data, std::size_t size, MessageType expected,
                              Message& answer) {
    if (channel_ == nullptr || channelBroken_ || !channel_->send(type, data, size)) return false;
    return awaitAnswer(expected, answer);
}

// Starts at -1, which load reads as a failure, for an answer too short to hold a result.
std::int64_t IsolatedInstrument::resultOf(const Message& answer) const {
    std::int64_t result = -1;
    field(answer.payload, 0, result);
    return result;
}

float IsolatedInstrument::getParameter(int index) {
    Message answer;
    const std::int32_t fields = index;
    float value = 0.0f;
    if (call(MessageType::GetParameter, &fields, sizeof fields, MessageType::Value, answer))
        field(answer.payload, 0, value);
    return value;
}

// The result is not used but must be awaited: left in the stream, it would be taken for the answer
// to the next call.
void IsolatedInstrument::setParameter(int index, float value) {
    std::vector<unsigned char> payload;
    append(payload, static_cast<std::int32_t>(index));
    append(payload, value);
    Message answer;
    call(MessageType::SetParameter, payload.data(), payload.size(), MessageType::Result, answer);
}

bool IsolatedInstrument::getChunk(std::vector<unsigned char>& chunk) {
    Message begin;
    if (!call(MessageType::GetChunk, nullptr, 0, MessageType::ChunkBegin, begin)) return false;
    // Megabytes take their time through a socket: the deadline is per chunk, not per piece.
    const auto status = channel_->receiveChunk(begin, chunk, platform::deadlineIn(kAnswerWait * 15));
    if (status != Channel::Status::Ok) channelBroken_ = true;
    return status == Channel::Status::Ok && !chunk.empty();
}

// Two sends, the request and then the data, followed by one answer. 0 stands for a failed send or
// a missing answer.
std::intptr_t IsolatedInstrument::setChunk(const void* data, std::size_t size) {
    if (channel_ == nullptr || channelBroken_ || !channel_->send(MessageType::SetChunk) ||
        !channel_->sendChunk(data, size))
        return 0;
    Message answer;
    return awaitAnswer(MessageType::Result, answer) ? static_cast<std::intptr_t>(resultOf(answer)) : 0;
}

std::string IsolatedInstrument::getProgramName() {
    Message answer;
    if (!call(MessageType::GetProgramName, nullptr, 0, MessageType::Text, answer)) return {};
    return std::string(answer.payload.begin(), answer.payload.end());
}

std::string IsolatedInstrument::readText(std::int32_t opcode, std::int32_t index, std::int32_t value) {
    std::vector<unsigned char> payload;
    append(payload, opcode);
    append(payload, index);
    append(payload, value);
    Message answer;
    if (!call(MessageType::ReadText, payload.data(), payload.size(), MessageType::Text, answer)) return {};
    return std::string(answer.payload.begin(), answer.payload.end());
}

// The name goes without a terminator; the message's size gives its length.
std::intptr_t IsolatedInstrument::setProgramName(std::string_view name) {
    Message answer;
    if (!call(MessageType::SetProgramName, name.data(), name.size(), MessageType::Result, answer)) return 0;
    return static_cast<std::intptr_t>(resultOf(answer));
}

// Nothing is sent to the child: render places its two outputs in the program. The pair therefore
// also survives a reload.
void IsolatedInstrument::setOutputPair(int first, int second) {
    outputFirst_.store(first, std::memory_order_relaxed);
    outputSecond_.store(second, std::memory_order_relaxed);
}

// Read again by sendPiece for each piece, so a change can take effect within a long period.
void IsolatedInstrument::setInputPair(int first, int second) {
    inputFirst_.store(first, std::memory_order_relaxed);
    inputSecond_.store(second, std::memory_order_relaxed);
}

void IsolatedInstrument::setRouting(int port, int channel, bool keyRangeEnabled, int low, int high, int octaveShift) {
    // Kept before it is sent, so that reload can give it to the next child even if this one does
    // not answer.
    routing_ = std::array<std::int32_t, 6>{port, channel, keyRangeEnabled ? 1 : 0, low, high, octaveShift};
    Message answer;
    call(MessageType::Routing, routing_->data(), sizeof(std::int32_t) * routing_->size(), MessageType::Result, answer);
}

int IsolatedInstrument::reload() {
    // Asked before close, since the verdict needs the old hand-over. It may also reap the child,
    // after which pid_ is no longer positive and nothing is killed.
    const Health before = health();
    // A hung child would only run out the deadline: it goes at once, as does one whose socket broke.
    if (pid_ > 0 && (before.state == Health::State::Hung || channelBroken_)) ::kill(pid_, SIGKILL);
    close();
    // What came while no child rendered is stale: a note that late would sound out of time, or
    // hold for ever.
    HandOverEvent stale{};
    while (midi_.pop(stale)) {
    }
    releasePending_.store(false, std::memory_order_relaxed);
    // Possible only after close, which has waited for the renderers to leave; from here until load
    // succeeds, rendering_ stays false.
    block_.reset();
    handOver_.reset();
    channelBroken_ = false;
    notifications_.clear();
    // Back to NotStarted, so that a start that fails does not show the previous child's end.
    ended_ = Health{};
    renderPriority_.store(0, std::memory_order_relaxed);
    // Takes the rate and priority as last set, not those of the first load.
    const int result = load(name_, sampleRate_.load(std::memory_order_relaxed), maxFrames_, priority_);
    if (result == 0 && routing_) {
        // A copy, because setRouting assigns routing_ anew.
        const auto routing = *routing_;
        setRouting(routing[0], routing[1], routing[2] != 0, routing[3], routing[4], routing[5]);
    }
    return result;
}

void IsolatedInstrument::setSampleRate(float rate) {
    // As in the program: a rate that is no rate is not passed on.
    if (!(rate > 0.0f)) return;
    // Stored whether or not the child answers: waitLimit, health and reload reckon with it.
    sampleRate_.store(rate, std::memory_order_relaxed);
    Message answer;
    call(MessageType::SetSampleRate, &rate, sizeof rate, MessageType::Result, answer);
}

void IsolatedInstrument::setPriority(int priority) {
    priority_ = priority;
    if (handOver_ == nullptr) return;
    const std::int32_t value = renderPriorityFor(priority);
    Message answer;
    if (call(MessageType::SetPriority, &value, sizeof value, MessageType::Result, answer))
        renderPriority_.store(static_cast<int>(std::max<std::int64_t>(resultOf(answer), 0)), std::memory_order_relaxed);
    shareCoreIfSafe();
}

void IsolatedInstrument::shareCoreIfSafe() {
    // The child writes the id; it is used only once the system says it is a thread of the child.
    const pid_t thread = block_->header().renderThread.load(std::memory_order_acquire);
    const bool childs =
        pid_ > 0 && thread > 0 &&
        ::access(("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(thread)).c_str(), F_OK) == 0;
    // A render thread that hangs on the audio thread's core must never hold it from that thread.
    const int child = renderPriority_.load(std::memory_order_relaxed);
    const bool below = priority_ > 0 ? child < priority_ : child <= 0;
    handOver_->shareCore(childs ? thread : 0, below);
}

void IsolatedInstrument::setVerbose(bool verbose) { verboseChildren.store(verbose, std::memory_order_relaxed); }

int IsolatedInstrument::openEditor(std::uint64_t parentWindow) {
    Message answer;
    if (!call(MessageType::EditorOpen, &parentWindow, sizeof parentWindow, MessageType::Result, answer)) return -1;
    return static_cast<int>(resultOf(answer));
}

// The size comes as one number, width in the upper 32 bits and height in the lower: 800 by 600 is
// 800 * 2^32 + 600. On failure `width` and `height` keep their values.
int IsolatedInstrument::getEditorSize(int& width, int& height) {
    Message answer;
    if (!call(MessageType::EditorSize, nullptr, 0, MessageType::Result, answer)) return -1;
    const std::int64_t size = resultOf(answer);
    // Sizes a screen can show; anything else is no size.
    const auto w = static_cast<std::int32_t>(size >> 32);
    const auto h = static_cast<std::int32_t>(size & 0xFFFFFFFF);
    if (size < 0 || w < 0 || h < 0 || w > 32767 || h > 32767) return -1;
    width = w;
    height = h;
    return 0;
}

std::intptr_t IsolatedInstrument::sendEditorEvent(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                                  float opt) {
    std::vector<unsigned char> payload;
    append(payload, opcode);
    append(payload, index);
    append(payload, value);
    append(payload, opt);
    Message answer;
    if (!call(MessageType::EditorEvent, payload.data(), payload.size(), MessageType::Result, answer)) return 0;
    return static_cast<std::intptr_t>(resultOf(answer));
}

// Hands over the list and leaves an empty one, so each report is given out once and the
// kMaxReports bound starts afresh.
std::vector<std::array<std::int32_t, 3>> IsolatedInstrument::takeNotifications() {
    return std::exchange(notifications_, {});
}

// The flag has to fall before the wait: passes already inside are waited for, and later ones find
// it false and leave the block alone.
void IsolatedInstrument::stopRendering() {
    rendering_.store(false, std::memory_order_seq_cst);
    // The wait below cannot see a piece that was begun but not yet rendered, as no thread is
    // inside then; the new number makes render drop it.
    generation_.fetch_add(1, std::memory_order_relaxed);
    // A pass inside waits for the child a share of one period at most.
    renderers_.waitForBoundedPasses();
    if (handOver_ != nullptr) handOver_->close();
}

// Can be called again: with no child left it skips the message, the loop and the kill.
void IsolatedInstrument::close(std::chrono::milliseconds wait) {
    stopRendering();
    // The child answers a Close before it exits; its exit is what is waited for, within `wait`.
    if (pid_ > 0 && channel_ != nullptr && !channelBroken_) channel_->send(MessageType::Close);
    const auto deadline = platform::deadlineIn(wait);
    // Polls every 2 ms, because waitpid has no timeout of its own.
    while (pid_ > 0) {
        reap(false);
        if (pid_ <= 0 || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this wait needs no deadline; it also keeps the
        // child from staying behind as a zombie.
        reap(true);
    }
    // Without a channel later calls return their neutral values. The block and hand-over stay, so
    // missedPeriods and takeStateChange can still be asked.
    channel_.reset();
}

}  // namespace isolation
