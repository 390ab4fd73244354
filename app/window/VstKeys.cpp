/*
 * Translates keys through constant tables and offset arithmetic, with no state kept between calls.
 * One function turns a Qt key into a Windows virtual-key code, and another turns such a Windows
 * code into a VST key code, so the result of the first can be fed to the second: F5 becomes 116,
 * then 44. Both answer 0 for a key they have no code for. The held modifier keys are packed into a
 * bit mask separately.
 */
#include "app/window/VstKeys.h"

#include <array>
#include <utility>

namespace {

struct KeyCode {
    int windows;
    int vst;
};

// No code here falls inside a range of kKeyRuns, so it does not matter which table is searched
// first.
constexpr std::array kSingleKeys{
    KeyCode{8, 1},   KeyCode{9, 2},   KeyCode{12, 3},  KeyCode{13, 4},  KeyCode{16, 54},  KeyCode{17, 55},
    KeyCode{19, 5},  KeyCode{27, 6},  KeyCode{32, 7},  KeyCode{34, 8},  KeyCode{35, 9},   KeyCode{36, 10},
    KeyCode{37, 11}, KeyCode{38, 12}, KeyCode{39, 13}, KeyCode{40, 14}, KeyCode{41, 17},  KeyCode{42, 18},
    KeyCode{44, 20}, KeyCode{45, 21}, KeyCode{46, 22}, KeyCode{47, 23}, KeyCode{144, 52}, KeyCode{145, 53},
};

// Runs of consecutive codes that map onto consecutive codes.
struct KeyRun {
    // Both ends belong to the run.
    int firstWindows;
    int lastWindows;
    int firstVst;
};

constexpr std::array kKeyRuns{
    KeyRun{96, 105, 24},   // numeric pad 0 to 9
    KeyRun{106, 111, 34},  // numeric pad * + separator - . /
    KeyRun{112, 123, 40},  // F1 to F12
};

constexpr int kControl = 17;

// Keys whose Windows code does not follow from Qt's key number by a plain offset.
constexpr std::array kQtKeys{
    std::pair{Qt::Key_Backspace, 8},
    std::pair{Qt::Key_Tab, 9},
    std::pair{Qt::Key_Backtab, 9},
    std::pair{Qt::Key_Clear, 12},
    std::pair{Qt::Key_Return, 13},
    std::pair{Qt::Key_Enter, 13},
    std::pair{Qt::Key_Shift, 16},
    std::pair{Qt::Key_Control, kControl},
    std::pair{Qt::Key_Alt, 18},
    std::pair{Qt::Key_AltGr, 18},
    std::pair{Qt::Key_Pause, 19},
    std::pair{Qt::Key_CapsLock, 20},
    std::pair{Qt::Key_Escape, 27},
    std::pair{Qt::Key_Space, 32},
    std::pair{Qt::Key_PageUp, 33},
    std::pair{Qt::Key_PageDown, 34},
    std::pair{Qt::Key_End, 35},
    std::pair{Qt::Key_Home, 36},
    std::pair{Qt::Key_Left, 37},
    std::pair{Qt::Key_Up, 38},
    std::pair{Qt::Key_Right, 39},
    std::pair{Qt::Key_Down, 40},
    std::pair{Qt::Key_Select, 41},
    std::pair{Qt::Key_Printer, 42},
    std::pair{Qt::Key_Execute, 43},
    std::pair{Qt::Key_Print, 44},
    std::pair{Qt::Key_SysReq, 44},
    std::pair{Qt::Key_Insert, 45},
    std::pair{Qt::Key_Delete, 46},
    std::pair{Qt::Key_Help, 47},
    std::pair{Qt::Key_Meta, 91},
    std::pair{Qt::Key_Super_L, 91},
    std::pair{Qt::Key_Super_R, 92},
    std::pair{Qt::Key_Menu, 93},
    std::pair{Qt::Key_Sleep, 95},
    std::pair{Qt::Key_NumLock, 144},
    std::pair{Qt::Key_ScrollLock, 145},
    // The shifted digits of a US keyboard are the digit keys.
    std::pair{Qt::Key_ParenRight, 48},
    std::pair{Qt::Key_Exclam, 49},
    std::pair{Qt::Key_At, 50},
    std::pair{Qt::Key_NumberSign, 51},
    std::pair{Qt::Key_Dollar, 52},
    std::pair{Qt::Key_Percent, 53},
    std::pair{Qt::Key_AsciiCircum, 54},
    std::pair{Qt::Key_Ampersand, 55},
    std::pair{Qt::Key_ParenLeft, 57},
    // Punctuation keys (the OEM codes of a US keyboard), plain and shifted.
    std::pair{Qt::Key_Semicolon, 186},
    std::pair{Qt::Key_Colon, 186},
    std::pair{Qt::Key_Equal, 187},
    std::pair{Qt::Key_Comma, 188},
    std::pair{Qt::Key_Less, 188},
    std::pair{Qt::Key_Underscore, 189},
    std::pair{Qt::Key_Greater, 190},
    std::pair{Qt::Key_Question, 191},
    std::pair{Qt::Key_QuoteLeft, 192},
    std::pair{Qt::Key_AsciiTilde, 192},
    std::pair{Qt::Key_BracketLeft, 219},
    std::pair{Qt::Key_BraceLeft, 219},
    std::pair{Qt::Key_Backslash, 220},
    std::pair{Qt::Key_Bar, 220},
    std::pair{Qt::Key_BracketRight, 221},
    std::pair{Qt::Key_BraceRight, 221},
    std::pair{Qt::Key_Apostrophe, 222},
    std::pair{Qt::Key_QuoteDbl, 222},
};

// Keys that mean one thing on the numeric pad and another on the main keyboard.
constexpr std::array kPadOperators{
    std::pair{Qt::Key_Asterisk, 106}, std::pair{Qt::Key_Plus, 107},   std::pair{Qt::Key_Comma, 108},
    std::pair{Qt::Key_Minus, 109},    std::pair{Qt::Key_Period, 110}, std::pair{Qt::Key_Slash, 111},
};
// Comma is absent because the main keyboard's comma comes from kQtKeys. Asterisk gives 56, the
// code of the digit key 8, which it shares on a US keyboard.
constexpr std::array kMainOperators{
    std::pair{Qt::Key_Asterisk, 56}, std::pair{Qt::Key_Plus, 187},  std::pair{Qt::Key_Minus, 189},
    std::pair{Qt::Key_Period, 190},  std::pair{Qt::Key_Slash, 191},
};

// A template because the tables differ in length and so in type. The first match wins, and 0 means
// not found, so no table may hold 0 as a code.
template <typename Table>
int lookUp(const Table& table, int qtKey) {
    for (const auto& [key, code] : table)
        if (key == qtKey) return code;
    return 0;
}

}  // namespace

