// The editor's geometry, knob gestures and computer keyboard, without a window.
#include "plugins/tarvessa/editor/ComputerKeyboard.h"
#include "plugins/tarvessa/editor/EditorLayout.h"
#include "plugins/tarvessa/editor/KnobGesture.h"
#include "plugins/tarvessa/state/Programs.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvessa {
namespace {

// The comparisons are strict, so rectangles that only share an edge do not overlap: one from 0 to
// 10 and one starting at 10 pass as neighbours.
bool overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(TarvessaEditorLayout, EveryParameterHasItsOwnKnobInsideThePanel) {
    const EditorLayout layout;
    const Rect panel{0, 0, EditorLayout::kWidth, EditorLayout::kHeight};
    for (int p = 0; p < kParameterCount; ++p) {
        const Rect cell = layout.knob(p).cell;
        EXPECT_GE(cell.x, panel.x);
        EXPECT_LE(cell.x + cell.width, panel.width) << p;
        EXPECT_LE(cell.y + cell.height, layout.keyboard().y) << p;
        EXPECT_FALSE(overlap(cell, layout.sizeSwitch()));
        // Starting at p + 1 compares each pair once and never a knob with itself.
        for (int q = p + 1; q < kParameterCount; ++q) EXPECT_FALSE(overlap(cell, layout.knob(q).cell)) << p << " " << q;
        const Hit hit = layout.hitTest(layout.knob(p).centre);
        EXPECT_EQ(hit.kind, Hit::Kind::Knob);
        EXPECT_EQ(hit.index, p);
    }
    // Size 0 is one pixel per layout unit and size 1 is one and a half: 460 * 1.5 = 690.
    EXPECT_EQ(EditorLayout::pixelWidth(0), 760);
    EXPECT_EQ(EditorLayout::pixelHeight(1), 690);
}

TEST(TarvessaEditorLayout, KeysAreFoundWhereTheyAreDrawn) {
    const EditorLayout layout;
    for (int note = EditorLayout::kLowestKey; note < EditorLayout::kLowestKey + EditorLayout::kKeyCount; ++note) {
        const Rect key = layout.keyRect(note);
        // White keys are found below the black ones, black keys anywhere on them.
        const Point probe =
            EditorLayout::isBlackKey(note) ? key.centre() : Point{key.centre().x, key.y + key.height - 5};
        const Hit hit = layout.hitTest(probe);
        EXPECT_EQ(hit.kind, Hit::Kind::Key);
        EXPECT_EQ(hit.index, note);
        // The small allowance absorbs rounding when the key widths are added up in floating point.
        EXPECT_LE(key.x + key.width, layout.keyboard().x + layout.keyboard().width + 1e-9);
    }
    EXPECT_EQ(layout.hitTest({740, 200}).kind, Hit::Kind::None);
}

TEST(TarvessaEditorLayout, OpenProgramListCoversTheKnobsBeneathIt) {
    const EditorLayout layout;
    for (int program = 0; program < kProgramCount; ++program) {
        const Rect entry = layout.programEntry(program);
        EXPECT_TRUE(layout.programList().contains(entry.centre()));
        // The second argument says that the program list is open, and entries then win over
        // whatever lies under them.
        const Hit hit = layout.hitTest(entry.centre(), true);
        EXPECT_EQ(hit.kind, Hit::Kind::ProgramEntry);
        EXPECT_EQ(hit.index, program);
    }
    // The same point is tried with the list closed and open. It needs a knob that the open list
    // covers, and this one lies there.
    const Point underList = layout.knob(kDetune).centre;
    EXPECT_EQ(layout.hitTest(underList, false).kind, Hit::Kind::Knob);
    EXPECT_NE(layout.hitTest(underList, true).kind, Hit::Kind::Knob);
}

TEST(TarvessaEditorLayout, KeysKnowHowFarDownTheyWereStruck) {
    const EditorLayout layout;
    const Rect key = layout.keyRect(60);
    // Depth runs from 0 at the key's top to 1 at its lower edge. The probes sit one unit inside
    // each end, hence the tolerance.
    EXPECT_NEAR(layout.hitTest({key.centre().x, key.y + 1}).depth, 0.0, 0.02);
    EXPECT_NEAR(layout.hitTest({key.centre().x, key.y + key.height - 1}).depth, 1.0, 0.02);
}

TEST(TarvessaKnobGesture, CircularFollowsThePointerAndStopsAtTheEnds) {
    KnobGesture gesture;
    const Point centre{100, 100};
    // Circular mode ignores the starting value of 0.9 and takes the pointer's angle: y grows
    // downwards, so (100, 50) is straight up, the middle of the travel.
    EXPECT_NEAR(gesture.begin(KnobMode::Circular, centre, {100, 50}, 0.9f), 0.5f, 1e-6);
    // The travel spans 270 degrees with a gap of 90 at the bottom. Pointing left is 90 degrees
    // back from the top, so 0.5 - 90 / 270 = 1/6.
    EXPECT_NEAR(gesture.drag({50, 100}), 1.0f / 6.0f, 1e-6);
    EXPECT_NEAR(gesture.drag({99, 150}), 0.0f, 1e-6);   // below the knob, left of the gap
    EXPECT_NEAR(gesture.drag({101, 150}), 1.0f, 1e-6);  // right of the gap
}

TEST(TarvessaKnobGesture, RelativeCircularCrossesTheBottomWithoutJumping) {
    KnobGesture gesture;
    const Point centre{100, 100};
    // In this mode the press itself changes nothing; only the angle turned afterwards counts.
    EXPECT_EQ(gesture.begin(KnobMode::RelativeCircular, centre, {101, 150}, 0.5f), 0.5f);
    // From just right of the bottom to just left of it: a tiny turn, not a full circle.
    EXPECT_NEAR(gesture.drag({99, 150}), 0.5f, 0.02f);
    // From the bottom round to the left is a clockwise quarter turn, a third of the 270 degrees.
    // The press was about one degree off the bottom, which the tolerance covers.
    EXPECT_NEAR(gesture.drag({50, 100}), 0.5f + 1.0f / 3.0f, 0.03f);
}

TEST(TarvessaKnobGesture, LinearCountsOnlyVerticalMovement) {
    KnobGesture gesture;
    EXPECT_EQ(gesture.begin(KnobMode::Linear, {0, 0}, {10, 10}, 0.5f), 0.5f);
    // Up 75 of the 150 units for the full travel adds 0.5, while the 290 units sideways add
    // nothing. Down 30 from the press gives 0.5 - 0.2 = 0.3.
    EXPECT_NEAR(gesture.drag({300, 10 - 75}), 1.0f, 1e-6);
    EXPECT_NEAR(gesture.drag({10, 10 + 30}), 0.3f, 1e-6);
    EXPECT_NEAR(gesture.drag({10, 500}), 0.0f, 1e-6);
    EXPECT_EQ(knobModeFrom(1), KnobMode::RelativeCircular);
    // A mode number that is not known falls back to linear.
    EXPECT_EQ(knobModeFrom(7), KnobMode::Linear);
}

TEST(TarvessaComputerKeyboard, LettersPlayAChromaticRowAndZXMoveTheOctave) {
    ComputerKeyboard keyboard;
    using Kind = ComputerKeyboard::Kind;
    // The letters in the order of their notes: the home row gives the white keys and the row above
    // it the black ones, 16 notes from 60 to 75.
    const char* row = "awsedftgyhujkolp";
    for (int i = 0; row[i] != '\0'; ++i) {
        const auto action = keyboard.keyDown(row[i], 0.0f);
        EXPECT_EQ(action.kind, Kind::NoteOn);
        EXPECT_EQ(action.note, 60 + i);
    }
    EXPECT_EQ(keyboard.keyDown('a', 0.0f).kind, Kind::Used);  // auto-repeat plays nothing new
    std::vector<int> released;
    // Reports each held note once and forgets it, so 'a' can play again further down without a key
    // up of its own.
    keyboard.releaseAll([&](int note) { released.push_back(note); });
    EXPECT_EQ(released.size(), 16u);

    EXPECT_EQ(keyboard.keyDown('z', 0.0f).kind, Kind::OctaveChanged);
    EXPECT_EQ(keyboard.keyDown('z', 0.0f).kind, Kind::Used);  // held: no second change
    // Key up accepts the upper-case letter too, since some hosts report it that way; otherwise the
    // key would stay held.
    EXPECT_EQ(keyboard.keyUp('Z').kind, Kind::Used);
    // One octave down: 60 - 12 = 48.
    EXPECT_EQ(keyboard.keyDown('a', 0.0f).note, 48);
    const auto up = keyboard.keyUp('A');
    EXPECT_EQ(up.kind, Kind::NoteOff);
    EXPECT_EQ(up.note, 48);
    EXPECT_EQ(keyboard.keyUp('a').kind, Kind::Ignored);
}

TEST(TarvessaComputerKeyboard, ShortcutsAndOtherKeysAreLeftAlone) {
    ComputerKeyboard keyboard;
    using Kind = ComputerKeyboard::Kind;
    EXPECT_EQ(keyboard.keyDown('a', 8.0f).kind, Kind::Ignored);  // Control
    EXPECT_EQ(keyboard.keyDown('a', 2.0f).kind, Kind::Ignored);  // Alt
    EXPECT_EQ(keyboard.keyDown('a', 1.0f).kind, Kind::NoteOn);   // Shift is fine
    EXPECT_EQ(keyboard.keyDown('q', 0.0f).kind, Kind::Ignored);
    EXPECT_EQ(keyboard.keyDown('A', 0.0f).kind, Kind::Ignored);  // digits arrive as upper case on key down
    EXPECT_EQ(keyboard.keyDown(0, 0.0f).kind, Kind::Ignored);
    // Each press needs its release, or the next one would count as auto-repeat and move nothing.
    for (int i = 0; i < 10; ++i) keyboard.keyDown('x', 0.0f), keyboard.keyUp('x');
    // Ten octaves up would be 180, but the range stops at 108: the 16 notes of the row then end at
    // 123, while another octave would pass MIDI's highest note, 127.
    EXPECT_EQ(keyboard.lowestNote(), 108);
}

}  // namespace
}  // namespace tarvessa
