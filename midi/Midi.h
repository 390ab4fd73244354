#pragma once
// The MIDI manager: every MIDI-in device of the machine is a numbered port; every short message
// any of them receives goes to one registered callback with the port's number.

#include "midi/MidiIn.h"
#include "platform/FrameStamp.h"
#include "platform/RealTime.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// (port index, packed short message: status in bits 0-7, data bytes in bits 8-15 and 16-23, context).
using MidiCallback = void (*)(std::int32_t port, std::uint32_t message, void* context);
// The same with the frame the message belongs to, when its device knows one (see FrameStamp).
using TimedMidiCallback = void (*)(std::int32_t port, std::uint32_t message, platform::FrameStamp stamp, void* context);

class Midi {
public:
    Midi() = default;
    // Derived managers close their ports in their own destructors, so nothing delivers once
    // this runs.
    virtual ~Midi();
    Midi(const Midi&) = delete;
    Midi& operator=(const Midi&) = delete;

    // Opens and starts every port in order; stops at the first failure and returns its code.
    virtual std::int32_t startAll() = 0;
    // Stops and closes every port; nothing is delivered once it returns. Always 0.
    virtual std::int32_t stopAll() = 0;
    // Called on the devices' threads, several at once: passes the message to the registered
    // callback, or drops it while none is registered. Allocates nothing and takes no lock.
    TV_REALTIME virtual void deliver(std::int32_t port, std::uint32_t message, platform::FrameStamp stamp = {});
    // User-interface thread, at most once a second: connects again the open ports whose device
    // service came back or whose sender started again. The ports stay the same. Returns the open
    // ports whose source went away since the last watch: a note held there has lost its note off.
    virtual std::vector<std::int32_t> watchDevices() { return {}; }

    // Registers the callback (null to drop messages), replacing any earlier one. Always 0.
    std::int32_t setCallback(MidiCallback callback, void* context);
    // The same for a callback that is also given each message's frame.
    std::int32_t setTimedCallback(TimedMidiCallback callback, void* context);
    std::int32_t getPortCount() const { return portCount; }
    // Any thread, allocation-free: whether a listener to every port ("All") hears this port. Not
    // when the port is a bridge's twin of another port in the list (the same keyboard twice).
    TV_REALTIME bool heardOnAll(std::int32_t port) const {
        return port < 0 || port >= kMaxPorts ||
               !quietOnAll[static_cast<std::size_t>(port)].load(std::memory_order_relaxed);
    }
    // The port's device name; "none" when `port` is not a port index.
    std::string getPortName(std::int32_t port) const;

    static constexpr std::int32_t kMaxPorts = 512;

protected:
    void setHeardOnAll(std::int32_t port, bool heard) {
        if (port >= 0 && port < kMaxPorts)
            quietOnAll[static_cast<std::size_t>(port)].store(!heard, std::memory_order_relaxed);
    }

    std::int32_t portCount = 0;
    std::vector<std::unique_ptr<MidiIn>> ports;

private:
    // The callback and its context change together: a device thread must never call the new
    // callback with the old context. Two separate atomics cannot promise that when a callback
    // replaces another, and a double-width atomic is not lock-free everywhere, so readers load
    // one pointer to an immutable pair. Pairs are never freed while the manager lives (a reader
    // may still hold the previous one); an identical pair is reused, so they stay few.
    struct CallbackRegistration {
        MidiCallback callback;
        TimedMidiCallback timedCallback;  // set instead of `callback` by setTimedCallback
        void* callbackContext;
    };
    std::int32_t publish(MidiCallback plain, TimedMidiCallback timed, void* context);
    std::atomic<const CallbackRegistration*> callback{nullptr};
    // A fixed table, so the MIDI threads never meet one that grows with the port list.
    std::array<std::atomic<bool>, kMaxPorts> quietOnAll{};
    std::vector<std::unique_ptr<const CallbackRegistration>> registrations;  // UI thread only
};
