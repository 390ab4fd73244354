#pragma once
// Where everything sits in the editor, in logical units of a 760 x 460 panel. The window shows it
// at one of two scales; the editor divides pointer positions by the scale before asking here.

#include "plugins/tarvessa/state/Parameters.h"

#include <array>
#include <string_view>

namespace tarvessa {

struct Point {
    double x = 0.0;
    double y = 0.0;
};

struct Rect {
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
    bool contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    Point centre() const { return {x + width / 2.0, y + height / 2.0}; }
};

struct KnobPlace {
    Rect cell;  // the knob with its name and value; the area that takes clicks and the wheel
    Point centre;
    double radius = 0.0;
};

struct SectionPlace {
    std::string_view title;
    Rect area;
};

struct Hit {
    enum class Kind { None, Knob, ProgramPrevious, ProgramNext, ProgramName, ProgramEntry, SizeSwitch, Key };
    Kind kind = Kind::None;
    int index = -1;      // the parameter of a knob, the note of a key, the program of a list entry
    double depth = 0.0;  // on a key: how far down it was struck, 0 at its top to 1 at its front
};

class EditorLayout {
public:
    static constexpr int kWidth = 760;
    static constexpr int kHeight = 460;
    static constexpr std::array<double, 2> kScales{1.0, 1.5};
    static constexpr int kSectionCount = 6;
    static constexpr int kLowestKey = 36;
    static constexpr int kKeyCount = 48;

    EditorLayout();

    static int pixelWidth(int scaleIndex);
    static int pixelHeight(int scaleIndex);

    const KnobPlace& knob(int parameter) const { return knobs_[static_cast<std::size_t>(parameter)]; }
    const std::array<SectionPlace, kSectionCount>& sections() const { return sections_; }
    Rect programPrevious() const { return {250, 8, 26, 24}; }
    Rect programName() const { return {280, 8, 220, 24}; }
    Rect programNext() const { return {504, 8, 26, 24}; }
    Rect sizeSwitch() const { return {664, 8, 80, 24}; }
    Rect keyboard() const { return {16, 360, 728, 88}; }

    static bool isBlackKey(int note);
    Rect keyRect(int note) const;

    // The program list that opens over the knobs when the program's name is clicked.
    Rect programList() const { return {120, 40, 520, 312}; }
    Rect programEntry(int program) const;

    // With the program list open, it takes every click inside it.
    Hit hitTest(Point logical, bool programListOpen = false) const;

private:
    Hit keyHit(int note, Point p) const;

    std::array<KnobPlace, kParameterCount> knobs_{};
    std::array<SectionPlace, kSectionCount> sections_{};
};

}  // namespace tarvessa
