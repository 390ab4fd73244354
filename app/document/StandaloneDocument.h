#pragma once
// Everything a standalone document (".tavdoc") keeps of one instrument window: which instrument
// it holds, the window's MIDI, key-range, octave and routing settings (ports, outputs and inputs
// by name) and the instrument's own state, either as the plug-in's opaque chunk or as its
// parameter values and program name.

#include <cstddef>
#include <string>
#include <vector>

enum class DocumentStateKind : int {
    Chunk = 0,
    Parameters = 1,
};

struct StandaloneDocument {
    // The window's defaults: what a field keeps when a document leaves it unreadable.
    std::string instrumentName;
    std::string midiInName;
    int midiChannel = 0;
    int octaveShift = 0;
    int keyRangeEnabled = 0;  // -1 on, 0 off; any non-zero value counts as on
    int lowKey = 0;
    int highKey = 127;
    std::string outputName;
    std::string inputName;

    // As stored: 0 chunk, 1 parameters; any other value (or one that could not be read) restores
    // no state.
    int stateKind = -1;
    std::vector<char> chunk;
    // The count as stored. A file that ends early holds fewer values than that: the missing ones
    // read as 0.0 (see parameterValue).
    int parameterCount = 0;
    std::vector<float> parameters;
    // Up to the first zero byte of the 25-byte block.
    std::string programName;

    bool hasChunk() const { return stateKind == static_cast<int>(DocumentStateKind::Chunk); }
    bool hasParameters() const { return stateKind == static_cast<int>(DocumentStateKind::Parameters); }
    float parameterValue(int index) const {
        return index >= 0 && static_cast<std::size_t>(index) < parameters.size()
                   ? parameters[static_cast<std::size_t>(index)]
                   : 0.0f;
    }
};

// The program-name block is always this long: up to 24 characters and their terminating zero.
inline constexpr int kProgramNameBlockSize = 25;
inline constexpr std::size_t kMaxProgramNameLength = kProgramNameBlockSize - 1;

// The only version written; readers accept any.
inline constexpr int kDocumentVersion = 1;
