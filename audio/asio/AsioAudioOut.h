#pragma once
// One output channel of an ASIO-style driver: the pump renders one block into its ring per buffer
// switch, and deliver converts that block into the driver's half of the double buffer.

#include "audio/AudioOut.h"
#include "platform/RealTime.h"
#include "platform/asio/AsioTypes.h"

#include <cstdint>

class AsioManager;

class AsioAudioOut final : public AudioOut {
public:
    AsioAudioOut(std::int32_t index, const char* name, AsioManager* manager, const platform::ASIOChannelInfo* info);

    int open(int frames) override;
    int close() override;
    int start() override;
    int stop() override;
    int getWritableFrames() override;
    TV_REALTIME void deliver() override;

    std::int32_t getBlockFrames() const { return blockFrames; }

private:
    AsioManager* manager;
    const platform::ASIOChannelInfo* channelInfo;
    std::int32_t blockFrames = 0;
};
