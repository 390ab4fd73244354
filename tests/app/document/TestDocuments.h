#pragma once
// Documents the tests build: the format's example window in both state branches and variations
// of it. The fuzz target starts its corpus from the same documents.

#include "app/document/DocumentFormat.h"
#include "app/document/StandaloneDocument.h"

#include <string>
#include <utility>
#include <vector>

namespace documenttest {

// The example window: Tarvessa, MIDI input "All" (stored as "none"), all channels, no
// transposition, key range off at 0..127, outputs from "Out 1", no input.
inline StandaloneDocument exampleWindow() {
    StandaloneDocument document;
    document.instrumentName = "Tarvessa";
    document.midiInName = "none";
    document.outputName = "Out 1";
    return document;
}

// Its bytes up to the state kind.
inline const std::string kExamplePrefix = "1 8 Tarvessa4 none0 0 0 0 127 5 Out 10 ";

inline StandaloneDocument withChunk(StandaloneDocument document, std::vector<char> chunk) {
    document.stateKind = static_cast<int>(DocumentStateKind::Chunk);
    document.chunk = std::move(chunk);
    return document;
}

inline StandaloneDocument withParameters(StandaloneDocument document, std::vector<float> values, std::string program) {
    document.stateKind = static_cast<int>(DocumentStateKind::Parameters);
    document.parameterCount = static_cast<int>(values.size());
    document.parameters = std::move(values);
    document.programName = std::move(program);
    return document;
}

// "25 " and the name padded with zero bytes to its block.
inline std::string programBlock(const std::string& name) {
    std::string block = name;
    block.resize(kProgramNameBlockSize, '\0');
    return "25 " + block;
}

// Named sample documents, valid ones and a few malformed ones.
inline std::vector<std::pair<std::string, std::string>> sampleDocuments() {
    StandaloneDocument routed = withChunk(exampleWindow(), {});
    routed.octaveShift = -2;
    routed.keyRangeEnabled = -1;
    routed.lowKey = 36;
    routed.highKey = 84;
    routed.midiChannel = 16;
    routed.outputName = "Out 12";
    routed.inputName = "In 3";
    std::vector<float> many;
    for (int i = 0; i < 40; ++i) many.push_back(static_cast<float>(i) / 39.0f);
    return {
        {"example-chunk", encodeDocument(withChunk(exampleWindow(), {'\x01', '\0', '\xff'}))},
        {"example-parameters",
         encodeDocument(withParameters(exampleWindow(), {0.5f, 0.123456789f, 1.0f}, "Init Patch"))},
        {"no-parameters", encodeDocument(withParameters(exampleWindow(), {}, "Empty"))},
        {"many-parameters", encodeDocument(withParameters(exampleWindow(), many, "ABCDEFGHIJKLMNOPQRSTUVWX"))},
        {"routed-empty-chunk", encodeDocument(routed)},
        {"negative-chunk", kExamplePrefix + "0 -3 abc"},
        {"oversized-name", "1 2000000000 Tarvessa"},
        {"unreadable-channel", "1 8 Tarvessa4 none5 x 0 0 127 5 Out 10 0 3 abc"},
    };
}

}  // namespace documenttest
