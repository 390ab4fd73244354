#include "instrument/isolation/InstrumentHost.h"

#include "instrument/InstrumentCatalogue.h"
#include "instrument/isolation/EventQueue.h"
#include "instrument/isolation/TextCalls.h"
#include "platform/TransportSource.h"

#include <pthread.h>
#include <sched.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>

namespace isolation {
namespace {

// The render thread's wait for a period: long enough to cost nothing, short enough that the
// thread looks at the close flag now and then even if a wake went astray.
constexpr auto kPeriodWait = std::chrono::milliseconds(200);
// The program never waits on an answer it gets from a message of its own for ever; the child
// waits for the program's next message for as long as the program lives.
constexpr auto kIdle = std::chrono::hours(24 * 365);

// The render thread's period, for the transport query: the song position the program sent with
// it. Any other thread that asks gets no transport (it would read a block the program may be
// writing).
thread_local const HandOverHeader* renderingPeriod = nullptr;

bool periodTransport(void*, platform::TransportPosition& position) {
    const HandOverHeader* period = renderingPeriod;
    if (period == nullptr || period->hasTransport == 0) return false;
    position = period->transport;
    return true;
}

bool pointerlessEditorCall(std::int32_t opcode) {
    switch (opcode) {
    case vst::effEditClose:
    case vst::effEditIdle:
    case vst::effEditKeyDown:
    case vst::effEditKeyUp:
    case vst::effSetEditKnobMode:
    // The program menu's calls.
    case vst::effGetProgram:
    case vst::effSetProgram:
    case vst::effBeginSetProgram:
    case vst::effEndSetProgram:
    case vst::effVendorSpecific: return true;
    default: return false;
    }
}

constexpr std::size_t kTextRoom = 1024;

}  // namespace

InstrumentHost::InstrumentHost(int socket) : channel_(socket) {}

InstrumentHost::~InstrumentHost() {
    if (handOver_ != nullptr) block_->header().closing.store(1, std::memory_order_release);
    if (renderer_.joinable()) renderer_.join();
}

int InstrumentHost::run() {
    Message message;
    while (true) {
        const auto status = channel_.receive(message, platform::deadlineIn(kIdle));
        if (status == Channel::Status::TimedOut) continue;
        if (status != Channel::Status::Ok) return 1;
        if (message.type == MessageType::Close) break;
        if (!answer(message)) return 1;
    }
    if (handOver_ != nullptr) {
        block_->header().closing.store(1, std::memory_order_release);
        if (renderer_.joinable()) renderer_.join();
    }
    if (instance_ != nullptr && instance_->effect() != nullptr) instance_->close();
    replyResult(0);
    return 0;
}

bool InstrumentHost::reply(MessageType type, const void* data, std::size_t size) {
    const std::lock_guard lock(sending_);
    return channel_.send(type, data, size);
}

std::int32_t InstrumentHost::notifyTrampoline(std::int32_t, std::int32_t opcode, std::int32_t index, std::int32_t value,
                                              void* context) {
    const std::int32_t fields[] = {opcode, index, value};
    static_cast<InstrumentHost*>(context)->reply(MessageType::Notify, fields, sizeof fields);
    return 0;
}

bool InstrumentHost::open(const Message& message) {
    float rate = 0.0f;
    std::uint32_t maxFrames = 0;
    if (instance_ != nullptr || !field(message.payload, 0, rate) || !field(message.payload, 4, maxFrames)) return false;
    const std::string name(message.payload.begin() + 8, message.payload.end());
    // The catalogue as the program sees it: the same configuration folders, inherited.
    InstrumentCatalogue::build();
    instance_ = std::make_unique<VstInstrument>(0);
    instance_->setNotifyCallback(&InstrumentHost::notifyTrampoline, this);
    if (rate > 0.0f) instance_->setSampleRate(rate);
    const std::int32_t result = instance_->load(name);
    std::vector<unsigned char> answer;
    append(answer, result);
    append(answer, static_cast<std::int32_t>(instance_->numInputs()));
    append(answer, static_cast<std::int32_t>(instance_->numOutputs()));
    append(answer, static_cast<std::int32_t>(instance_->getParameterCount()));
    append(answer, static_cast<std::int32_t>(instance_->getProgramCount()));
    const std::uint32_t flags = (instance_->usesChunks() ? 1u : 0u) | (instance_->hasEditor() ? 2u : 0u);
    append(answer, flags);
    return reply(MessageType::Opened, answer.data(), answer.size());
}

bool InstrumentHost::adoptBlock(Message& message) {
    std::int32_t priority = 0;
    std::int32_t verbose = 0;
    field(message.payload, 0, priority);
    field(message.payload, 4, verbose);
    verbose_ = verbose != 0;
    if (instance_ == nullptr || instance_->effect() == nullptr || handOver_ != nullptr || message.fd < 0) {
        if (message.fd >= 0) ::close(message.fd);
        return replyResult(-1);
    }
    auto block = std::make_unique<SharedBlock>(SharedBlock::adopt(message.fd));
    message.fd = -1;
    // The instance's outputs fold onto one pair, as they would onto the driver's (and the inputs
    // come from one): the block must have room for that pair.
    const auto& layout = block->layout();
    if (!block->valid() || layout.outputCount() != 2 || layout.inputCount() != (instance_->numInputs() > 0 ? 2u : 0u))
        return replyResult(-1);
    block_ = std::move(block);
    for (std::uint32_t i = 0; i < layout.inputCount(); ++i) inputs_.push_back(block_->input(i));
    for (std::uint32_t i = 0; i < layout.outputCount(); ++i) outputs_.push_back(block_->output(i));
    handOver_ = std::make_unique<ChildHandOver>(*block_);
    platform::publishTransport(&periodTransport, nullptr);
    std::promise<pid_t> started;
    std::future<pid_t> renderThread = started.get_future();
    renderer_ = std::thread([this, &started] {
        started.set_value(::gettid());
        renderLoop();
    });
    // Before the answer: the program reads it once it has the answer.
    block_->header().renderThread.store(renderThread.get(), std::memory_order_release);
    // Set from here, before the answer: the program learns at once what the thread got.
    return replyResult(applyPriority(priority));
}

int InstrumentHost::applyPriority(std::int32_t priority) {
    if (!renderer_.joinable()) return 0;
    sched_param parameters{};
    parameters.sched_priority = priority > 0 ? priority : 0;
    const int error =
        pthread_setschedparam(renderer_.native_handle(), priority > 0 ? SCHED_FIFO : SCHED_OTHER, &parameters);
    if (error == 0) return parameters.sched_priority;
    // Without it the child still renders, only at the mercy of the scheduler, as a driver thread
    // without it would; a system that refuses once refuses again, so it is said once.
    if (verbose_ && !refusalSaid_) {
        refusalSaid_ = true;
        std::fprintf(stderr,
                     "tarvessa-instrument-host: real-time priority %d refused (%s); the instrument renders at "
                     "normal priority\n",
                     static_cast<int>(priority), std::strerror(error));
    }
    if (priority > 0) {
        // Whatever it ran at before, it now runs at normal priority, as said.
        parameters.sched_priority = 0;
        pthread_setschedparam(renderer_.native_handle(), SCHED_OTHER, &parameters);
    }
    return 0;
}

void InstrumentHost::renderLoop() {
    while (true) {
        const auto wait = handOver_->waitForPeriod(kPeriodWait);
        if (wait == ChildHandOver::Wait::Closing) return;
        if (wait == ChildHandOver::Wait::Period) renderPeriod();
    }
}

void InstrumentHost::renderPeriod() {
    const auto frames = handOver_->frames();
    for (std::uint32_t i = 0; i < handOver_->eventCount(); ++i) {
        const HandOverEvent& event = handOver_->event(i);
        if (event.message == kReleaseSoundingNotes) {
            instance_->releaseSoundingNotes();
        } else if (event.message == kAllNotesOffPastFilters) {
            instance_->queueAllNotesOff();
        } else {
            instance_->receiveMidi(event.port, event.message, platform::FrameStamp::fromPacked(event.stamp));
        }
    }
    for (float* output : outputs_) std::memset(output, 0, sizeof(float) * frames);
    std::uint64_t clearOutputs = (std::uint64_t{1} << outputs_.size()) - 1;
    renderingPeriod = &handOver_->period();
    instance_->render(inputs_.data(), static_cast<int>(inputs_.size()), outputs_.data(),
                      static_cast<int>(outputs_.size()), static_cast<int>(frames),
                      platform::FrameStamp::fromPacked(handOver_->period().firstFrame), &clearOutputs);
    renderingPeriod = nullptr;
    if (instance_->takeStateChange()) block_->header().stateChanges.fetch_add(1, std::memory_order_release);
    handOver_->reportInitialDelay(instance_->initialDelay());
    handOver_->answer();
}

bool InstrumentHost::answer(Message& message) {
    const auto& payload = message.payload;
    if (message.type == MessageType::Open) return open(message);
    if (message.type == MessageType::Block) return adoptBlock(message);
    if (message.fd >= 0) ::close(message.fd);
    // Every other call needs an instance that loaded.
    if (instance_ == nullptr || instance_->effect() == nullptr) return replyResult(-1);
    std::int32_t index = 0;
    float value = 0.0f;
    switch (message.type) {
    case MessageType::GetParameter: {
        field(payload, 0, index);
        const float parameter = instance_->getParameter(index);
        return reply(MessageType::Value, &parameter, sizeof parameter);
    }
    case MessageType::SetParameter:
        if (field(payload, 0, index) && field(payload, 4, value)) instance_->setParameter(index, value);
        return replyResult(0);
    case MessageType::GetChunk: {
        void* data = nullptr;
        const std::intptr_t size = instance_->getChunk(&data);
        const std::lock_guard lock(sending_);
        return channel_.sendChunk(data, data != nullptr && size > 0 ? static_cast<std::uint64_t>(size) : 0);
    }
    case MessageType::SetChunk: {
        Message begin;
        std::vector<unsigned char> chunk;
        if (channel_.receive(begin, platform::deadlineIn(std::chrono::seconds(60))) != Channel::Status::Ok ||
            channel_.receiveChunk(begin, chunk, platform::deadlineIn(std::chrono::seconds(60))) != Channel::Status::Ok)
            return false;
        return replyResult(instance_->setChunk(chunk.data(), static_cast<std::intptr_t>(chunk.size())));
    }
    case MessageType::GetProgramName: {
        char name[VstInstrument::kProgramNameBufferSize + 1] = {};
        instance_->getProgramName(name);
        name[VstInstrument::kProgramNameBufferSize] = '\0';
        return reply(MessageType::Text, name, std::strlen(name));
    }
    case MessageType::ReadText: {
        std::int32_t fields[3] = {};
        for (int i = 0; i < 3; ++i) field(payload, static_cast<std::size_t>(i) * 4, fields[i]);
        if (!isTextCall(fields[0])) return reply(MessageType::Text, nullptr, 0);
        // Plug-ins write far more than the published lengths: room for that, and a terminator
        // of ours for a text that has none.
        std::array<char, kTextRoom> text{};
        instance_->dispatch(fields[0], fields[1], fields[2], text.data(), 0.0f);
        text.back() = '\0';
        return reply(MessageType::Text, text.data(), std::strlen(text.data()));
    }
    case MessageType::SetProgramName: {
        const std::string name(payload.begin(), payload.end());
        return replyResult(instance_->setProgramName(name.c_str()));
    }
    case MessageType::SetSampleRate:
        if (field(payload, 0, value) && value > 0.0f) instance_->setSampleRate(value);
        return replyResult(0);
    case MessageType::Routing: {
        std::int32_t fields[6] = {};
        for (int i = 0; i < 6; ++i) field(payload, static_cast<std::size_t>(i) * 4, fields[i]);
        instance_->setMidiPort(fields[0]);
        instance_->setMidiChannel(fields[1]);
        instance_->setKeyRangeEnabled(fields[2] != 0);
        instance_->setKeyRange(fields[3], fields[4]);
        instance_->setOctaveShift(fields[5]);
        return replyResult(0);
    }
    case MessageType::AllNotesOff: instance_->queueAllNotesOff(); return replyResult(0);
    case MessageType::SetPriority: {
        std::int32_t priority = 0;
        field(payload, 0, priority);
        return replyResult(applyPriority(priority));
    }
    case MessageType::EditorOpen: {
        std::uint64_t window = 0;
        if (!field(payload, 0, window) || window == 0) return replyResult(-1);
        // Its size goes out as a report (audioMasterSizeWindow), before this answer.
        return replyResult(instance_->openEditor(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window))));
    }
    case MessageType::EditorSize: {
        int width = 0;
        int height = 0;
        if (instance_->getEditorSize(width, height) != 0) return replyResult(-1);
        return replyResult((static_cast<std::int64_t>(width) << 32) | static_cast<std::uint32_t>(height));
    }
    case MessageType::EditorEvent: {
        std::int32_t fields[3] = {};
        float opt = 0.0f;
        for (int i = 0; i < 3; ++i) field(payload, static_cast<std::size_t>(i) * 4, fields[i]);
        field(payload, 12, opt);
        // Only calls that carry no pointer: the program's pointers mean nothing here.
        if (!pointerlessEditorCall(fields[0])) return replyResult(0);
        return replyResult(instance_->dispatch(fields[0], fields[1], fields[2], nullptr, opt));
    }
    default: return replyResult(-1);
    }
}

}  // namespace isolation
