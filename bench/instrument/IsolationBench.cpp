// What a period costs the audio thread when the instance runs in a child process of its own,
// against the same instrument in the program: 256-frame periods at 48 kHz, the two renders in
// turn, period by period, so that both meet the same sound and the same moments of a busy
// machine, and paced like a driver's periods. Wall time on the audio thread is what counts here (it waits for the
// child), so the figure is wall time: the mean and the median per period, and the difference of the means (target: at
// most 25 µs), for Nekobi-vst and the bundled instrument.
#include "instrument/InstrumentCatalogue.h"
#include "instrument/VstInstrument.h"
#include "instrument/isolation/IsolatedInstrument.h"
#include "platform/RegistryStore.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFrames = 256;
constexpr float kRate = 48000.0f;
// Paced as a driver paces them (one period of each kind per 256 frames of time), so that the
// child sleeps between periods and every hand-over pays for waking it, as on a real server.
constexpr int kPeriods = 2000;

struct Buffers {
    std::vector<float> data = std::vector<float>(2 * kFrames, 0.0f);
    float* table[2] = {data.data(), data.data() + kFrames};
};

struct Figures {
    std::vector<double> micros;
    double mean() const {
        double sum = 0.0;
        for (double m : micros) sum += m;
        return micros.empty() ? 0.0 : sum / static_cast<double>(micros.size());
    }
    double median() {
        if (micros.empty()) return 0.0;
        std::nth_element(micros.begin(), micros.begin() + static_cast<std::ptrdiff_t>(micros.size() / 2), micros.end());
        return micros[micros.size() / 2];
    }
};

template <typename Instance>
double timedPeriod(Instance& instance, Buffers& out, int period) {
    // A chord struck now and then, released half a second later: the plug-in has work to do.
    if (period % 200 == 0)
        for (std::uint32_t key : {48u, 55u, 60u, 64u}) instance.receiveMidi(0, 0x90u | (key << 8) | (100u << 16));
    if (period % 200 == 100)
        for (std::uint32_t key : {48u, 55u, 60u, 64u}) instance.receiveMidi(0, 0x80u | (key << 8));
    std::fill(out.data.begin(), out.data.end(), 0.0f);
    std::uint64_t clear = 0b11;
    const auto start = std::chrono::steady_clock::now();
    instance.render(nullptr, 0, out.table, 2, kFrames, {}, &clear);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count();
}

// Several isolated instances of one instrument in one period, as the engine renders them: one
// after another (each handed over and waited for in turn, the sum of their times) or side by side
// (every child handed its period first, then each collected: the slowest of them).
void severalInstances(const std::string& name, int count, int priority) {
    std::vector<std::unique_ptr<isolation::IsolatedInstrument>> instances;
    for (int i = 0; i < count; ++i) {
        instances.push_back(std::make_unique<isolation::IsolatedInstrument>(TARVESSA_INSTRUMENT_HOST));
        if (instances.back()->load(name, kRate, kFrames, priority) != 0) {
            std::cerr << name << " could not be loaded " << count << " times; skipped\n";
            return;
        }
    }
    Buffers out;
    Figures oneByOne;
    Figures sideBySide;
    const auto periodLength = std::chrono::microseconds(static_cast<int>(kFrames * 1e6 / kRate));
    auto next = std::chrono::steady_clock::now();
    for (int period = 0; period < kPeriods; ++period) {
        for (const bool together : {false, true}) {
            next += periodLength / 2;
            if (period % 200 == 0)
                for (auto& instance : instances) instance->receiveMidi(0, 0x90u | (60u << 8) | (100u << 16));
            if (period % 200 == 100)
                for (auto& instance : instances) instance->receiveMidi(0, 0x80u | (60u << 8));
            std::fill(out.data.begin(), out.data.end(), 0.0f);
            std::uint64_t clear = 0b11;
            const auto start = std::chrono::steady_clock::now();
            if (together)
                for (auto& instance : instances) instance->beginRender(nullptr, 0, kFrames);
            for (auto& instance : instances) instance->render(nullptr, 0, out.table, 2, kFrames, {}, &clear);
            const auto end = std::chrono::steady_clock::now();
            (together ? sideBySide : oneByOne)
                .micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
            std::this_thread::sleep_until(next);
        }
    }
    std::uint64_t missed = 0;
    for (auto& instance : instances) missed += instance->missedPeriods();
    std::cout << count << " isolated " << name << ", " << kPeriods << " periods of " << kFrames
              << " frames at 48 kHz, the two ways in turn:\n"
              << "  one after another: mean " << oneByOne.mean() << " us, median " << oneByOne.median() << " us\n"
              << "  side by side:      mean " << sideBySide.mean() << " us, median " << sideBySide.median() << " us ("
              << missed << " periods missed, both ways)\n";
    for (auto& instance : instances) instance->close();
}

}  // namespace

// Arguments: the number of isolated instances to render side by side (default 4; 0: none).
int main(int argc, char** argv) {
    const int several = argc > 1 ? std::clamp(std::atoi(argv[1]), 0, 16) : 4;
    // The audio thread of a JACK server runs at real-time priority, and the child's render thread
    // asks for the same: both here when the system grants it (it says which).
    constexpr int kPriority = 70;
    sched_param parameters{};
    parameters.sched_priority = kPriority;
    const bool realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
    std::cout << (realTime ? "at real-time priority (SCHED_FIFO " + std::to_string(kPriority) + ")\n"
                           : std::string("without real-time priority\n"));
    // A catalogue of our own, which the instrument host inherits with the environment.
    testsupport::TempDirectory config;
    testsupport::ScopedEnvironment dirs("XDG_CONFIG_DIRS", config.path());
    {
        const auto store = platform::openInstrumentCatalogueStore();
        store->writeText("Nekobi-vst", InstrumentCatalogue::kInstallDirValue, "/usr/lib/vst");
        store->writeText("Tarvessa", InstrumentCatalogue::kInstallDirValue, TARVESSA_PLUGIN_OUTPUT_DIR);
    }
    InstrumentCatalogue::build();

    for (const std::string& name : {std::string("Nekobi-vst"), std::string("Tarvessa")}) {
        VstInstrument inProcess(0);
        inProcess.setSampleRate(kRate);
        isolation::IsolatedInstrument isolated(TARVESSA_INSTRUMENT_HOST);
        if (inProcess.load(name) != 0 || isolated.load(name, kRate, kFrames, realTime ? kPriority : 0) != 0) {
            std::cerr << name << " could not be loaded both ways; skipped\n";
            continue;
        }
        Buffers out;
        Figures here;
        Figures there;
        const auto periodLength = std::chrono::microseconds(static_cast<int>(kFrames * 1e6 / kRate));
        auto next = std::chrono::steady_clock::now();
        for (int period = 0; period < kPeriods; ++period) {
            next += periodLength;
            here.micros.push_back(timedPeriod(inProcess, out, period));
            there.micros.push_back(timedPeriod(isolated, out, period));
            std::this_thread::sleep_until(next);
        }
        std::cout << name << ", " << kPeriods << " periods of " << kFrames << " frames at 48 kHz, in turn:\n"
                  << "  in the program: mean " << here.mean() << " us, median " << here.median() << " us\n"
                  << "  isolated:       mean " << there.mean() << " us, median " << there.median() << " us ("
                  << isolated.missedPeriods() << " periods missed)\n"
                  << "  isolated costs " << there.mean() - here.mean()
                  << " us more per period (mean; target at most 25)\n";
        inProcess.close();
        isolated.close();
        if (several > 0) severalInstances(name, several, realTime ? kPriority : 0);
    }
    return 0;
}
