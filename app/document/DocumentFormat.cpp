/*
 * Converts a standalone document to its byte layout and back. Encoding appends the items in one
 * fixed order, and decoding takes them in the same order through one DocumentReader, whose lasting
 * failed state lets the code run on without testing each item. The state kind comes before the
 * state itself, because it decides which tail is written or read.
 */
#include "app/document/DocumentFormat.h"

#include "app/document/DocumentReader.h"

#include <algorithm>
#include <array>
#include <charconv>

void appendInteger(std::string& out, int value) {
    // The longest 32-bit value, -2147483648, takes 11 characters, so the conversion cannot run out
    // of room.
    std::array<char, 16> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    out.append(text.data(), result.ptr);
    out.push_back(' ');
}

// Six digits do not always bring the same float back: a third is stored as 0.333333.
void appendFloat(std::string& out, float value) {
    // to_chars with a precision is %g in the "C" locale: "." as the decimal point, whatever the
    // user's locale says.
    std::array<char, 64> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 6);
    out.append(text.data(), result.ptr);
    out.push_back(' ');
}

// Bass, for example, becomes 4, a space and the four letters; that space is the separator a reader
// skips after the count.
void appendCounted(std::string& out, std::string_view bytes) {
    appendInteger(out, static_cast<int>(bytes.size()));
    out.append(bytes);
}

std::string encodeDocument(const StandaloneDocument& document) {
    std::string out;
    appendInteger(out, kDocumentVersion);
    appendCounted(out, document.instrumentName);
    appendCounted(out, document.midiInName);
    appendInteger(out, document.midiChannel);
    appendInteger(out, document.octaveShift);
    appendInteger(out, document.keyRangeEnabled);
    appendInteger(out, document.lowKey);
    appendInteger(out, document.highKey);
    appendCounted(out, document.outputName);
    appendCounted(out, document.inputName);
    appendInteger(out, document.stateKind);
    if (document.hasChunk()) {
        appendCounted(out, std::string_view(document.chunk.data(), document.chunk.size()));
    } else if (document.hasParameters()) {
        appendInteger(out, static_cast<int>(document.parameters.size()));
        for (const float value : document.parameters) appendFloat(out, value);
        // The block starts as zeros, so copying at most 24 characters leaves at least one zero at
        // its end.
        std::array<char, kProgramNameBlockSize> block{};
        const std::string_view name = document.programName;
        std::copy_n(name.begin(), std::min(name.size(), kMaxProgramNameLength), block.begin());
        appendCounted(out, std::string_view(block.data(), block.size()));
    }
    return out;
}

std::optional<StandaloneDocument> decodeDocument(std::string_view bytes, const StandaloneDocument& defaults,
                                                 int parameterLimit) {
    StandaloneDocument document = defaults;
    DocumentReader reader(bytes);
    int version = 0;
    // Read only to step past it: the value is not tested.
    reader.readInteger(version);
    document.instrumentName = readCountedString(reader);
    document.midiInName = readCountedString(reader);
    reader.readInteger(document.midiChannel);
    reader.readInteger(document.octaveShift);
    reader.readInteger(document.keyRangeEnabled);
    reader.readInteger(document.lowKey);
    reader.readInteger(document.highKey);
    document.outputName = readCountedString(reader);
    document.inputName = readCountedString(reader);
    // Unreadable, it names no kind: no state is restored.
    document.stateKind = -1;
    reader.readInteger(document.stateKind);

    // State held by the defaults is dropped, so none of it mixes with what these bytes supply.
    document.chunk.clear();
    document.parameters.clear();
    document.parameterCount = 0;
    document.programName.clear();
    if (document.hasChunk()) {
        document.chunk = readCountedBytes(reader);
    } else if (document.hasParameters()) {
        reader.readInteger(document.parameterCount);
        // Once a value cannot be read no later one can: the rest are 0.0 without reading on, so
        // an absurd count costs nothing.
        for (int i = 0; i < document.parameterCount && !reader.failed(); ++i) {
            float value = 0.0f;
            reader.readFloat(value);
            // Values past the limit are still consumed, because the program name follows the last
            // one: with a count of 10 and a limit of 8, ten are read and eight kept.
            if (i < parameterLimit && !reader.failed()) document.parameters.push_back(value);
        }
        document.programName = readCountedString(reader);
        // Plug-ins keep program names in 24 characters and their zero; a longer one would
        // overrun them.
        if (document.programName.size() > kMaxProgramNameLength) document.programName.resize(kMaxProgramNameLength);
    }
    // A document that merely runs out where a number should start is still returned.
    if (reader.malformed()) return std::nullopt;
    return document;
}
