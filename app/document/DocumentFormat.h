#pragma once
// The byte layout of a standalone document: items one after another, no header beyond the
// version, no padding, no lines. Integers are their decimal text and one space; floats are %g
// text with six significant digits and one space; counted bytes are an integer count, then
// exactly that many raw bytes with nothing after them. The encoding is the same whatever the
// user's locale is.
//
// In file order: version, instrument name, MIDI-in port name, MIDI channel, octave shift, key
// range switch, low key, high key, output name, input name, state kind, then either the chunk
// (kind 0) or the parameter count, the values and the 25-byte program-name block (kind 1).

#include "app/document/StandaloneDocument.h"

#include <limits>
#include <optional>
#include <string>
#include <string_view>

// The file's bytes. The parameter count written is the number of values held; the program name
// is cut to 24 characters and padded with zero bytes to its block.
std::string encodeDocument(const StandaloneDocument& document);

// Reads a document over `defaults`: a field whose item cannot be read keeps its default, as does
// everything after it. Nullopt when the document is malformed (a negative count, or a count of
// more bytes than the file has left, for a name, the chunk or the program name).
//
// Parameter values are read whatever their number, but only those below `parameterLimit` (the
// instrument's own count) are kept. A program name longer than the 24 characters a plug-in has
// room for is cut to them.
std::optional<StandaloneDocument> decodeDocument(std::string_view bytes, const StandaloneDocument& defaults = {},
                                                 int parameterLimit = std::numeric_limits<int>::max());

// Parts of the encoding, for tests that check single items.
void appendInteger(std::string& out, int value);
void appendFloat(std::string& out, float value);
void appendCounted(std::string& out, std::string_view bytes);
