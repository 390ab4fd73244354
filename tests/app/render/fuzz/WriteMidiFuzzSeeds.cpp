// Writes a few small MIDI files, one each, into the folder named by the argument: the corpus the
// reader's fuzz target starts from. Between them they hold every kind of event the reader knows.

#include "tests/app/render/SmfBuilder.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace rendertest;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const SmfEvent timeSignature{0, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}};
    const SmfEvent sysex{10, {0xF0, 0x03, 0x7E, 0x09, 0xF7}};
    const SmfEvent program{20, {0xC0, 0x05}};
    // Running status: the second note-on has no status byte of its own.
    const SmfEvent runningNote{30, {0x40, 0x50}};
    const std::vector<std::pair<std::string, std::string>> seeds = {
        {"type0", smfFile(0, 96, {{noteOn(0, 60), noteOn(0, 64), runningNote, noteOff(96, 60), noteOff(96, 64)}})},
        {"type1-tempo", smfFile(1, 480,
                                {{timeSignature, tempoEvent(0, 500000), tempoEvent(960, 250000)},
                                 {sysex, program, noteOn(480, 57), noteOff(1440, 57)}})},
        {"smpte", smfFile(0, 0xE728, {{noteOn(0, 69), noteOff(40, 69)}})},
        {"three-tracks", smfFile(1, 24, {{tempoEvent(0, 600000)}, {noteOn(0, 48)}, {noteOff(24, 48)}})},
    };
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(std::string(argv[1]) + "/" + name + ".mid", std::ios::binary);
        out << bytes;
        if (!out) return 1;
    }
    return 0;
}
