/*
 * Implements a DirectSound-style interface over ALSA playback: listing outputs, opening one, and
 * playing a looping 16-bit buffer on it. A device and its buffers share one PCM, whose format is
 * fixed while a secondary buffer exists. The host writes samples through lock and unlock; the
 * secondary buffer's feeder thread copies them to ALSA a period at a time and moves the cursor
 * that getCurrentPosition reports. Play, stop and destruction steer that thread through one atomic
 * command, and stop waits for it to leave the PCM. The public entry points go to the ALSA system
 * unless another has been installed.
 */
#include "platform/directsound/AlsaDirectSound.h"

#include "platform/ErrorReporter.h"
#include "platform/HandOverGate.h"
#include "platform/directsound/AlsaOutputList.h"
#include "platform/directsound/AlsaQuietOpen.h"
#include "platform/directsound/ThreadPriority.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace platform {
namespace {

// At 48000 Hz these two ask for periods of 240 frames in a buffer of 960. ALSA takes them as
// wishes and may settle on other sizes.
constexpr unsigned kPeriodMicroseconds = 5000;
constexpr unsigned kBufferMicroseconds = 20000;
// A device that takes nothing for this long while playing has failed (a server gone away).
constexpr auto kStallLimit = std::chrono::seconds(2);
// Bounds a single wait for room, so that the feeder gets back to reading the command even when the
// device takes nothing.
constexpr int kWaitMilliseconds = 10;

// The buffers are 16-bit; outputs such as JACK's take only floats. A plug in front converts
// whatever the output takes, and passes through what it already takes unchanged.
std::string throughPlug(const std::string& name) {
    if (name.find_first_of("'\"") != std::string::npos) return name;  // not to be quoted: opened as it is
    return "plug:'" + name + "'";
}

// FNV-1a over the name's bytes. The unsigned loop variable keeps bytes above 127 from being
// sign-extended into the upper bits, and the basis is a parameter so that one name can give two
// different hashes.
std::uint64_t fnv1a(const std::string& text, std::uint64_t basis) {
    std::uint64_t hash = basis;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// The ALSA PCM a device object and its buffers share; closed when the last of them goes.
struct AlsaPcm {
    explicit AlsaPcm(snd_pcm_t* h, std::string n) : handle(h), name(std::move(n)) {}
    ~AlsaPcm() { snd_pcm_close(handle); }
    AlsaPcm(const AlsaPcm&) = delete;
    AlsaPcm& operator=(const AlsaPcm&) = delete;

    // Brings the PCM to the wanted format. Only 16-bit mono or stereo passes, with a blockAlign of
    // 2 or 4 to match. Both the primary buffer's setFormat and the creation of a secondary buffer
    // come through here, so a secondary buffer's own format replaces one set earlier.
    DsResult configure(const WaveFormat& wanted) {
        if (wanted.formatTag != WAVE_FORMAT_PCM || wanted.bitsPerSample != 16 || wanted.channels < 1 ||
            wanted.channels > 2 || wanted.blockAlign != wanted.channels * 2 || wanted.samplesPerSec == 0) {
            return DSERR_BADFORMAT;
        }
        // Tested before secondaryExists, so asking again for the format in force succeeds even
        // while a secondary buffer exists.
        if (configured && std::memcmp(&format, &wanted, sizeof format) == 0) return DS_OK;
        if (secondaryExists) return DSERR_INVALIDCALL;  // the format belongs to the playing buffer
        snd_pcm_hw_params_t* hw = nullptr;
        snd_pcm_hw_params_alloca(&hw);
        unsigned rate = wanted.samplesPerSec;
        unsigned periodTime = kPeriodMicroseconds;
        unsigned bufferTime = kBufferMicroseconds;
        int dir = 0;
        if (configured) snd_pcm_hw_free(handle);
        // Cleared before the attempt: if a step below fails, the old parameters are already
        // released, and the next call must not take them as still in force.
        configured = false;
        // The rate call may settle on a neighbour, such as 48000 for a wanted 44100, so its result
        // is compared; samples played at another rate would change pitch.
        if (snd_pcm_hw_params_any(handle, hw) < 0 ||
            snd_pcm_hw_params_set_access(handle, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
            snd_pcm_hw_params_set_format(handle, hw, SND_PCM_FORMAT_S16_LE) < 0 ||
            snd_pcm_hw_params_set_channels(handle, hw, wanted.channels) < 0 ||
            snd_pcm_hw_params_set_rate_near(handle, hw, &rate, nullptr) < 0 || rate != wanted.samplesPerSec) {
            return DSERR_BADFORMAT;
        }
        // These results are not checked because the times are only preferences. The period really
        // granted is read back below, and the feeder's block size follows from it.
        snd_pcm_hw_params_set_period_time_near(handle, hw, &periodTime, &dir);
        snd_pcm_hw_params_set_buffer_time_near(handle, hw, &bufferTime, &dir);
        if (snd_pcm_hw_params(handle, hw) < 0) return DSERR_BADFORMAT;
        snd_pcm_uframes_t period = 0;
        snd_pcm_hw_params_get_period_size(hw, &period, &dir);
        periodFrames = period > 0 ? period : 256;
        snd_pcm_sw_params_t* sw = nullptr;
        snd_pcm_sw_params_alloca(&sw);
        if (snd_pcm_sw_params_current(handle, sw) == 0) {
            // The feeder is woken once a whole period fits, and ALSA starts the stream by itself
            // when the first period has been written, which is why feed has no explicit start
            // call.
            snd_pcm_sw_params_set_avail_min(handle, sw, periodFrames);
            snd_pcm_sw_params_set_start_threshold(handle, sw, periodFrames);
            snd_pcm_sw_params(handle, sw);
        }
        format = wanted;
        configured = true;
        return DS_OK;
    }

    snd_pcm_t* handle;
    std::string name;
    bool configured = false;
    // Set for the life of a secondary buffer; while it is set, a second one and any change of
    // format are refused.
    bool secondaryExists = false;
    WaveFormat format{};
    snd_pcm_uframes_t periodFrames = 256;
};

// Carries the format and nothing else: setFormat is the one call that reaches the PCM, play and
// stop succeed without effect, and both cursors read zero.
class AlsaPrimaryBuffer final : public DirectSoundBuffer {
public:
    explicit AlsaPrimaryBuffer(std::shared_ptr<AlsaPcm> pcm) : pcm_(std::move(pcm)) {}
    DsResult setFormat(const WaveFormat& format) override { return pcm_->configure(format); }
    DsResult lock(std::uint32_t, std::uint32_t, void**, std::uint32_t*, void**, std::uint32_t*,
                  std::uint32_t) override {
        return DSERR_INVALIDCALL;  // the device mixes nothing: only the secondary buffer holds samples
    }
    DsResult unlock(void*, std::uint32_t, void*, std::uint32_t) override { return DSERR_INVALIDCALL; }
    DsResult play(std::uint32_t) override { return DS_OK; }
    DsResult stop() override { return DS_OK; }
    DsResult getCurrentPosition(std::uint32_t* play, std::uint32_t* write) override {
        if (play != nullptr) *play = 0;
        if (write != nullptr) *write = 0;
        return DS_OK;
    }

private:
    std::shared_ptr<AlsaPcm> pcm_;
};

// The looping buffer. The host writes a private copy through Lock and publishes it into the
// shared samples at Unlock with atomic stores; the feeding thread reads the shared samples with
// atomic loads. So a host that falls behind makes the device replay old samples (as a sound
// card would), never a torn read.
class AlsaSecondaryBuffer final : public DirectSoundBuffer {
public:
    // Needs a PCM that is already configured, since the frame size, channel count and period are
    // read from it here. For 8000 bytes of 16-bit stereo there are 2000 frames, and 4000 samples
    // in each of shared_ and staged_, all silent at first.
    AlsaSecondaryBuffer(std::shared_ptr<AlsaPcm> pcm, std::uint32_t bytes)
        : pcm_(std::move(pcm)),
          bytes_(bytes),
          frameBytes_(pcm_->format.blockAlign),
          frames_(bytes / pcm_->format.blockAlign),
          shared_(bytes / 2, 0),
          staged_(bytes / 2, 0),
          scratch_(pcm_->periodFrames * pcm_->format.channels, 0) {
        pcm_->secondaryExists = true;
        // Started last, when the fields that feed reads have their values. The thread parks at
        // once, because the command begins as kStop.
        feeder_ = std::thread([this] { feed(); });
    }

    ~AlsaSecondaryBuffer() override {
        command_.store(kQuit, std::memory_order_release);
        command_.notify_all();
        // The join comes before the drop and before the format is released, because the feeder may
        // use the handle and the samples until its loop ends.
        if (feeder_.joinable()) feeder_.join();
        snd_pcm_drop(pcm_->handle);
        pcm_->secondaryExists = false;
    }
    AlsaSecondaryBuffer(const AlsaSecondaryBuffer&) = delete;
    AlsaSecondaryBuffer& operator=(const AlsaSecondaryBuffer&) = delete;

    DsResult setFormat(const WaveFormat&) override { return DSERR_INVALIDCALL; }

    // Hands out pointers into staged_, so nothing written is heard before unlock. A region that
    // runs past the end comes back in two parts: in 8000 bytes, offset 6000 with length 4000 gives
    // 2000 bytes there and 2000 from the start. Offset and length must be even, because whole
    // 16-bit samples are published.
    DsResult lock(std::uint32_t offset, std::uint32_t bytes, void** first, std::uint32_t* firstBytes, void** second,
                  std::uint32_t* secondBytes, std::uint32_t flags) override {
        if (first == nullptr || firstBytes == nullptr) return DSERR_INVALIDPARAM;
        if ((flags & DSBLOCK_ENTIREBUFFER) != 0) {
            offset = 0;
            bytes = bytes_;
        }
        if (offset >= bytes_ || bytes == 0 || bytes > bytes_ || offset % 2 != 0 || bytes % 2 != 0) {
            return DSERR_INVALIDPARAM;
        }
        auto* base = reinterpret_cast<std::uint8_t*>(staged_.data());
        const std::uint32_t head = std::min(bytes, bytes_ - offset);
        *first = base + offset;
        *firstBytes = head;
        if (second != nullptr) *second = bytes > head ? base : nullptr;
        if (secondBytes != nullptr) *secondBytes = bytes - head;
        return DS_OK;
    }

    // Both parts are tried even when the first is rejected, and the first error is the one
    // returned. A null or empty part counts as done.
    DsResult unlock(void* first, std::uint32_t firstBytes, void* second, std::uint32_t secondBytes) override {
        const DsResult a = publish(first, firstBytes);
        const DsResult b = publish(second, secondBytes);
        return a != DS_OK ? a : b;
    }

    // Only posts the command; the feeder prepares the PCM and goes on from the position where it
    // last stopped. Nothing clears failed_, so after a device failure this buffer keeps answering
    // DSERR_BUFFERLOST and a new one has to be created.
    DsResult play(std::uint32_t flags) override {
        if ((flags & DSBPLAY_LOOPING) == 0) return DSERR_INVALIDPARAM;  // only looping playback is offered
        if (failed_.load(std::memory_order_acquire)) return DSERR_BUFFERLOST;
        command_.store(kPlay, std::memory_order_release);
        command_.notify_all();
        return DS_OK;
    }

    DsResult stop() override {
        // Only kPlay is replaced, so a repeated stop posts nothing but still waits below.
        if (command_.load(std::memory_order_acquire) == kPlay) {
            command_.store(kStop, std::memory_order_seq_cst);
            command_.notify_all();
        }
        // Stop is synchronous: the cursor stands still once it returns. The feeder waits at most
        // a few milliseconds in ALSA, so this ends quickly even when the device has failed. One
        // that does not has its samples kept: only the destructor, which joins it, frees them.
        if (stretches_.waitForLeave(deadlineIn(kStopWait))) return DS_OK;
        reportError({Problem::AudioThreadStuck, 0, "Direct X"});
        return DSERR_GENERIC;
    }

    // The play cursor is the next frame to be handed to ALSA, so what is heard lags behind it by
    // whatever ALSA has queued. The write cursor is one period further on, wrapped: with 2000
    // frames of 4 bytes, a period of 240 and the cursor at 1900, play is byte 7600 and write is
    // frame 140, byte 560.
    DsResult getCurrentPosition(std::uint32_t* play, std::uint32_t* write) override {
        if (failed_.load(std::memory_order_acquire)) return DSERR_BUFFERLOST;
        const std::uint32_t cursor = cursor_.load(std::memory_order_acquire);
        if (play != nullptr) *play = cursor * frameBytes_;
        if (write != nullptr) {
            const auto ahead = static_cast<std::uint32_t>(pcm_->periodFrames);
            *write = ((cursor + ahead) % frames_) * frameBytes_;
        }
        return DS_OK;
    }

private:
    static constexpr int kStop = 0;
    static constexpr int kPlay = 1;
    static constexpr int kQuit = 2;
    static constexpr std::chrono::milliseconds kStopWait{1000};

    DsResult publish(void* region, std::uint32_t bytes) {
        if (region == nullptr || bytes == 0) return DS_OK;
        auto* base = reinterpret_cast<std::uint8_t*>(staged_.data());
        auto* start = static_cast<std::uint8_t*>(region);
        // The region must lie inside staged_ and on a sample boundary. It is not compared with an
        // earlier lock, of which no record is kept.
        if (start < base || start + bytes > base + bytes_ || (start - base) % 2 != 0 || bytes % 2 != 0) {
            return DSERR_INVALIDPARAM;
        }
        const std::size_t from = static_cast<std::size_t>(start - base) / 2;
        const std::size_t count = bytes / 2;
        for (std::size_t i = from; i < from + count; ++i) {
            // Relaxed order is enough because each sample stands alone; the feeder may pick up
            // part of a new region together with part of the old one.
            std::atomic_ref<std::uint16_t>(shared_[i]).store(staged_[i], std::memory_order_relaxed);
        }
        return DS_OK;
    }

    // The feeder's loop: it parks while there is nothing to play, and otherwise copies one period
    // from shared_ to the PCM whenever that much room is free. It touches the PCM only inside a
    // stretch, which is what lets stop rely on the stretch having ended.
    void feed() {
        raiseThisThreadPriority(5);
        snd_pcm_t* pcm = pcm_->handle;
        const std::uint32_t channels = pcm_->format.channels;
        const auto period = static_cast<std::uint32_t>(pcm_->periodFrames);
        std::uint32_t position = 0;
        // Held from prepare to drop: stop waits until the stretch it interrupts has ended.
        std::optional<HandOverGate::Inside> stretch;
        while (true) {
            const int command = command_.load(std::memory_order_seq_cst);
            if (command == kQuit) break;
            if (command == kStop || failed_.load(std::memory_order_relaxed)) {
                if (stretch) {
                    // Drop discards the queued frames instead of playing them out, and it comes
                    // before the stretch ends so that the device is already halted when stop
                    // returns.
                    snd_pcm_drop(pcm);
                    stretch.reset();
                }
                // Sleeps until the command differs from the one just read. After a failure that
                // one may be kPlay itself, so the thread stays parked until a stop or quit instead
                // of spinning.
                command_.wait(command, std::memory_order_acquire);
                continue;
            }
            if (!stretch) {
                // Entered before the command is looked at again: a stop stored before the entry
                // is seen here, one stored after it waits for this stretch.
                stretch.emplace(stretches_);
                if (command_.load(std::memory_order_seq_cst) != kPlay) {
                    stretch.reset();
                    continue;
                }
                // A dropped PCM takes no samples until it is prepared again. The stall clock
                // restarts here too, or the time spent stopped would count as a stall.
                snd_pcm_prepare(pcm);
                lastProgress_ = std::chrono::steady_clock::now();
            }
            snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
            // A negative count is an error such as an underrun. After a recovery the loop carries
            // on from the same position, so no samples are skipped.
            if (avail < 0) {
                recoverOrFail(static_cast<int>(avail));
                continue;
            }
            if (static_cast<std::uint32_t>(avail) < period) {
                // Zero means the wait timed out and a negative value is an error; the stall check
                // then catches a device that keeps timing out.
                const int waited = snd_pcm_wait(pcm, kWaitMilliseconds);
                if (waited < 0) recoverOrFail(waited);
                checkStall();
                continue;
            }
            const std::uint32_t n = period;
            for (std::uint32_t f = 0; f < n; ++f) {
                // The wrap is taken for each frame, so a period may span the end of the buffer: at
                // position 1900 of 2000 with a period of 240, the first 100 frames come from the
                // end and the other 140 from the start.
                const std::size_t source = static_cast<std::size_t>((position + f) % frames_) * channels;
                for (std::uint32_t c = 0; c < channels; ++c) {
                    scratch_[f * channels + c] =
                        std::atomic_ref<std::uint16_t>(shared_[source + c]).load(std::memory_order_relaxed);
                }
            }
            const snd_pcm_sframes_t written = snd_pcm_writei(pcm, scratch_.data(), n);
            if (written < 0) {
                recoverOrFail(static_cast<int>(written));
                continue;
            }
            if (written > 0) {
                // A write may be short, so the position moves by the frames actually taken; the
                // rest is copied afresh in the next round.
                position = (position + static_cast<std::uint32_t>(written)) % frames_;
                cursor_.store(position, std::memory_order_release);
                lastProgress_ = std::chrono::steady_clock::now();
            }
        }
    }

    // Treats -EAGAIN as no room yet and waits briefly. Other errors go to snd_pcm_recover, told to
    // stay silent, and one it cannot mend marks the buffer as lost. A device that recovers over
    // and over without taking a frame still runs into the stall check.
    void recoverOrFail(int error) {
        if (error == -EAGAIN) {
            snd_pcm_wait(pcm_->handle, kWaitMilliseconds);
        } else if (snd_pcm_recover(pcm_->handle, error, 1) < 0) {
            failed_.store(true, std::memory_order_release);
            return;
        }
        checkStall();
    }

    void checkStall() {
        if (std::chrono::steady_clock::now() - lastProgress_ > kStallLimit) {
            failed_.store(true, std::memory_order_release);
        }
    }

    std::shared_ptr<AlsaPcm> pcm_;
    std::uint32_t bytes_;
    std::uint32_t frameBytes_;
    std::uint32_t frames_;
    std::vector<std::uint16_t> shared_;
    // The host's side of the samples: lock points into it, and the feeder does not read it.
    std::vector<std::uint16_t> staged_;
    std::vector<std::uint16_t> scratch_;                    // feeder only
    std::chrono::steady_clock::time_point lastProgress_{};  // feeder only
    std::atomic<int> command_{kStop};
    HandOverGate stretches_;
    std::atomic<bool> failed_{false};
    // Counted in frames, not bytes, and stored by the feeder only after ALSA has taken them.
    std::atomic<std::uint32_t> cursor_{0};
    std::thread feeder_;
};

class AlsaDevice final : public DirectSoundDevice {
public:
    explicit AlsaDevice(std::shared_ptr<AlsaPcm> pcm) : pcm_(std::move(pcm)) {}

    DsResult setCooperativeLevel(void* /*window*/, std::uint32_t level) override {
        // ALSA has no focus to share: every level is granted as asked.
        return level >= DSSCL_NORMAL && level <= DSSCL_WRITEPRIMARY ? DS_OK : DSERR_INVALIDPARAM;
    }

    DsResult createSoundBuffer(const BufferDescription& description,
                               std::unique_ptr<DirectSoundBuffer>& buffer) override {
        buffer.reset();
        // A primary description must carry neither size nor format, since its format comes later
        // through setFormat.
        if ((description.flags & DSBCAPS_PRIMARYBUFFER) != 0) {
            if (description.bufferBytes != 0 || description.format != nullptr) return DSERR_INVALIDPARAM;
            buffer = std::make_unique<AlsaPrimaryBuffer>(pcm_);
            return DS_OK;
        }
        if (description.format == nullptr) return DSERR_INVALIDPARAM;
        if (pcm_->secondaryExists) return DSERR_ALLOCATED;  // one stream per device: nothing mixes here
        const WaveFormat& format = *description.format;
        // The size must be a whole number of frames and at least two: for 16-bit stereo, 8 bytes
        // is the smallest accepted, while 4 and 10 are refused.
        if (format.blockAlign == 0 || description.bufferBytes == 0 ||
            description.bufferBytes % format.blockAlign != 0 || description.bufferBytes / format.blockAlign < 2) {
            return DSERR_INVALIDPARAM;
        }
        const DsResult configured = pcm_->configure(format);
        if (configured != DS_OK) return configured;
        try {
            buffer = std::make_unique<AlsaSecondaryBuffer>(pcm_, description.bufferBytes);
        } catch (const std::bad_alloc&) {
            return DSERR_OUTOFMEMORY;
        } catch (...) {
            return DSERR_GENERIC;
        }
        return DS_OK;
    }

private:
    std::shared_ptr<AlsaPcm> pcm_;
};

class AlsaSystem final : public DirectSoundSystem {
public:
    DsResult enumerate(DsEnumerateCallback callback, void* context) override {
        if (callback == nullptr) return DSERR_INVALIDPARAM;
        // The null guid stands for the default output, which create opens by the name "default". A
        // callback that returns false ends the listing, which still counts as success.
        if (!callback(nullptr, "Primary Sound Driver", "", context)) return DS_OK;
        for (const auto& device : listAlsaPlaybackDevices()) {
            if (!callback(&device.guid, device.description.c_str(), device.name.c_str(), context)) break;
        }
        return DS_OK;
    }

    DsResult create(const DeviceGuid* guid, std::unique_ptr<DirectSoundDevice>& device) override {
        device.reset();
        std::string name = "default";
        if (guid != nullptr) {
            // Resolved without asking the sound servers again: one that went away since the
            // listing fails at the open below, as a device that went away does.
            const auto names = alsaOpenableNames(readAlsaPcmHints());
            // No table of ids is kept: each candidate name is hashed again and compared, so an id
            // from an earlier listing works as long as the output keeps its name.
            auto it =
                std::find_if(names.begin(), names.end(), [&](const auto& n) { return guidForAlsaName(n) == *guid; });
            if (it == names.end()) return DSERR_NODRIVER;
            name = *it;
        }
        snd_pcm_t* handle = nullptr;
        // A configuration without ALSA's "plug" definition gets the output as it is.
        if (tarvessa_alsa_open_quietly(&handle, throughPlug(name).c_str()) < 0 &&
            snd_pcm_open(&handle, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
            return DSERR_NODRIVER;
        }
        device = std::make_unique<AlsaDevice>(std::make_shared<AlsaPcm>(handle, name));
        return DS_OK;
    }
};

}  // namespace

// Derives the id from the name alone, so one name gives the same id in every run. Two 64-bit
// hashes fill the 16 bytes, high byte first: i = 0 shifts by 56 and i = 7 by 0. The second basis
// is mixed with the first hash to make the halves differ.
DeviceGuid guidForAlsaName(const std::string& name) {
    const std::uint64_t high = fnv1a(name, 0xcbf29ce484222325ULL);
    const std::uint64_t low = fnv1a(name, 0x84222325cbf29ce4ULL ^ high);
    DeviceGuid guid{};
    for (int i = 0; i < 8; ++i) {
        guid[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
        guid[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
    }
    return guid;
}

std::vector<AlsaPlaybackDevice> listAlsaPlaybackDevices() {
    std::vector<AlsaPlaybackDevice> devices;
    for (auto& output : chooseAlsaOutputs(readAlsaPcmHints(), alsaConfigHasDefault(), alsaPcmRole, alsaPcmOpens)) {
        devices.push_back({guidForAlsaName(output.name), std::move(output.description), output.name});
    }
    return devices;
}

DirectSoundSystem& alsaDirectSoundSystem() {
    static AlsaSystem system;
    return system;
}

namespace {
// Null selects the ALSA system. The pointer is not owned, so an installed system must outlive the
// calls that may reach it.
std::atomic<DirectSoundSystem*> installedSystem{nullptr};

DirectSoundSystem& currentSystem() {
    DirectSoundSystem* s = installedSystem.load(std::memory_order_acquire);
    return s != nullptr ? *s : alsaDirectSoundSystem();
}
}  // namespace

DsResult DirectSoundEnumerateA(DsEnumerateCallback callback, void* context) {
    return currentSystem().enumerate(callback, context);
}

DsResult DirectSoundCreate(const DeviceGuid* guid, std::unique_ptr<DirectSoundDevice>& device) {
    return currentSystem().create(guid, device);
}

// Returns the system installed before, or null if there was none; passing that value back restores
// the earlier state. Devices already created are not touched.
DirectSoundSystem* setDirectSoundSystem(DirectSoundSystem* system) {
    return installedSystem.exchange(system, std::memory_order_acq_rel);
}

}  // namespace platform
