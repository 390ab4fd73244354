#pragma once
// A DirectSound-like playback layer: a device listing whose first entry (without identifier) is
// the system default, device objects, a primary buffer that carries the device format and one
// looping secondary buffer per device kept in memory, written through Lock/Unlock and played from
// its own feeding thread. Result codes follow the DirectSound values.
//
// The system behind the calls can be replaced (setDirectSoundSystem) so that tests can put a
// device of their own in place of ALSA.

#include <array>
#include <cstdint>
#include <memory>

namespace platform {

using DsResult = std::int32_t;

constexpr DsResult DS_OK = 0;
constexpr DsResult DSERR_ALLOCATED = static_cast<DsResult>(0x8878000A);
constexpr DsResult DSERR_CONTROLUNAVAIL = static_cast<DsResult>(0x8878001E);
constexpr DsResult DSERR_INVALIDPARAM = static_cast<DsResult>(0x80070057);
constexpr DsResult DSERR_INVALIDCALL = static_cast<DsResult>(0x88780032);
constexpr DsResult DSERR_GENERIC = static_cast<DsResult>(0x80004005);
constexpr DsResult DSERR_BADFORMAT = static_cast<DsResult>(0x88780064);
constexpr DsResult DSERR_OUTOFMEMORY = static_cast<DsResult>(0x8007000E);
constexpr DsResult DSERR_NODRIVER = static_cast<DsResult>(0x88780078);
constexpr DsResult DSERR_BUFFERLOST = static_cast<DsResult>(0x88780096);

constexpr std::uint32_t DSSCL_NORMAL = 1;
constexpr std::uint32_t DSSCL_PRIORITY = 2;
constexpr std::uint32_t DSSCL_EXCLUSIVE = 3;
constexpr std::uint32_t DSSCL_WRITEPRIMARY = 4;

constexpr std::uint32_t DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr std::uint32_t DSBCAPS_GLOBALFOCUS = 0x00008000;
constexpr std::uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

constexpr std::uint32_t DSBPLAY_LOOPING = 0x00000001;
constexpr std::uint32_t DSBLOCK_ENTIREBUFFER = 0x00000002;

constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

using DeviceGuid = std::array<std::uint8_t, 16>;

struct WaveFormat {
    std::uint16_t formatTag = WAVE_FORMAT_PCM;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
};

struct BufferDescription {
    std::uint32_t flags = 0;
    std::uint32_t bufferBytes = 0;       // 0 for the primary buffer
    const WaveFormat* format = nullptr;  // null for the primary buffer
};

class DirectSoundBuffer {
public:
    virtual ~DirectSoundBuffer() = default;
    virtual DsResult setFormat(const WaveFormat& format) = 0;
    // Up to two regions: the second one, when the range wraps, starts at the buffer's start.
    virtual DsResult lock(std::uint32_t offset, std::uint32_t bytes, void** first, std::uint32_t* firstBytes,
                          void** second, std::uint32_t* secondBytes, std::uint32_t flags) = 0;
    virtual DsResult unlock(void* first, std::uint32_t firstBytes, void* second, std::uint32_t secondBytes) = 0;
    virtual DsResult play(std::uint32_t flags) = 0;
    virtual DsResult stop() = 0;
    // Byte offsets: the play cursor is where the device takes its next sample from; nothing at or
    // after the write cursor has been taken yet.
    virtual DsResult getCurrentPosition(std::uint32_t* play, std::uint32_t* write) = 0;
};

class DirectSoundDevice {
public:
    virtual ~DirectSoundDevice() = default;
    virtual DsResult setCooperativeLevel(void* window, std::uint32_t level) = 0;
    virtual DsResult createSoundBuffer(const BufferDescription& description,
                                       std::unique_ptr<DirectSoundBuffer>& buffer) = 0;
};

// Called once per device: identifier (null for the default entry), description, module.
// Returning false ends the listing.
using DsEnumerateCallback = bool (*)(const DeviceGuid* guid, const char* description, const char* module,
                                     void* context);

class DirectSoundSystem {
public:
    virtual ~DirectSoundSystem() = default;
    virtual DsResult enumerate(DsEnumerateCallback callback, void* context) = 0;
    // A null guid opens the system default device.
    virtual DsResult create(const DeviceGuid* guid, std::unique_ptr<DirectSoundDevice>& device) = 0;
};

DsResult DirectSoundEnumerateA(DsEnumerateCallback callback, void* context);
DsResult DirectSoundCreate(const DeviceGuid* guid, std::unique_ptr<DirectSoundDevice>& device);

// Replaces the system behind the two calls above (not owned); null restores ALSA. Returns the
// one installed before.
DirectSoundSystem* setDirectSoundSystem(DirectSoundSystem* system);

}  // namespace platform
