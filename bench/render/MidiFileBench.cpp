// Reading a MIDI file of a million notes (two million events, 6 MB) from memory and from the
// disk: the time a render or a play spends before its first frame.
#include "app/render/MidiFile.h"
#include "tests/app/render/SmfBuilder.h"
#include "tests/support/TempDirectory.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

constexpr int kNotes = 1000000;
const std::string kFile = rendertest::manyNotesFile(kNotes);

void parseInMemory(benchmark::State& state) {
    for (auto _ : state) {
        std::string error;
        const auto song = parseMidiFile(kFile, error);
        if (!song) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(song->lastMessageSeconds);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kNotes);
}
BENCHMARK(parseInMemory)->Unit(benchmark::kMillisecond);

void readFromDisk(benchmark::State& state) {
    testsupport::TempDirectory dir;
    std::ofstream(dir.file("song.mid"), std::ios::binary) << kFile;
    for (auto _ : state) {
        std::string error;
        const auto song = readMidiFile(dir.file("song.mid"), error);
        if (!song) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(song->lastMessageSeconds);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kNotes);
}
BENCHMARK(readFromDisk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
