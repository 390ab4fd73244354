/*
 * Plays two channels through a looping 16-bit stereo device buffer that a timer callback tops up
 * from per-channel rings. Opening creates the device and its buffers, and starting arms the timer
 * and playback. Each tick compares the play cursor with the write position, moves at most one
 * block from both rings into the buffer, then lets the manager refill the rings. Output 0 does
 * this for both channels; the companion just allocates and frees its own ring.
 */
#include "audio/directsound/DXAudioOut.h"

#include "audio/directsound/DXManager.h"
#include "platform/RenderThreadPriority.h"
#include "platform/StatusCodes.h"
#include "platform/directsound/MultimediaTimer.h"

#include <algorithm>
#include <cstring>

using namespace platform;

namespace {

constexpr std::uint32_t kFrameBytes = 4;  // 16-bit stereo

WaveFormat deviceFormat() {
    WaveFormat format;
    format.formatTag = WAVE_FORMAT_PCM;
    format.channels = 2;
    format.samplesPerSec = 44100;
    format.avgBytesPerSec = 4 * 44100;
    format.blockAlign = 4;
    format.bitsPerSample = 16;
    return format;
}

}  // namespace

DXAudioOut::DXAudioOut(std::int32_t streamIndex, const char* streamName, DXManager* owner, const DeviceGuid* guid)
    : AudioOut(streamIndex, streamName), manager(owner), deviceGuid(guid) {}

DXAudioOut::~DXAudioOut() {
    // A stream may be destroyed after a failed open or start, with its timer still running.
    stopTimer();
    if (secondaryBuffer) secondaryBuffer->stop();
    releaseDevice();
}

int DXAudioOut::effectiveBlock() const { return manager->getBufferSize(); }

int DXAudioOut::open(int /*frames*/) {
    // Sized from the largest latency rather than the current one, so a block fills half of it at
    // most: 2 × 4400 gives 8800 frames, or 35200 bytes in the device.
    bufferFrames = 2 * manager->getMaxBufferSize();
    ring.allocate(bufferFrames, effectiveBlock());
    if (companion) return 0;
    writeFrame.store(0, std::memory_order_relaxed);
    releaseDevice();
    if (DirectSoundCreate(deviceGuid, device) != DS_OK || !device) return status::kDxCreateDevice;
    if (device->setCooperativeLevel(manager->getWindow(), DSSCL_PRIORITY) != DS_OK) return status::kDxCooperativeLevel;
    const WaveFormat format = deviceFormat();
    // The primary buffer is described by its flag alone; DirectSound takes its format through
    // setFormat, which needs the priority cooperative level set above.
    BufferDescription primary;
    primary.flags = DSBCAPS_PRIMARYBUFFER;
    if (device->createSoundBuffer(primary, primaryBuffer) != DS_OK || !primaryBuffer ||
        primaryBuffer->setFormat(format) != DS_OK) {
        return status::kDxPrimaryBuffer;
    }
    BufferDescription secondary;
    // GETCURRENTPOSITION2 asks for a more accurate play cursor, which the tick's arithmetic
    // depends on; GLOBALFOCUS keeps the sound audible while another window has the focus.
    secondary.flags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    secondary.bufferBytes = static_cast<std::uint32_t>(bufferFrames) * kFrameBytes;
    secondary.format = &format;
    if (device->createSoundBuffer(secondary, secondaryBuffer) != DS_OK || !secondaryBuffer) {
        secondaryBuffer.reset();
        return status::kDxSecondaryBuffer;
    }
    // Start from silence; a buffer that cannot be locked now is used as it is.
    void* first = nullptr;
    void* second = nullptr;
    std::uint32_t firstBytes = 0;
    std::uint32_t secondBytes = 0;
    if (secondaryBuffer->lock(0, secondary.bufferBytes, &first, &firstBytes, &second, &secondBytes, 0) == DS_OK) {
        if (first != nullptr) std::memset(first, 0, firstBytes);
        if (second != nullptr) std::memset(second, 0, secondBytes);
        secondaryBuffer->unlock(first, firstBytes, second, secondBytes);
    }
    return 0;
}

void DXAudioOut::releaseDevice() {
    secondaryBuffer.reset();
    primaryBuffer.reset();
    device.reset();
}

int DXAudioOut::close() {
    ring.release();
    if (!companion) {
        stopTimer();  // a close without a stop must not leave a tick running on released buffers
        releaseDevice();
    }
    return 0;
}

int DXAudioOut::start() {
    if (companion) return 0;
    busy.store(false, std::memory_order_relaxed);
    // A successful timeBeginPeriod needs a matching timeEndPeriod, so periodBegun records the debt
    // for stopTimer; the failure branch below settles it at once.
    if (timeBeginPeriod(1) != TIMERR_NOERROR) return status::kDxTimer;
    periodBegun = true;
    timerId = timeSetEvent(1, 0, &DXAudioOut::onTimer, reinterpret_cast<std::uintptr_t>(this), TIME_PERIODIC);
    if (timerId == 0) {
        timeEndPeriod(1);
        periodBegun = false;
        return status::kDxTimer;
    }
    timerActive.store(true, std::memory_order_relaxed);
    // The timer's thread renders: its priority is the driver's.
    platform::setRenderThreadPriority(platform::timerThreadPriority());
    if (!secondaryBuffer) return status::kDxNoSecondaryBuffer;
    // The tick retries a Play that fails now; the pending flag goes up before Play so that a
    // tick on the timer's thread never sees a started buffer marked as pending.
    playPending.store(true, std::memory_order_release);
    if (secondaryBuffer->play(DSBPLAY_LOOPING) == DS_OK) playPending.store(false, std::memory_order_release);
    return 0;
}

