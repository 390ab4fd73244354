/*
 * Turns letter presses and releases into note and octave actions for the caller to carry out.
 * held_ links the two: keyDown records what each letter started and keyUp reads it back and clears
 * it.
 */
#include "plugins/tarvessa/editor/ComputerKeyboard.h"

#include <cstring>

namespace tarvessa {
namespace {

// A letter's position is its distance in semitones from the lowest note: with that at 60, 'a'
// plays 60 and 'k', at position 12, plays 72.
constexpr char kPianoLetters[] = "awsedftgyhujkolp";
// Alternate, Command and Control: a key pressed with these is a shortcut, not a note.
constexpr int kShortcutModifiers = 2 | 4 | 8;

int letterIndex(int character) {
    if (character >= 'a' && character <= 'z') return character - 'a';
    return -1;
}

}  // namespace

ComputerKeyboard::Action ComputerKeyboard::keyDown(int character, float modifiers) {
    const int letter = letterIndex(character);
    if (letter < 0 || (static_cast<int>(modifiers) & kShortcutModifiers) != 0) return {};
    int& held = held_[static_cast<std::size_t>(letter)];
    if (held != kUp) return {Kind::Used, -1};  // auto-repeat

    if (character == 'z' || character == 'x') {
        // The marker stops auto-repeat from shifting octave after octave, and tells keyUp that
        // this release belongs to a key that was used.
        held = kDownWithoutNote;
        const int moved = lowestNote_ + (character == 'z' ? -12 : 12);
        if (moved < 12 || moved > 108) return {Kind::Used, -1};
        lowestNote_ = moved;
        return {Kind::OctaveChanged, -1};
    }
    // Only letters get this far, so strchr cannot match the string's terminating zero.
    const char* found = std::strchr(kPianoLetters, character);
    if (found == nullptr) return {};
    const int note = lowestNote_ + static_cast<int>(found - kPianoLetters);
    if (note > 127) return {Kind::Used, -1};
    // Stores the note rather than the letter's position, so the release matches after an octave
    // change: press 'a' at 60, then 'x', and letting go of 'a' still ends note 60.
    held = note;
    return {Kind::NoteOn, note};
}

ComputerKeyboard::Action ComputerKeyboard::keyUp(int character) {
    if (character >= 'A' && character <= 'Z') character += 'a' - 'A';
    const int letter = letterIndex(character);
    if (letter < 0) return {};
    int& held = held_[static_cast<std::size_t>(letter)];
    const int released = held;
    held = kUp;
    if (released == kDownWithoutNote) return {Kind::Used, -1};
    if (released < 0) return {};
    return {Kind::NoteOff, released};
}

}  // namespace tarvessa
