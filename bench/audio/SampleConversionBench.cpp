// Each conversion over one block of 4096 samples, beside memcpy of the same number of driver
// bytes (4096 × the format's sample size). After the runs it prints, per format and direction,
// the conversion's throughput as a fraction of memcpy's; the aim is at least 0.5 everywhere.
#include "audio/SampleConversion.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr int kBlock = 4096;

struct FormatName {
    ASIOSampleType type;
    const char* name;
};

// The names double as keys: main builds the benchmark names from them and looks the recorded times
// up by the same strings, so each must be unique.
const FormatName kFormats[] = {
    {ASIOSTInt16MSB, "Int16MSB"},     {ASIOSTInt24MSB, "Int24MSB"},     {ASIOSTInt32MSB, "Int32MSB"},
    {ASIOSTFloat32MSB, "Float32MSB"}, {ASIOSTFloat64MSB, "Float64MSB"}, {ASIOSTInt32MSB16, "Int32MSB16"},
    {ASIOSTInt32MSB18, "Int32MSB18"}, {ASIOSTInt32MSB20, "Int32MSB20"}, {ASIOSTInt32MSB24, "Int32MSB24"},
    {ASIOSTInt16LSB, "Int16LSB"},     {ASIOSTInt24LSB, "Int24LSB"},     {ASIOSTInt32LSB, "Int32LSB"},
    {ASIOSTFloat32LSB, "Float32LSB"}, {ASIOSTFloat64LSB, "Float64LSB"}, {ASIOSTInt32LSB16, "Int32LSB16"},
    {ASIOSTInt32LSB18, "Int32LSB18"}, {ASIOSTInt32LSB20, "Int32LSB20"}, {ASIOSTInt32LSB24, "Int32LSB24"},
};

// The driver areas allow 8 bytes a sample for the widest format here, Float64; Int24 uses just 3
// of them. The fixed seed gives each run the same samples.
struct Buffers {
    std::vector<float> samples = std::vector<float>(kBlock);
    std::vector<float> back = std::vector<float>(kBlock);
    std::vector<unsigned char> driver = std::vector<unsigned char>(kBlock * 8);
    std::vector<unsigned char> copy = std::vector<unsigned char>(kBlock * 8);
    Buffers() {
        std::mt19937 random(7u);
        std::uniform_real_distribution<float> level(-1.0f, 1.0f);
        for (float& s : samples) s = level(random);
    }
};

// Built once on first use and shared by the benchmarks, so the driver area holds whatever the last
// conversion wrote.
Buffers& buffers() {
    static Buffers shared;
    return shared;
}

void toDriver(benchmark::State& state, ASIOSampleType type) {
    Buffers& b = buffers();
    for (auto _ : state) {
        convertToDriver(b.samples.data(), 0, type, b.driver.data(), kBlock);
        // These two calls keep the compiler from dropping the conversion, whose result nothing
        // else in the loop reads.
        benchmark::DoNotOptimize(b.driver.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void fromDriver(benchmark::State& state, ASIOSampleType type) {
    Buffers& b = buffers();
    // Untimed: refills the driver area in this type, since an earlier benchmark may have left
    // another format's bytes there. The loop then reads the block as a single segment, leaving the
    // second empty.
    convertToDriver(b.samples.data(), 0, type, b.driver.data(), kBlock);
    for (auto _ : state) {
        convertFromDriver(b.driver.data(), type, b.back.data(), kBlock, nullptr, 0);
        benchmark::DoNotOptimize(b.back.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// The baseline for the ratios: the values of the bytes don't matter to memcpy, just their number.
void copyBytes(benchmark::State& state, std::size_t bytes) {
    Buffers& b = buffers();
    for (auto _ : state) {
        std::memcpy(b.copy.data(), b.driver.data(), bytes);
        benchmark::DoNotOptimize(b.copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// Keeps every run's time per iteration so the ratios can be printed once all have run.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // Prints as usual, then stores the CPU time per iteration under the benchmark's name.
    // Aggregate rows such as mean or median are skipped, and with repetitions the last one
    // replaces the others.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) nanoseconds[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
    }
    std::map<std::string, double> nanoseconds;
};

}  // namespace

int main(int argc, char** argv) {
    for (const FormatName& f : kFormats) {
        // As many bytes as the conversion touches on the driver side: 4096 × 3 = 12288 for Int24,
        // 32768 for Float64.
        const auto bytes = static_cast<std::size_t>(kBlock) * static_cast<std::size_t>(sampleTypeSize(f.type));
        benchmark::RegisterBenchmark((std::string("memcpy/") + f.name).c_str(), copyBytes, bytes);
        benchmark::RegisterBenchmark((std::string("toDriver/") + f.name).c_str(), toDriver, f.type);
        benchmark::RegisterBenchmark((std::string("fromDriver/") + f.name).c_str(), fromDriver, f.type);
    }
    // Takes the library's own flags, such as a filter, out of argv; the set registered above must
    // be complete before the run below.
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf(
        "\nThroughput as a fraction of memcpy of the same driver bytes (target >= 0.50),\n"
        "with CPU nanoseconds per block of %d samples:\n",
        kBlock);
    std::printf("%-12s %10s %12s %10s %10s %12s\n", "format", "toDriver", "fromDriver", "memcpy ns", "to ns",
                "from ns");
    for (const FormatName& f : kFormats) {
        const std::string name = f.name;
        const auto copy = reporter.nanoseconds.find("memcpy/" + name);
        const auto to = reporter.nanoseconds.find("toDriver/" + name);
        const auto from = reporter.nanoseconds.find("fromDriver/" + name);
        if (copy == reporter.nanoseconds.end() || to == reporter.nanoseconds.end() ||
            from == reporter.nanoseconds.end()) {
            continue;  // filtered out on the command line
        }
        // Both times cover one block, so memcpy's time over the conversion's is the throughput
        // ratio: 300 ns against 400 ns gives 0.75, while 300 against 750 gives 0.40 and marks the
        // row. The mark does not affect the exit code.
        const double toRatio = copy->second / to->second;
        const double fromRatio = copy->second / from->second;
        std::printf("%-12s %10.2f %12.2f %10.0f %10.0f %12.0f%s\n", f.name, toRatio, fromRatio, copy->second,
                    to->second, from->second, toRatio < 0.5 || fromRatio < 0.5 ? "   below target" : "");
    }
    benchmark::Shutdown();
    return 0;
}
