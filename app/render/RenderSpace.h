#pragma once
// Room on the disk for a render's WAV file, asked before a frame is rendered: a render that
// fills the disk fails only at its end, after hours, and leaves the disk full meanwhile.

#include <cstdint>
#include <optional>
#include <string>

// The bytes of a 32-bit float WAV file of `frames` frames of `channels` channels, its header included.
std::uint64_t floatWavBytes(std::int64_t frames, int channels);

// Nullopt when the folder `out` is written into has `bytes` free (or when its disk cannot be asked:
// the writer then reports its own error); otherwise how much is needed and free, as a message.
std::optional<std::string> diskSpaceFault(const std::string& out, std::uint64_t bytes);
