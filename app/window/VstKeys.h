#pragma once
// The computer keyboard as an instrument's editor hears it. Keys are first named by their
// Windows virtual-key code (what plug-in editors and stored key maps were written against), then
// translated to the VST 2 virtual-key code of the same key.

#include <Qt>

// The VST 2 virtual-key code of a Windows virtual-key code; 0 for keys without one (letters,
// main-keyboard digits, Page Up, Alt and everything else not in the table).
int toVstKey(int windowsKey);

// The Windows virtual-key code of a Qt key, as a US keyboard lays them out; 0 for keys that have
// none. Keypad keys are told apart by the keypad modifier.
int windowsVirtualKey(int qtKey, Qt::KeyboardModifiers modifiers);

// The modifier value sent with a key press: 8 for Control (the VST 2 value of the Macintosh
// control key, which editors expect for it), plus 1 for Shift and 2 for Alt.
int editorKeyModifiers(bool control, bool shift, bool alt);
