#pragma once
// Where the recorder's writer thread puts the frames (a WAV file and its followers, in the
// program). Every call is on the writer thread, which may block on the disk; false from any of
// them ends the writing, and what follows is taken from the ring and lost.

#include "app/record/FrameFormat.h"

#include <cstddef>

class RecordSink {
public:
    // The frames that follow are in `format`, not the one before.
    virtual bool beginFormat(FrameFormat format) = 0;
    // `frames` interleaved frames of the current format.
    virtual bool write(const float* interleaved, std::size_t frames) = 0;
    // About twice a second: make what is written so far survive a crash.
    virtual bool checkpoint() = 0;

protected:
    ~RecordSink() = default;
};
