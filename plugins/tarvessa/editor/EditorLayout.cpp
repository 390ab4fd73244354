/*
 * Places sections, knobs, keys and program entries in logical units, and finds what lies under a
 * pointer position. The constructor walks a table of sections once and stores their rectangles and
 * those of their knobs; keys and program entries are computed on request. Hit testing reads the
 * same rectangles that drawing uses, so both have to move together. Only the pixel sizes apply the
 * scale.
 */
#include "plugins/tarvessa/editor/EditorLayout.h"

#include "plugins/tarvessa/state/Programs.h"

#include <algorithm>
#include <cmath>

namespace tarvessa {
namespace {

constexpr double kCellWidth = 60.0;
constexpr double kCellHeight = 96.0;
constexpr double kSectionGap = 20.0;
constexpr double kLeft = 16.0;
constexpr double kTitleHeight = 14.0;

struct SectionPlan {
    std::string_view title;
    int firstParameter;
    int count;
    int row;
    bool startsRow;
};

// A section covers consecutive parameters from its first, so the parameter order must keep its
// knobs together. Entries without startsRow go to the right of the one before: FILTER begins at 16
// + 7 * 60 + 20 = 456.
constexpr std::array<SectionPlan, EditorLayout::kSectionCount> kPlan{{
    {"OSCILLATORS", kOsc1Wave, 7, 0, true},
    {"FILTER", kCutoff, 4, 0, false},
    {"FILTER ENVELOPE", kFilterAttack, 4, 1, true},
    {"AMP ENVELOPE", kAmpAttack, 4, 1, false},
    {"LFO", kLfoRate, 5, 2, true},
    {"PLAY", kVelocitySensitivity, 4, 2, false},
}};

// A black key takes the index of the white key on its left.
constexpr std::array<int, 12> kWhiteIndexInOctave{0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};

}  // namespace

Hit EditorLayout::keyHit(int note, Point p) const {
    const Rect key = keyRect(note);
    return {Hit::Kind::Key, note, std::clamp((p.y - key.y) / key.height, 0.0, 1.0)};
}

EditorLayout::EditorLayout() {
    double x = kLeft;
    for (std::size_t s = 0; s < kPlan.size(); ++s) {
        const SectionPlan& plan = kPlan[s];
        if (plan.startsRow) x = kLeft;
        const double top = 40.0 + 106.0 * plan.row;
        sections_[s] = {plan.title, {x, top, kCellWidth * plan.count, kTitleHeight + kCellHeight - 8.0}};
        for (int i = 0; i < plan.count; ++i) {
            KnobPlace& place = knobs_[static_cast<std::size_t>(plan.firstParameter + i)];
            place.cell = {x + kCellWidth * i, top + kTitleHeight, kCellWidth, kCellHeight - 8.0};
            place.centre = {place.cell.x + kCellWidth / 2.0, place.cell.y + 30.0};
            place.radius = 18.0;
        }
        x += kCellWidth * plan.count + kSectionGap;
    }
}

int EditorLayout::pixelWidth(int scaleIndex) {
    return static_cast<int>(std::lround(kWidth * kScales[static_cast<std::size_t>(scaleIndex != 0)]));
}

int EditorLayout::pixelHeight(int scaleIndex) {
    return static_cast<int>(std::lround(kHeight * kScales[static_cast<std::size_t>(scaleIndex != 0)]));
}

bool EditorLayout::isBlackKey(int note) {
    const int inOctave = ((note % 12) + 12) % 12;
    return inOctave == 1 || inOctave == 3 || inOctave == 6 || inOctave == 8 || inOctave == 10;
}

// The note must be on the keyboard, since a lower one would index the table below zero. The table
// goes by offset and isBlackKey by note; they agree because the lowest key is a multiple of 12.
// Note 61 has white index 14, so it straddles the edge at 406 and starts at 398.2.
Rect EditorLayout::keyRect(int note) const {
    const Rect board = keyboard();
    const double whiteWidth = board.width / (kKeyCount / 12 * 7);
    const int offset = note - kLowestKey;
    const int octave = offset / 12;
    const int whiteIndex = octave * 7 + kWhiteIndexInOctave[static_cast<std::size_t>(offset % 12)];
    const double whiteLeft = board.x + whiteWidth * whiteIndex;
    if (!isBlackKey(note)) return {whiteLeft, board.y, whiteWidth, board.height};
    const double blackWidth = whiteWidth * 0.6;
    return {whiteLeft + whiteWidth - blackWidth / 2.0, board.y, blackWidth, board.height * 0.58};
}

// Fills the left column first: program 9 is in row 1 of the right column, at x 380, y 88.
Rect EditorLayout::programEntry(int program) const {
    const Rect list = programList();
    constexpr int kRows = 8;
    const double width = (list.width - 24.0) / 2.0;
    const double height = (list.height - 24.0) / kRows;
    return {list.x + 12.0 + width * (program / kRows), list.y + 12.0 + height * (program % kRows), width, height};
}

Hit EditorLayout::hitTest(Point p, bool programListOpen) const {
    if (programListOpen && programList().contains(p)) {
        for (int program = 0; program < kProgramCount; ++program)
            if (programEntry(program).contains(p)) return {Hit::Kind::ProgramEntry, program};
        // The margin around the entries swallows the click, so a knob beneath does not get it.
        return {};
    }
    if (programPrevious().contains(p)) return {Hit::Kind::ProgramPrevious, -1};
    if (programNext().contains(p)) return {Hit::Kind::ProgramNext, -1};
    if (programName().contains(p)) return {Hit::Kind::ProgramName, -1};
    if (sizeSwitch().contains(p)) return {Hit::Kind::SizeSwitch, -1};
    if (keyboard().contains(p)) {
        // Black keys lie on top of the white ones, so they are asked first.
        for (int note = kLowestKey; note < kLowestKey + kKeyCount; ++note)
            if (isBlackKey(note) && keyRect(note).contains(p)) return keyHit(note, p);
        for (int note = kLowestKey; note < kLowestKey + kKeyCount; ++note)
            if (!isBlackKey(note) && keyRect(note).contains(p)) return keyHit(note, p);
        return {};
    }
    for (int parameter = 0; parameter < kParameterCount; ++parameter)
        if (knob(parameter).cell.contains(p)) return {Hit::Kind::Knob, parameter};
    return {};
}

}  // namespace tarvessa
