#pragma once
// The computer keyboard as a piano: A W S E D F T G Y H U J K O L P play the chromatic notes from
// C upwards, Z and X move the octave down and up. Letters arrive as characters: lower case when
// pressed, and in either case when released, since hosts differ there.

#include <array>

namespace tarvessa {

class ComputerKeyboard {
public:
    enum class Kind { Ignored, Used, NoteOn, NoteOff, OctaveChanged };
    struct Action {
        Kind kind = Kind::Ignored;
        int note = -1;
    };

    static constexpr int kVelocity = 100;

    ComputerKeyboard() { held_.fill(kUp); }

    Action keyDown(int character, float modifiers);
    Action keyUp(int character);
    // The notes still held by the keyboard are handed to `release`, then forgotten.
    template <typename Release>
    void releaseAll(Release release) {
        for (int& held : held_) {
            if (held >= 0) release(held);
            held = kUp;
        }
    }

    int lowestNote() const { return lowestNote_; }

private:
    static constexpr int kUp = -1;
    static constexpr int kDownWithoutNote = -2;
    // Per letter: the note it plays while down, or one of the two markers above.
    std::array<int, 26> held_{};
    int lowestNote_ = 60;
};

}  // namespace tarvessa
