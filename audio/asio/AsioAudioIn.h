#pragma once
// One input channel of an ASIO-style driver: each buffer switch converts the driver's half of the
// double buffer into the ring, which starts with a rounded block of silence so that the pump can
// always take whole blocks.

#include "audio/AudioIn.h"
#include "platform/RealTime.h"
#include "platform/asio/AsioTypes.h"

#include <cstdint>

class AsioManager;

class AsioAudioIn final : public AudioIn {
public:
    // Rings hold whole multiples of the engine's 44-frame sub-block.
    static constexpr std::int32_t kFrameRounding = 44;

    AsioAudioIn(std::int32_t index, const char* name, AsioManager* manager, const platform::ASIOChannelInfo* info);

    int start() override;
    int stop() override;
    int open(int frames) override;
    int close() override;
    bool query(std::int32_t first, std::int32_t second) override;
    void readScaled(int frames, float* destination) override;
    TV_REALTIME void capture() override;
    int getRingFrames() override;

    std::int32_t getBlockFrames() const { return blockFrames; }
    std::int32_t getBlockBytes() const { return blockBytes; }

private:
    AsioManager* manager;
    const platform::ASIOChannelInfo* channelInfo;
    std::int32_t blockFrames = 0;
    std::int32_t blockBytes = 0;
    std::int32_t roundedFrames = 0;
};
