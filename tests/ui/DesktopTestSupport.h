#pragma once
#include "tests/support/XvfbServer.h"

#include <string>
#include <vector>

namespace uitest {

// The X server the desktop tests draw on.
extern testsupport::XvfbServer* desktop;

// jack_midiseq loops every 2 s: A4 (69, 440 Hz) from 0 s and A5 (81, 880 Hz) from 1 s, half a
// second each (in frames of the server's rate), so any 3.5 s of recording holds both whole.
std::vector<std::string> sequenceAt(int rate);

// 3.5 s of what the windows play holds A4 and A5 at their pitches. The Qt loop runs meanwhile
// (a window's timers, such as the meter's poll, go on while the notes play).
void expectBothNotesPlayed();

}  // namespace uitest