int toVstKey(int windowsKey) {
    for (const KeyCode& key : kSingleKeys)
        if (key.windows == windowsKey) return key.vst;
    // Keeps the offset within the run: numeric pad 5 is 101, which gives 24 + 101 - 96 = 29.
    for (const KeyRun& run : kKeyRuns)
        if (windowsKey >= run.firstWindows && windowsKey <= run.lastWindows)
            return run.firstVst + windowsKey - run.firstWindows;
    // Letters and main-keyboard digits end here, as do F13 and above, since the last run stops at
    // 123.
    return 0;
}

int windowsVirtualKey(int qtKey, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // The keypad flag picks the base: Key_5 gives 101 on the pad and 53 on the main keyboard.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return (keypad ? 96 : 48) + qtKey - Qt::Key_0;
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 65 + qtKey - Qt::Key_A;
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 112 + qtKey - Qt::Key_F1;
    if (keypad) {
        if (const int code = lookUp(kPadOperators, qtKey)) return code;
    } else {
        if (const int code = lookUp(kMainOperators, qtKey)) return code;
    }
    // Reached from the pad too, for keys that are the same in both places: the pad's Enter is not
    // an operator and gets 13 here.
    return lookUp(kQtKeys, qtKey);
}

int editorKeyModifiers(bool control, bool shift, bool alt) {
    // The bits are independent, so they add up: Control with Shift is 9. The bit of value 4 is
    // never set.
    return (control ? 8 : 0) + (shift ? 1 : 0) + (alt ? 2 : 0);
}
