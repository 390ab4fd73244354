#pragma once
// The child's side of an isolated instance: a VstInstrument exactly as the program would run it
// (loading, dispatcher calls, host callback, MIDI filter and queue, 44-frame sub-blocks), driven
// by the program's messages on the channel and, once the hand-over block has come, by a render
// thread that renders one period per hand-over.
//
// Threads: the thread that calls run (the child's main thread) answers the channel; the render
// thread, once started, renders; the plug-in may report from either (Notify), which the channel
// sends under a lock of its own so that a report never splits an answer.

#include "instrument/VstInstrument.h"
#include "instrument/isolation/Channel.h"
#include "instrument/isolation/ChildHandOver.h"
#include "instrument/isolation/SharedBlock.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace isolation {

class InstrumentHost {
public:
    // Takes the channel's socket.
    explicit InstrumentHost(int socket);
    ~InstrumentHost();
    InstrumentHost(const InstrumentHost&) = delete;
    InstrumentHost& operator=(const InstrumentHost&) = delete;

    // Answers messages until Close or until the program is gone. The process's exit status.
    int run();

private:
    bool answer(Message& message);
    bool open(const Message& message);
    bool adoptBlock(Message& message);
    void renderLoop();
    // Puts the render thread at SCHED_FIFO `priority` (0: normal scheduling). The priority it
    // runs at: where the system refuses, normal, said once on stderr when the program is verbose.
    int applyPriority(std::int32_t priority);
    TV_REALTIME void renderPeriod();
    bool reply(MessageType type, const void* data = nullptr, std::size_t size = 0);
    bool replyResult(std::int64_t result) { return reply(MessageType::Result, &result, sizeof result); }
    static std::int32_t notifyTrampoline(std::int32_t slot, std::int32_t opcode, std::int32_t index, std::int32_t value,
                                         void* context);

    Channel channel_;
    std::mutex sending_;
    std::unique_ptr<VstInstrument> instance_;
    std::unique_ptr<SharedBlock> block_;
    std::unique_ptr<ChildHandOver> handOver_;
    std::vector<float*> inputs_;
    std::vector<float*> outputs_;
    std::thread renderer_;
    bool verbose_ = false;
    bool refusalSaid_ = false;
};

}  // namespace isolation
