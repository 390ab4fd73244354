#pragma once
// Keeps the output inside [-1, 1] whatever the voices sum to: untouched up to half scale, then a
// smooth knee towards full scale. Anything that is not a finite number comes out as silence.

#include <cmath>

namespace tarvessa {

inline float softLimit(float x) {
    constexpr float kKnee = 0.5f;
    const float magnitude = std::abs(x);
    if (!(magnitude < 1e30f)) return 0.0f;  // NaN and infinities
    if (magnitude <= kKnee) return x;
    const float limited = kKnee + (1.0f - kKnee) * std::tanh((magnitude - kKnee) / (1.0f - kKnee));
    return x < 0.0f ? -limited : limited;
}

}  // namespace tarvessa
