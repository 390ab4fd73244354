/*
 * Imitates DirectSound and the multimedia timer without sound hardware or real time. The system
 * makes devices and they make buffers; devices and secondary buffers work on state objects the
 * test can reach, to set failures and read what was written. The test moves playCursorFrames and
 * calls tick(), which runs the callback given to setEvent on the test's own thread. Both services
 * put the previous one back when destroyed, so nested ones must go in reverse order.
 */
#include "tests/drivers/doubles/TestDirectSound.h"

#include <algorithm>
#include <cstring>

using namespace platform;

namespace testdoubles {

// A frame is 4 bytes, two 16-bit channels: frame 10, channel 1 is at byte 42. The range is not
// checked, so the caller must keep the frame inside bytes.
std::int16_t TestSoundBufferState::sample(std::uint32_t frame, int channel) const {
    std::int16_t value = 0;
    std::memcpy(&value, bytes.data() + frame * 4 + static_cast<std::uint32_t>(channel) * 2, 2);
    return value;
}

namespace {

// primary_ splits the two kinds of buffer: setFormat works on the primary one alone, lock on a
// secondary one alone. The state is shared, so a test holding it can still read the samples after
// the host has released the buffer.
class TestSoundBuffer final : public DirectSoundBuffer {
public:
    TestSoundBuffer(std::shared_ptr<TestDeviceState> device, std::shared_ptr<TestSoundBufferState> state, bool primary)
        : device_(std::move(device)), state_(std::move(state)), primary_(primary) {}

    DsResult setFormat(const WaveFormat& format) override {
        if (!primary_ || device_->formatFails) return DSERR_BADFORMAT;
        device_->primaryFormat = format;
        return DS_OK;
    }
    DsResult lock(std::uint32_t offset, std::uint32_t bytes, void** first, std::uint32_t* firstBytes, void** second,
                  std::uint32_t* secondBytes, std::uint32_t) override {
        ++state_->lockCalls;
        if (primary_ || state_->lockFails) return DSERR_INVALIDCALL;
        const auto size = static_cast<std::uint32_t>(state_->bytes.size());
        if (offset >= size || bytes > size) return DSERR_INVALIDPARAM;
        state_->lastLockOffset = offset;
        state_->lastLockBytes = bytes;
        // A lock that runs past the end comes back in two parts: in a buffer of 35200 bytes, 400
        // bytes from offset 35000 give 200 there and 200 from the start. Without a wrap the second
        // part is null with size 0.
        const std::uint32_t head = std::min(bytes, size - offset);
        *first = state_->bytes.data() + offset;
        *firstBytes = head;
        *second = bytes > head ? state_->bytes.data() : nullptr;
        *secondBytes = bytes - head;
        return DS_OK;
    }
    DsResult unlock(void*, std::uint32_t, void*, std::uint32_t) override { return DS_OK; }
    DsResult play(std::uint32_t flags) override {
        ++state_->playCalls;
        if (state_->playFailuresLeft > 0) {
            // Counts down, so a value of 2 fails two calls and lets the third through.
            --state_->playFailuresLeft;
            return DSERR_BUFFERLOST;
        }
        state_->flags = flags;
        state_->playing = true;
        return DS_OK;
    }
    DsResult stop() override {
        ++state_->stopCalls;
        state_->playing = false;
        return DS_OK;
    }
    DsResult getCurrentPosition(std::uint32_t* play, std::uint32_t* write) override {
        if (state_->positionFails) return DSERR_BUFFERLOST;
        // The cursor is kept in frames but reported in bytes: 44 gives 176.
        const std::uint32_t cursor = state_->playCursorFrames.load(std::memory_order_relaxed) * 4;
        *play = cursor;
        *write = cursor;
        return DS_OK;
    }

private:
    std::shared_ptr<TestDeviceState> device_;
    std::shared_ptr<TestSoundBufferState> state_;
    bool primary_;
};

class TestDevice final : public DirectSoundDevice {
public:
    explicit TestDevice(std::shared_ptr<TestDeviceState> state) : state_(std::move(state)) {
        ++state_->devicesCreated;
        ++state_->devicesAlive;
    }
    ~TestDevice() override { --state_->devicesAlive; }
    DsResult setCooperativeLevel(void* window, std::uint32_t level) override {
        if (state_->cooperativeFails) return DSERR_INVALIDPARAM;
        state_->window = window;
        state_->cooperativeLevel = level;
        return DS_OK;
    }
    DsResult createSoundBuffer(const BufferDescription& description,
                               std::unique_ptr<DirectSoundBuffer>& buffer) override {
        const bool primary = (description.flags & DSBCAPS_PRIMARYBUFFER) != 0;
        if (primary ? state_->primaryFails : state_->secondaryFails) return DSERR_OUTOFMEMORY;
        auto bufferState = std::make_shared<TestSoundBufferState>();
        if (!primary) {
            // Two such bytes read as the sample -21589, so a part the host neither cleared nor
            // filled can't pass for silence.
            bufferState->bytes.assign(description.bufferBytes, 0xAB);  // garbage until cleared
            state_->secondaryFormat = *description.format;
            state_->secondary = bufferState;
        }
        buffer = std::make_unique<TestSoundBuffer>(state_, bufferState, primary);
        return DS_OK;
    }

private:
    std::shared_ptr<TestDeviceState> state_;
};

}  // namespace

TestDirectSoundSystem::TestDirectSoundSystem(std::vector<std::string> deviceNames)
    : names(std::move(deviceNames)), previous_(setDirectSoundSystem(this)) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        DeviceGuid guid{};
        guid[0] = static_cast<std::uint8_t>(i + 1);
        guids.push_back(guid);
    }
}

