#pragma once
// One driver output channel. A back end derives from it; the block pump asks it how much it can
// take, renders straight into its ring and lets it hand the block to the driver.

#include "audio/SampleRing.h"
#include "platform/RealTime.h"

#include <cstdint>
#include <string>

class AudioOut {
public:
    AudioOut(std::int32_t index, const char* name);
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    // Slot order of the stream interface.
    virtual ~AudioOut();
    virtual int open(int frames) = 0;  // allocate the ring (and the device)
    virtual int close() = 0;           // release the ring (and the device)
    virtual int start() = 0;
    virtual int stop() = 0;
    // How many frames the pump may render into this output now; never negative.
    TV_REALTIME virtual int getWritableFrames() = 0;
    // Takes the ring's write region for `frames`, hands back its first segment and that segment's
    // length and drops the second; writePos moves on by the full `frames`. Both back ends use
    // this body.
    TV_REALTIME virtual void getWriteBuffer(int frames, float*& buffer, int& count);
    // Called once at the end of every pump; hands the rendered block to the driver.
    TV_REALTIME virtual void deliver();

    std::int32_t getIndex() const { return index; }
    const std::string& getName() const { return name; }
    bool isCompanion() const { return companion; }
    void setCompanion(bool isSecondOfDevice) { companion = isSecondOfDevice; }
    SampleRing& getRing() { return ring; }
    const SampleRing& getRing() const { return ring; }

protected:
    std::int32_t index;
    std::string name;
    bool companion = false;  // the second output of a DirectSound device
    SampleRing ring;
};
