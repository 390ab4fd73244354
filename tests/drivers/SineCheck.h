#pragma once
// A sine generator for the render callback, and the check that a recording of it is whole: a
// sampled sine obeys x[n+1] = 2cos(w)x[n] - x[n-1], so any missing or repeated block, or a
// block in the wrong place, shows as a large residual at the seam.

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

struct SineSource {
    double frequency = 440.0;
    double rate = 44100.0;
    float amplitude = 0.5f;
    std::atomic<std::uint64_t> frame{0};  // written by the driver's thread, watched by the test
    // The largest pass the pump asked for: a block, unless an input ring's wrap split it.
    std::atomic<int> largestPass{0};

    static void render(float**, int, float** outputs, int outputCount, int frames, void* context) {
        auto* s = static_cast<SineSource*>(context);
        if (frames > s->largestPass.load(std::memory_order_relaxed))
            s->largestPass.store(frames, std::memory_order_relaxed);
        if (outputCount < 1) return;
        const double step = 2.0 * M_PI * s->frequency / s->rate;
        const std::uint64_t at = s->frame.load(std::memory_order_relaxed);
        for (int i = 0; i < frames; ++i) {
            outputs[0][i] += s->amplitude * static_cast<float>(std::sin(step * static_cast<double>(at + i)));
        }
        s->frame.store(at + static_cast<std::uint64_t>(frames), std::memory_order_relaxed);
    }
};

struct SineRun {
    std::size_t start = 0;   // first sample of the sine
    std::size_t length = 0;  // samples from start to the end of the recording
    std::size_t breaks = 0;  // seams where the recurrence fails
    std::size_t lastBreak = 0;
    double largestResidual = 0.0;
    double peak = 0.0;
};

inline SineRun checkSine(const std::vector<float>& x, double frequency, double rate, double tolerance,
                         std::size_t from = 0) {
    SineRun run;
    std::size_t i = from;
    while (i < x.size() && std::fabs(x[i]) < 1e-3) ++i;
    run.start = i;
    if (x.size() < i + 3) return run;
    run.length = x.size() - i;
    const double c = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
    for (std::size_t n = i + 1; n + 1 < x.size(); ++n) {
        const double r = std::fabs(static_cast<double>(x[n + 1]) - c * x[n] + x[n - 1]);
        run.peak = std::max(run.peak, std::fabs(static_cast<double>(x[n])));
        if (r > tolerance) {
            ++run.breaks;
            run.lastBreak = n;
        }
        run.largestResidual = std::max(run.largestResidual, r);
    }
    return run;
}

inline bool allZero(const std::vector<float>& x) {
    for (float v : x) {
        if (v != 0.0f) return false;
    }
    return true;
}
