#pragma once
// Renders a MIDI file's messages through one instance, without a driver: blocks of `blockFrames`
// as a driver would ask for them, each played as the audio thread plays it (Instance::render
// in 44-frame sub-blocks, one queued message sent before each). A message is queued just before
// the sub-block that holds its frame, so it sounds at most one sub-block early; messages due
// together go out one a sub-block, in file order, as they would from a port.

#include "app/render/MidiFile.h"

#include <cstdint>
#include <functional>

class Instance;

struct RenderSettings {
    double rate = 44100.0;
    int blockFrames = 512;
    double tailSeconds = 2.0;
};

// The frame a message is due at.
std::int64_t frameOf(double seconds, double rate);
// How many frames the render holds: up to the last message, then the tail.
std::int64_t renderLength(const MidiFileContents& song, const RenderSettings& settings);

// Each rendered block, `channels` channels of `frames` samples (planar).
using RenderSink = std::function<bool(const float* const* channels, int channelCount, int frames)>;
// Frames rendered so far and the whole length, after each block.
using RenderProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// False when the sink refused a block (the render stops there).
bool renderSong(Instance& instrument, const MidiFileContents& song, const RenderSettings& settings, int channelCount,
                const RenderSink& sink, const RenderProgress& progress = {});
