// --render's speed: a ten-second song (a note every eighth of a beat at 120 beats a minute)
// rendered through Nekobi and Kars by renderSong, against the plug-in's own 44-frame calls over
// the same frames with the same messages at the same sub-blocks. Prints the render's speed as a
// multiple of real time and the ratio of the two costs.
#include "app/render/MidiRender.h"
#include "instrument/InstrumentCatalogue.h"
#include "instrument/VstInstrument.h"
#include "platform/RegistryStore.h"
#include "tests/support/TempDirectory.h"

#include "bench/support/MedianReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr double kSongSeconds = 10.0;
constexpr int kChannels = 2;

MidiFileContents benchSong() {
    MidiFileContents song;
    const int keys[] = {45, 48, 52, 55, 57, 60, 64, 67};
    int i = 0;
    for (double at = 0.0; at < kSongSeconds; at += 0.0625, ++i) {
        const std::uint32_t key = static_cast<std::uint32_t>(keys[i % 8]);
        song.messages.push_back({at, 0x90u | (key << 8) | (100u << 16)});
        song.messages.push_back({at + 0.05, 0x80u | (key << 8)});
    }
    song.lastMessageSeconds = song.messages.back().seconds;
    return song;
}

const MidiFileContents kSong = benchSong();
const RenderSettings kSettings{kRate, 512, 0.0};

void renderThroughHost(benchmark::State& state, VstInstrument* instrument) {
    for (auto _ : state) {
        renderSong(*instrument, kSong, kSettings, kChannels, [](const float* const* channels, int, int) {
            benchmark::DoNotOptimize(channels[0][0]);
            return true;
        });
    }
    state.SetItemsProcessed(state.iterations() * renderLength(kSong, kSettings));
}

void sendDirectly(AEffect* effect, std::uint32_t message) {
    VstMidiEvent event{};
    event.type = vst::kVstMidiType;
    event.byteSize = static_cast<std::int32_t>(sizeof(VstMidiEvent) - 8);
    event.midiData[0] = static_cast<char>(message & 0xFF);
    event.midiData[1] = static_cast<char>((message >> 8) & 0xFF);
    event.midiData[2] = static_cast<char>((message >> 16) & 0xFF);
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&event);
    effect->dispatcher(effect, vst::effProcessEvents, 0, 0, &events, 0.0f);
}

// The same sub-blocks, the same message before the same sub-block, straight into the plug-in.
void renderDirectly(benchmark::State& state, VstInstrument* instrument) {
    AEffect* effect = instrument->effect();
    const std::int64_t total = renderLength(kSong, kSettings);
    const int block = kSettings.blockFrames;
    std::vector<float> out(static_cast<std::size_t>(kChannels * block));
    std::vector<float> silence(VstInstrument::kSubBlockFrames * 8, 0.0f);
    std::vector<float*> inputs(8, silence.data());
    for (auto _ : state) {
        // Messages due so far, and sent so far: those between wait their turn, one a sub-block.
        // Indices into the song, so that nothing is allocated while timed (the render allocates
        // nothing per message either).
        std::size_t next = 0;
        std::size_t sent = 0;
        for (std::int64_t start = 0; start < total; start += block) {
            const int frames = static_cast<int>(std::min<std::int64_t>(block, total - start));
            std::fill(out.begin(), out.end(), 0.0f);
            for (int offset = 0; offset < frames; offset += VstInstrument::kSubBlockFrames) {
                const int subBlock = std::min(VstInstrument::kSubBlockFrames, frames - offset);
                while (next < kSong.messages.size() &&
                       frameOf(kSong.messages[next].seconds, kRate) < start + offset + subBlock) {
                    ++next;
                }
                if (sent < next) sendDirectly(effect, kSong.messages[sent++].message);
                float* outputs[kChannels] = {out.data() + offset, out.data() + block + offset};
                effect->processReplacing(effect, inputs.data(), outputs, subBlock);
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * total);
}

// The machine is shared: the fastest repetition is the one least disturbed by other work.
double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

class FastestReporter : public benchsupport::MedianReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "min") fastest[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
        MedianReporter::ReportRuns(runs);
    }
    std::map<std::string, double> fastest;
};

}  // namespace

int main(int argc, char** argv) {
    testsupport::TempDirectory config;
    ::setenv("XDG_CONFIG_DIRS", config.path().c_str(), 1);
    const std::vector<std::string> names{"Nekobi-vst", "Kars-vst"};
    {
        const auto store = platform::openInstrumentCatalogueStore();
        for (const auto& name : names) store->writeText(name, InstrumentCatalogue::kInstallDirValue, "/usr/lib/vst");
    }
    InstrumentCatalogue::build();

    std::vector<std::unique_ptr<VstInstrument>> instruments;
    std::vector<std::string> loaded;
    for (const auto& name : names) {
        auto instrument = std::make_unique<VstInstrument>(static_cast<int>(instruments.size()));
        if (!std::filesystem::exists("/usr/lib/vst/" + name + ".so") || instrument->load(name) != 0) {
            std::cerr << name << " could not be loaded; skipped\n";
            continue;
        }
        benchmark::RegisterBenchmark(("render/" + name).c_str(), renderThroughHost, instrument.get())
            ->Iterations(2)
            ->Repetitions(9)
            ->ComputeStatistics("min", fastest)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("direct/" + name).c_str(), renderDirectly, instrument.get())
            ->Iterations(2)
            ->Repetitions(9)
            ->ComputeStatistics("min", fastest)
            ->ReportAggregatesOnly(true);
        loaded.push_back(name);
        instruments.push_back(std::move(instrument));
    }

    // Repetitions of the two cases take turns, so a burst of other work does not land on one alone.
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double songSeconds = static_cast<double>(renderLength(kSong, kSettings)) / kRate;
    for (const auto& name : loaded) {
        // Nanoseconds of CPU time per iteration (one whole song), the fastest repetition's.
        const double host = reporter.fastest["render/" + name];
        const double direct = reporter.fastest["direct/" + name];
        if (host > 0.0 && direct > 0.0) {
            std::cout << name << ": render " << songSeconds / (host * 1e-9)
                      << "x real time; render / the plug-in's own 44-frame calls = " << host / direct
                      << " (target at most 1.05)\n";
        }
    }
    for (auto& instrument : instruments) instrument->close();
    benchmark::Shutdown();
    return 0;
}
