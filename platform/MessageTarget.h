#pragma once
// Stand-in for a window handle that other threads post messages to: the engine's tick thread
// posts to the main window through it. The Qt shell implements it with a queued event to the
// user-interface thread; a program without windows runs its own loop behind it.

#include <cstdint>

namespace platform {

class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    // Called from any thread (the tick thread in particular); must not block. The message is
    // handled later on the target's own thread, both message parameters being 0.
    virtual void post(std::uint32_t message) = 0;
};

}  // namespace platform
