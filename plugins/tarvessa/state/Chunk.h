#pragma once
// The instrument's whole state as one block of bytes (what a host stores in its documents).
//
// Layout, little-endian: "TVSC", version (u16, 1), kind (u16: 1 bank, 2 program), parameter
// count (u32), program count (u32), current program (u32), then for each program its name in 24
// bytes (zero padded) and one f32 per parameter, and last an FNV-1a checksum (u32) of all the
// bytes before it. A chunk of another version, kind or shape, a damaged one or one with values
// outside [0, 1] is refused as a whole, so a bad chunk never half-changes the sound.

#include "plugins/tarvessa/state/Programs.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarvessa {

constexpr std::uint16_t kChunkVersion = 1;

struct ChunkContents {
    bool wholeBank = true;
    int currentProgram = 0;  // bank chunks only
    // A bank chunk fills every program; a program chunk only the first.
    ProgramBank programs{};
};

std::vector<std::uint8_t> writeBankChunk(const ProgramBank& bank, int currentProgram);
std::vector<std::uint8_t> writeProgramChunk(const Program& program);
std::optional<ChunkContents> readChunk(const void* data, std::size_t size);

}  // namespace tarvessa
