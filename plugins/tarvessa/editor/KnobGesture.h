#pragma once
// How dragging the mouse turns a knob, in the three knob modes a host can choose: circular (the
// knob points at the mouse), relative circular (turning around the knob moves it from where it
// was) and linear (moving up and down turns it).

#include "plugins/tarvessa/editor/EditorLayout.h"

namespace tarvessa {

enum class KnobMode { Circular = 0, RelativeCircular = 1, Linear = 2 };

KnobMode knobModeFrom(long long value);

// The knob's travel: 270 degrees, from lower left through the top to lower right.
constexpr double kKnobSweepRadians = 4.71238898;

// Angle of p seen from centre: 0 straight up, positive clockwise, in (-pi, pi].
double knobAngle(Point centre, Point p);
float valueAtAngle(double angle);
double angleOfValue(float value);

class KnobGesture {
public:
    // Starts a drag; returns the knob's value after the press (circular mode jumps to the mouse).
    float begin(KnobMode mode, Point centre, Point pointer, float value);
    float drag(Point pointer);

    static constexpr double kLinearPixelsPerTravel = 150.0;

private:
    KnobMode mode_ = KnobMode::Linear;
    Point centre_;
    Point start_;
    float startValue_ = 0.0f;
    float value_ = 0.0f;
    double lastAngle_ = 0.0;
};

}  // namespace tarvessa
