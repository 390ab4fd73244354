#pragma once
// One ASIO-style driver: the calls a host makes on a loaded driver, as virtual functions. The
// host reaches the driver only through the free functions of AsioHost.h, which forward here.
// Buffer switches arrive on the driver's own thread through the callbacks given to
// createBuffers; every other call comes from the host's control thread.

#include "platform/RealTime.h"
#include "platform/asio/AsioTypes.h"

namespace platform {

class AsioDriver {
public:
    virtual ~AsioDriver() = default;

    // Connects to the device; false when it is not there. sysRef is the host's main window.
    virtual bool init(void* sysRef) = 0;
    virtual void getDriverName(char name[kAsioNameBytes]) = 0;
    virtual std::int32_t getDriverVersion() = 0;
    // Why init failed, for the host to show.
    virtual void getErrorMessage(char text[kAsioErrorMessageBytes]) = 0;

    virtual ASIOError start() = 0;
    virtual ASIOError stop() = 0;
    virtual ASIOError getChannels(std::int32_t* inputs, std::int32_t* outputs) = 0;
    virtual ASIOError getLatencies(std::int32_t* input, std::int32_t* output) = 0;
    virtual ASIOError getBufferSize(std::int32_t* minimum, std::int32_t* maximum, std::int32_t* preferred,
                                    std::int32_t* granularity) = 0;
    virtual ASIOError canSampleRate(ASIOSampleRate rate) = 0;
    virtual ASIOError getSampleRate(ASIOSampleRate* rate) = 0;
    virtual ASIOError setSampleRate(ASIOSampleRate rate) = 0;
    virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
    virtual ASIOError createBuffers(ASIOBufferInfo* infos, std::int32_t channelCount, std::int32_t bufferSize,
                                    const ASIOCallbacks* callbacks) = 0;
    virtual ASIOError disposeBuffers() = 0;
    virtual ASIOError controlPanel() = 0;
    // Called on the driver's thread at the start of a buffer switch.
    TV_REALTIME virtual ASIOError outputReady() = 0;
};

}  // namespace platform
