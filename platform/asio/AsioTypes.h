#pragma once
// The records, error values and message selectors of the ASIO host interface, written from their
// published layouts with fixed-width integers (the interface's "long" is 32 bits on the platform
// it was defined for). Drivers and the host exchange only these.

#include "platform/asio/AsioSampleTypes.h"

#include <cstdint>

namespace platform {

using ASIOError = std::int32_t;
using ASIOBool = std::int32_t;
using ASIOSampleRate = double;

constexpr ASIOBool ASIOFalse = 0;
constexpr ASIOBool ASIOTrue = 1;

constexpr ASIOError ASE_OK = 0;
constexpr ASIOError ASE_SUCCESS = 0x3f4847a0;
constexpr ASIOError ASE_NotPresent = -1000;
constexpr ASIOError ASE_HWMalfunction = -999;
constexpr ASIOError ASE_InvalidParameter = -998;
constexpr ASIOError ASE_InvalidMode = -997;
constexpr ASIOError ASE_SPNotAdvancing = -996;
constexpr ASIOError ASE_NoClock = -995;
constexpr ASIOError ASE_NoMemory = -994;

// Selectors of the host's message callback.
constexpr std::int32_t kAsioSelectorSupported = 1;
constexpr std::int32_t kAsioEngineVersion = 2;
constexpr std::int32_t kAsioResetRequest = 3;
constexpr std::int32_t kAsioBufferSizeChange = 4;
constexpr std::int32_t kAsioResyncRequest = 5;
constexpr std::int32_t kAsioLatenciesChanged = 6;
constexpr std::int32_t kAsioSupportsTimeInfo = 7;
constexpr std::int32_t kAsioSupportsTimeCode = 8;
constexpr std::int32_t kAsioMMCCommand = 9;

constexpr int kAsioNameBytes = 32;  // channel and driver names, terminator included
constexpr int kAsioErrorMessageBytes = 124;

struct ASIODriverInfo {
    std::int32_t asioVersion;  // in: the host's interface version
    std::int32_t driverVersion;
    char name[kAsioNameBytes];
    char errorMessage[kAsioErrorMessageBytes];
    void* sysRef;  // in: the host's main window
};

struct ASIOChannelInfo {
    std::int32_t channel;  // in
    ASIOBool isInput;      // in
    ASIOBool isActive;
    std::int32_t channelGroup;
    ASIOSampleType type;
    char name[kAsioNameBytes];
};

struct ASIOBufferInfo {
    ASIOBool isInput;         // in
    std::int32_t channelNum;  // in
    void* buffers[2];         // out: the two halves of the double buffer
};

// 64-bit counts split into two 32-bit words, as the interface carries them.
struct ASIOSamples {
    std::uint32_t hi;
    std::uint32_t lo;
};
struct ASIOTimeStamp {
    std::uint32_t hi;
    std::uint32_t lo;
};

constexpr std::uint32_t kSystemTimeValid = 1;
constexpr std::uint32_t kSamplePositionValid = 2;
constexpr std::uint32_t kSampleRateValid = 4;

struct AsioTimeInfo {
    double speed;
    ASIOTimeStamp systemTime;  // nanoseconds
    ASIOSamples samplePosition;
    ASIOSampleRate sampleRate;
    std::uint32_t flags;
    char reserved[12];
};

struct ASIOTimeCode {
    double speed;
    ASIOSamples timeCodeSamples;
    std::uint32_t flags;
    char future[64];
};

struct ASIOTime {
    std::int32_t reserved[4];
    AsioTimeInfo timeInfo;
    ASIOTimeCode timeCode;
};

struct ASIOCallbacks {
    void (*bufferSwitch)(std::int32_t doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange)(ASIOSampleRate rate);
    std::int32_t (*asioMessage)(std::int32_t selector, std::int32_t value, void* message, double* opt);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, std::int32_t doubleBufferIndex, ASIOBool directProcess);
};

}  // namespace platform
