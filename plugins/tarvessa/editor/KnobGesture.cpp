/*
 * Turns pointer positions into a knob value from 0 to 1. begin must run before drag, because it
 * stores the mode, centre, start point and value that drags work from. A circular drag depends on
 * the current angle alone, a relative one adds up angle steps, and a linear one measures from the
 * start point.
 */
#include "plugins/tarvessa/editor/KnobGesture.h"

#include <algorithm>
#include <cmath>

namespace tarvessa {
namespace {
constexpr double kPi = 3.14159265358979;
}

KnobMode knobModeFrom(long long value) {
    if (value == 0) return KnobMode::Circular;
    if (value == 1) return KnobMode::RelativeCircular;
    return KnobMode::Linear;
}

double knobAngle(Point centre, Point p) { return std::atan2(p.x - centre.x, centre.y - p.y); }

// Straight up gives 0.5. Angles in the gap at the bottom clamp to the nearer end: 150 degrees
// gives 1.
float valueAtAngle(double angle) { return static_cast<float>(std::clamp(angle / kKnobSweepRadians + 0.5, 0.0, 1.0)); }

double angleOfValue(float value) { return (static_cast<double>(value) - 0.5) * kKnobSweepRadians; }

float KnobGesture::begin(KnobMode mode, Point centre, Point pointer, float value) {
    mode_ = mode;
    centre_ = centre;
    start_ = pointer;
    startValue_ = value;
    value_ = value;
    lastAngle_ = knobAngle(centre, pointer);
    if (mode == KnobMode::Circular) value_ = valueAtAngle(lastAngle_);
    return value_;
}

float KnobGesture::drag(Point pointer) {
    switch (mode_) {
    case KnobMode::Circular: value_ = valueAtAngle(knobAngle(centre_, pointer)); break;
    case KnobMode::RelativeCircular: {
        const double angle = knobAngle(centre_, pointer);
        double delta = angle - lastAngle_;
        // Crossing the bottom of the knob must not count as a full turn.
        if (delta > kPi) delta -= 2.0 * kPi;
        // Going clockwise from 170 to -170 degrees gives -340, which becomes +20.
        if (delta < -kPi) delta += 2.0 * kPi;
        lastAngle_ = angle;
        value_ = static_cast<float>(std::clamp(value_ + delta / kKnobSweepRadians, 0.0, 1.0));
        break;
    }
    case KnobMode::Linear:
        value_ =
            static_cast<float>(std::clamp(startValue_ + (start_.y - pointer.y) / kLinearPixelsPerTravel, 0.0, 1.0));
        break;
    }
    return value_;
}

}  // namespace tarvessa