void DXAudioOut::stopTimer() {
    if (timerActive.load(std::memory_order_relaxed)) {
        timeKillEvent(timerId);  // waits for a running tick to end
        timerId = 0;
        timerActive.store(false, std::memory_order_relaxed);
    }
    if (periodBegun) {
        timeEndPeriod(1);
        periodBegun = false;
    }
}

int DXAudioOut::stop() {
    if (companion) return 0;
    // The timer goes first: a tick with playPending still set could otherwise start the buffer
    // again after the stop.
    stopTimer();
    if (secondaryBuffer) secondaryBuffer->stop();
    return 0;
}

// Tops the ring up to one block, limited to the run before its wrap point. With a block of 4400,
// 4000 frames filled and 300 contiguous, it returns 300; a ring filled beyond the block gives 0,
// not a negative count.
int DXAudioOut::getWritableFrames() {
    if (companion) return 0;
    const int wanted = effectiveBlock() - ring.getFilled();
    return std::max(0, std::min(wanted, ring.getContiguousWritable()));
}

void DXAudioOut::onTimer(std::uint32_t, std::uint32_t, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
    reinterpret_cast<DXAudioOut*>(user)->tick();
}

void DXAudioOut::tick() {
    if (playPending.load(std::memory_order_acquire)) {
        if (!secondaryBuffer || secondaryBuffer->play(DSBPLAY_LOOPING) != DS_OK) return;
        playPending.store(false, std::memory_order_release);
    }
    // A tick that arrives while another is still working gives up here; the guard below clears the
    // flag on whichever return ends this one.
    if (busy.exchange(true, std::memory_order_acquire)) return;
    struct BusyReset {
        std::atomic<bool>& flag;
        ~BusyReset() { flag.store(false, std::memory_order_release); }
    } reset{busy};
    if (!secondaryBuffer) return;

    std::uint32_t playByte = 0;
    std::uint32_t writeByte = 0;
    // A device that failed reports no position: nothing is written and nothing rendered.
    if (secondaryBuffer->getCurrentPosition(&playByte, &writeByte) != DS_OK) return;
    const std::int32_t play = static_cast<std::int32_t>(playByte / kFrameBytes) % bufferFrames;
    const std::int32_t write = writeFrame.load(std::memory_order_relaxed);
    // Distance from the write position forward to the play cursor, around the loop. With 8800
    // frames, play at 1000 and write at 3000, 6800 are free and 2000 queued. Equal positions give
    // 0 free, so the buffer counts as full.
    const std::int32_t free = play >= write ? play - write : bufferFrames + play - write;
    freeFrames.store(free, std::memory_order_relaxed);
    const std::int32_t queued = bufferFrames - free;
    const std::int32_t block = effectiveBlock();
    // With a full block still ahead of the cursor, nothing is written or rendered, which paces the
    // pump to the device's consumption.
    if (queued >= block) return;

    AudioOut* right = manager->getOutput(1);
    const std::int32_t frames = std::min(block, ring.getFilled());
    if (frames > 0) {
        if (secondaryBuffer->lock(static_cast<std::uint32_t>(write) * kFrameBytes,
                                  static_cast<std::uint32_t>(frames) * kFrameBytes, &lockedFirst, &lockedFirstBytes,
                                  &lockedSecond, &lockedSecondBytes, 0) != DS_OK) {
            return;
        }
        lockActive = true;
        // A locked range that crosses the buffer's end comes back as two regions. They are filled
        // in order because each ring read carries on where the previous one ended.
        const auto fill = [&](void* region, std::uint32_t bytes) {
            if (region == nullptr || bytes == 0) return;
            auto* samples = static_cast<std::int16_t*>(region);
            const auto count = static_cast<std::int32_t>(bytes / kFrameBytes);
            ring.readInt16(samples, 0, count);
            if (right != nullptr) right->getRing().readInt16(samples, 1, count);
        };
        fill(lockedFirst, lockedFirstBytes);
        fill(lockedSecond, lockedSecondBytes);
        secondaryBuffer->unlock(lockedFirst, lockedFirstBytes, lockedSecond, lockedSecondBytes);
        lockActive = false;
        // Moves only after a successful lock; 8600 + 400 wraps to 200.
        writeFrame.store((write + frames) % bufferFrames, std::memory_order_relaxed);
    }
    // Runs even when the ring was empty, otherwise nothing would fill it for the first write. What
    // it renders reaches the buffer on a later tick.
    manager->process();
}
