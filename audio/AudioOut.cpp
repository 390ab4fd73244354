/*
 * Supplies the base behaviour of an output channel: a null name is stored as empty, and deliver
 * does nothing unless overridden.
 */
#include "audio/AudioOut.h"

AudioOut::AudioOut(std::int32_t streamIndex, const char* streamName)
    : index(streamIndex), name(streamName != nullptr ? streamName : "") {}

AudioOut::~AudioOut() = default;

void AudioOut::getWriteBuffer(int frames, float*& buffer, int& count) {
    float* second = nullptr;
    std::int32_t secondCount = 0;
    ring.getWriteRegion(frames, buffer, count, second, secondCount);
}

void AudioOut::deliver() {}
