#pragma once
// A device layer whose devices fail on demand and receive messages when the test says so: for
// what real devices cannot show (a device that will not open or start, an unreadable name).

#include "platform/midi/MidiInDevices.h"

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace miditest {

struct FakeDevice {
    std::optional<std::string> name;
    bool failOpen = false;
    bool failStart = false;
    bool twin = false;  // a bridge's twin of another device: not heard on "All"
};

class FakeMidiInDevices final : public platform::MidiInDevices {
public:
    explicit FakeMidiInDevices(std::vector<FakeDevice> devices)
        : devices_(std::move(devices)), states_(devices_.size()) {}

    int count() const override { return static_cast<int>(devices_.size()); }
    bool heardOnAll(int device) const override { return device < 0 || device >= count() || !devices_[device].twin; }
    // The layer's own thread, as its reconnect would: the device becomes (or stops being) a twin.
    void setTwin(int device, bool twin) { devices_.at(device).twin = twin; }
    // A source that appeared: listed at the end from the next reconnect on.
    void appendOnReconnect(FakeDevice device) { pending_.push_back(std::move(device)); }
    void reconnect() override {
        for (FakeDevice& device : pending_) {
            devices_.push_back(std::move(device));
            states_.emplace_back();
        }
        pending_.clear();
    }
    std::optional<std::string> productName(int device) const override {
        if (device < 0 || device >= count()) return std::nullopt;
        return devices_[device].name;
    }
    std::unique_ptr<platform::OpenMidiIn> open(int device, platform::MidiInCallback callback, void* context) override {
        calls.push_back("open " + std::to_string(device));
        if (device < 0 || device >= count() || devices_[device].failOpen) return nullptr;
        State& state = states_[device];
        state.callback = callback;
        state.context = context;
        state.open.store(true, std::memory_order_release);
        return std::make_unique<Opened>(*this, device);
    }

    // Delivers a callback message as the device's thread would: only while open and started.
    void receive(int device, std::uint32_t message, std::uint32_t packed) {
        State& state = states_[device];
        if (state.open.load(std::memory_order_acquire) && state.started.load(std::memory_order_acquire)) {
            state.callback(message, state.context, packed, platform::FrameStamp{});
        }
    }
    bool isOpen(int device) const { return states_[device].open.load(); }
    bool isStarted(int device) const { return states_[device].started.load(); }

    // "open N", "start N", "stop N", "close N" in order; the shared log outlives the fake.
    std::shared_ptr<std::vector<std::string>> callLog = std::make_shared<std::vector<std::string>>();
    std::vector<std::string>& calls = *callLog;

private:
    struct State {
        std::atomic<bool> open{false};
        std::atomic<bool> started{false};
        platform::MidiInCallback callback = nullptr;
        void* context = nullptr;
    };
    class Opened final : public platform::OpenMidiIn {
    public:
        Opened(FakeMidiInDevices& owner, int device) : owner_(owner), device_(device) {}
        ~Opened() override { close(); }
        bool start() override {
            owner_.calls.push_back("start " + std::to_string(device_));
            if (owner_.devices_[device_].failStart) return false;
            owner_.states_[device_].started.store(true);
            return true;
        }
        bool stop() override {
            owner_.calls.push_back("stop " + std::to_string(device_));
            owner_.states_[device_].started.store(false);
            return true;
        }
        void close() override {
            if (!owner_.states_[device_].open.exchange(false)) return;
            owner_.calls.push_back("close " + std::to_string(device_));
        }

    private:
        FakeMidiInDevices& owner_;
        const int device_;
    };

    std::vector<FakeDevice> devices_;
    std::deque<State> states_;
    std::vector<FakeDevice> pending_;  // grows without moving a state a device thread may use
};

}  // namespace miditest
