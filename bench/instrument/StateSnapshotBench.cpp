// What one crash-recovery snapshot of a window costs the user-interface thread with a heavy
// instrument: ZynAddSubFX's whole state (its chunk), copied and written as a document, as the
// recovery keeper takes it. Wall time, for that is what the window waits; the chunk's size is
// printed with it. The keeper takes a window at most every ten seconds and only once its
// instrument has been quiet for a second, because of this cost.
#include "app/document/DocumentFormat.h"
#include "instrument/InstrumentCatalogue.h"
#include "instrument/VstInstrument.h"
#include "platform/RegistryStore.h"
#include "tests/support/TempDirectory.h"

#include "bench/support/MedianReporter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace {

const std::string kName = "ZynAddSubFX";

// The document a snapshot writes: the chunk copied out of the plug-in's memory, then encoded.
std::string snapshot(VstInstrument& instrument) {
    StandaloneDocument document;
    document.instrumentName = kName;
    document.stateKind = static_cast<int>(DocumentStateKind::Chunk);
    void* chunk = nullptr;
    const std::intptr_t size = instrument.getChunk(&chunk);
    if (size > 0 && chunk != nullptr) {
        document.chunk.assign(static_cast<const char*>(chunk), static_cast<const char*>(chunk) + size);
    }
    return encodeDocument(document);
}

void takeSnapshot(benchmark::State& state, VstInstrument* instrument) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string document = snapshot(*instrument);
        bytes = document.size();
        benchmark::DoNotOptimize(document.data());
    }
    state.counters["document_bytes"] = static_cast<double>(bytes);
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::TempDirectory config;
    ::setenv("XDG_CONFIG_DIRS", config.path().c_str(), 1);
    {
        const auto store = platform::openInstrumentCatalogueStore();
        store->writeText(kName, InstrumentCatalogue::kInstallDirValue, "/usr/lib/vst");
    }
    InstrumentCatalogue::build();
    VstInstrument instrument(0);
    if (!std::filesystem::exists("/usr/lib/vst/" + kName + ".so") || instrument.load(kName) != 0) {
        std::cerr << kName << " could not be loaded; nothing to measure\n";
        return 0;
    }
    if (!instrument.usesChunks()) std::cerr << kName << " keeps no chunk: the snapshot is its parameters\n";
    benchmark::RegisterBenchmark(("snapshot/" + kName).c_str(), takeSnapshot, &instrument)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    benchsupport::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    instrument.close();
    benchmark::Shutdown();
    return 0;
}
