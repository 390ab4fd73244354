// libFuzzer target for the MIDI file reader: any bytes at all must give a song or a refusal,
// never a crash, and never an allocation larger than a small multiple of the file (a count or a
// length in the file is a claim, not a size to trust). A song that is read holds only channel
// messages, in time order, at finite times from zero on.

#include "app/render/MidiFile.h"
#include "tests/support/FuzzAllocations.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// A message takes 16 bytes kept and at least 2 in the file (a delta time and one data byte
// under running status); the merge of the tracks asks for half as much at most.
constexpr std::size_t kBytesKeptPerFileByte = 8;
// Room for the fault's text and the tracks' bookkeeping of a tiny file.
constexpr std::size_t kAllocationSlack = 4096;

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::watchAllocations();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::optional<MidiFileContents> song;
    const std::size_t largestAllocation = fuzzsupport::largestAllocationOf([&] { song = parseMidiFile(bytes, error); });
    if (largestAllocation > kBytesKeptPerFileByte * size + kAllocationSlack) {
        std::fprintf(stderr, "allocation of %zu bytes while reading %zu bytes\n", largestAllocation, size);
        std::abort();
    }
    if (!song) {
        if (error.empty()) fault("a refusal without its fault");
        return 0;
    }
    double previous = 0.0;
    for (const TimedMidiMessage& message : song->messages) {
        if (!std::isfinite(message.seconds) || message.seconds < previous) fault("a message out of time order");
        previous = message.seconds;
        const std::uint32_t status = message.message & 0xFF;
        if (status < 0x80 || status >= 0xF0) fault("a message that is not a channel message");
        if ((message.message & 0x00808000u) != 0 || message.message >> 24 != 0) fault("a data byte above 0x7F");
    }
    const double last = song->messages.empty() ? 0.0 : song->messages.back().seconds;
    if (song->lastMessageSeconds != last) fault("the last message's time is not the last message's");
    return 0;
}