TestDirectSoundSystem::~TestDirectSoundSystem() { setDirectSoundSystem(previous_); }

DsResult TestDirectSoundSystem::enumerate(DsEnumerateCallback callback, void* context) {
    // The default entry comes first and has a null guid. A callback that returns false ends the
    // listing, and the result is still DS_OK.
    if (!callback(nullptr, "Primary Sound Driver", "", context)) return DS_OK;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string module = "test" + std::to_string(i);
        if (!callback(&guids[i], names[i].c_str(), module.c_str(), context)) break;
    }
    return DS_OK;
}

DsResult TestDirectSoundSystem::create(const DeviceGuid* guid, std::unique_ptr<DirectSoundDevice>& device) {
    lastCreatedGuid = guid;
    if (state->createFails) return DSERR_NODRIVER;
    device = std::make_unique<TestDevice>(state);
    return DS_OK;
}

ManualTimerService::ManualTimerService() : previous_(setTimerService(this)) {}
ManualTimerService::~ManualTimerService() { setTimerService(previous_); }

MmResult ManualTimerService::beginPeriod(std::uint32_t) {
    if (beginFails) return TIMERR_NOCANDO;
    ++periodsBegun;
    return TIMERR_NOERROR;
}

MmResult ManualTimerService::endPeriod(std::uint32_t) {
    ++periodsEnded;
    return TIMERR_NOERROR;
}

// Holds one event at a time: a second setEvent replaces the first. Ids start at 1, as 0 is the
// answer for failure.
std::uint32_t ManualTimerService::setEvent(std::uint32_t delay, std::uint32_t, TimerCallback callback,
                                           std::uintptr_t user, std::uint32_t flags) {
    if (setEventFails) return 0;
    lastDelay = delay;
    lastFlags = flags;
    callback_ = callback;
    user_ = user;
    return ++id_;
}

MmResult ManualTimerService::killEvent(std::uint32_t timerId) {
    // id_ keeps its value after a kill, so the null check is what refuses a second kill of the
    // same event.
    if (timerId != id_ || callback_ == nullptr) return MMSYSERR_INVALPARAM;
    callback_ = nullptr;
    return TIMERR_NOERROR;
}

bool ManualTimerService::tick() {
    if (callback_ == nullptr) return false;
    callback_(id_, 0, user_, 0, 0);
    return true;
}

}  // namespace testdoubles
