#pragma once
// The shape of the frames the engine renders: how many channels and at what rate. A recording's
// file holds one format; when the driver's changes, the frames say so on their way to the disk.

struct FrameFormat {
    int channels = 0;
    double rate = 0.0;
    bool operator==(const FrameFormat&) const = default;
};
