#pragma once
// The host side of the ASIO-style interface: the list of installed drivers, loading one by name
// and the calls on the loaded driver. One driver is loaded per process at a time, as with the
// interface this stands in for. Every call except ASIOOutputReady belongs to the host's control
// thread; ASIOOutputReady is made from inside a buffer switch.

#include "platform/RealTime.h"
#include "platform/asio/AsioTypes.h"

#include <cstdint>

namespace platform {

class AsioDriverList {
public:
    AsioDriverList() = default;
    ~AsioDriverList();
    AsioDriverList(const AsioDriverList&) = delete;
    AsioDriverList& operator=(const AsioDriverList&) = delete;

    // Copies up to maxDrivers names (each cut to 31 bytes and terminated) into buffers of
    // kAsioNameBytes; returns how many were written.
    std::int32_t getDriverNames(char** names, std::int32_t maxDrivers);
    // Releases any loaded driver, then creates the named one; false when there is none.
    bool loadDriver(const char* name);
    void removeCurrentDriver();
};

ASIOError ASIOInit(ASIODriverInfo* info);
// Releases the loaded driver.
ASIOError ASIOExit();
ASIOError ASIOStart();
ASIOError ASIOStop();
ASIOError ASIOGetChannels(std::int32_t* inputs, std::int32_t* outputs);
ASIOError ASIOGetLatencies(std::int32_t* input, std::int32_t* output);
ASIOError ASIOGetBufferSize(std::int32_t* minimum, std::int32_t* maximum, std::int32_t* preferred,
                            std::int32_t* granularity);
ASIOError ASIOCanSampleRate(ASIOSampleRate rate);
ASIOError ASIOGetSampleRate(ASIOSampleRate* rate);
ASIOError ASIOSetSampleRate(ASIOSampleRate rate);
ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info);
ASIOError ASIOCreateBuffers(ASIOBufferInfo* infos, std::int32_t channelCount, std::int32_t bufferSize,
                            const ASIOCallbacks* callbacks);
ASIOError ASIODisposeBuffers();
ASIOError ASIOControlPanel();
TV_REALTIME ASIOError ASIOOutputReady();

}  // namespace platform
