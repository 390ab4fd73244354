// What the host adds on top of the plug-in's own work: VstInstrument::render of 512-frame blocks
// against calling the plug-in's processReplacing directly over the same frames in the same
// 44-frame pieces, for Kars and Nekobi. Prints the ratio of the two. The render is called as the
// engine calls it for the first instrument on its channels (the driver's outputs arrive cleared);
// "adding" is an instrument whose channels another one has played on already.
#include "instrument/InstrumentCatalogue.h"
#include "instrument/VstInstrument.h"
#include "platform/RegistryStore.h"
#include "tests/support/TempDirectory.h"

#include "bench/support/MedianReporter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 512;
constexpr int kChannels = 2;

struct Buffers {
    std::vector<float> data = std::vector<float>(kChannels * kFrames, 0.0f);
    float* table[kChannels] = {data.data(), data.data() + kFrames};
    void clear() { std::fill(data.begin(), data.end(), 0.0f); }
};

// The same chord struck again before every run, so that a plucked string (Kars) that dies away
// gives each run the same work.
void strike(VstInstrument* instrument) {
    Buffers out;
    for (std::uint32_t key : {48u, 55u, 60u, 64u}) instrument->receiveMidi(0, 0x80u | (key << 8));
    for (std::uint32_t key : {48u, 55u, 60u, 64u}) instrument->receiveMidi(0, 0x90u | (key << 8) | (100u << 16));
    for (int i = 0; i < 8; ++i) instrument->render(nullptr, 0, out.table, kChannels, kFrames);
}

void renderThroughHost(benchmark::State& state, VstInstrument* instrument, bool cleared) {
    strike(instrument);
    Buffers out;
    for (auto _ : state) {
        out.clear();
        std::uint64_t clearOutputs = cleared ? 0b11 : 0;
        instrument->render(nullptr, 0, out.table, kChannels, kFrames, {}, &clearOutputs);
        benchmark::DoNotOptimize(out.data.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void renderDirectly(benchmark::State& state, VstInstrument* instrument) {
    strike(instrument);
    AEffect* effect = instrument->effect();
    Buffers out;
    std::vector<float> silence(VstInstrument::kSubBlockFrames * 8, 0.0f);
    std::vector<float*> inputs(8, silence.data());
    for (auto _ : state) {
        out.clear();
        for (int offset = 0; offset < kFrames; offset += VstInstrument::kSubBlockFrames) {
            const int frames = std::min(VstInstrument::kSubBlockFrames, kFrames - offset);
            float* outputs[kChannels] = {out.table[0] + offset, out.table[1] + offset};
            effect->processReplacing(effect, inputs.data(), outputs, frames);
        }
        benchmark::DoNotOptimize(out.data.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// The same two ways, block by block in turn on the same plug-in, timed with the CPU clock of
// this thread: both meet the same sound and the same moments of a busy machine. Host / direct.
double interleavedRatio(VstInstrument* instrument, bool cleared, int blocks) {
    strike(instrument);
    AEffect* effect = instrument->effect();
    Buffers out;
    std::vector<float> silence(VstInstrument::kSubBlockFrames * 8, 0.0f);
    std::vector<float*> inputs(8, silence.data());
    const auto now = [] {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
    };
    double host = 0.0;
    double direct = 0.0;
    for (int block = 0; block < blocks; ++block) {
        out.clear();
        const double start = now();
        std::uint64_t clearOutputs = cleared ? 0b11 : 0;
        instrument->render(nullptr, 0, out.table, kChannels, kFrames, {}, &clearOutputs);
        const double middle = now();
        out.clear();
        for (int offset = 0; offset < kFrames; offset += VstInstrument::kSubBlockFrames) {
            const int frames = std::min(VstInstrument::kSubBlockFrames, kFrames - offset);
            float* outputs[kChannels] = {out.table[0] + offset, out.table[1] + offset};
            effect->processReplacing(effect, inputs.data(), outputs, frames);
        }
        const double end = now();
        host += middle - start;
        direct += end - middle;
        benchmark::DoNotOptimize(out.data.data());
    }
    return host / direct;
}

}  // namespace

int main(int argc, char** argv) {
    // A catalogue of our own, so that the bench loads the instruments as the program does.
    testsupport::TempDirectory config;
    ::setenv("XDG_CONFIG_DIRS", config.path().c_str(), 1);
    const std::vector<std::string> names{"Kars-vst", "Nekobi-vst"};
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
        benchmark::RegisterBenchmark(("render/" + name).c_str(), renderThroughHost, instrument.get(), true)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("render_adding/" + name).c_str(), renderThroughHost, instrument.get(), false)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("direct/" + name).c_str(), renderDirectly, instrument.get())
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        loaded.push_back(name);
        instruments.push_back(std::move(instrument));
    }

    benchmark::Initialize(&argc, argv);
    benchsupport::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& name : loaded) {
        const double host = reporter.medians["render/" + name];
        const double adding = reporter.medians["render_adding/" + name];
        const double direct = reporter.medians["direct/" + name];
        if (direct > 0.0) {
            std::cout << name << ": VstInstrument::render / direct processReplacing = " << host / direct
                      << " (host adds " << (host / direct - 1.0) * 100.0
                      << " %; target at most 1.02); adding into played channels " << adding / direct << "\n";
        }
    }
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        std::cout << loaded[i] << ", block by block in turn: VstInstrument::render / direct processReplacing = "
                  << interleavedRatio(instruments[i].get(), true, 20000) << "; adding into played channels "
                  << interleavedRatio(instruments[i].get(), false, 20000) << "\n";
    }
    for (auto& instrument : instruments) instrument->close();
    benchmark::Shutdown();
    return 0;
}
