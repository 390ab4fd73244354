// The keyboard tables: Windows virtual-key codes to VST codes, and Qt's keys to Windows codes.

#include "app/window/VstKeys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Codes with no VST counterpart must come back as 0: letters (65, 90), the digit 48, Alt (18) and
// values outside the table such as -1, 124 and 255. From 96 to 123 the expected code is the
// Windows code minus 72, so 96 gives 24, 111 gives 39 and 123 gives 51. 124 sits just past that
// run and proves that the range ends there.
TEST(ShellKeyTableTest, WindowsKeysToVstKeys) {
    struct Row {
        int windowsKey;
        int vstKey;
    };
    const std::vector<Row> rows{
        {8, 1},    {9, 2},   {12, 3},   {13, 4},   {16, 54},  {17, 55},  {19, 5},   {27, 6},   {32, 7},
        {33, 0},   {34, 8},  {35, 9},   {36, 10},  {37, 11},  {38, 12},  {39, 13},  {40, 14},  {41, 17},
        {42, 18},  {43, 0},  {44, 20},  {45, 21},  {46, 22},  {47, 23},  {18, 0},   {65, 0},   {90, 0},
        {48, 0},   {96, 24}, {100, 28}, {105, 33}, {106, 34}, {108, 36}, {111, 39}, {112, 40}, {116, 44},
        {123, 51}, {124, 0}, {144, 52}, {145, 53}, {0, 0},    {-1, 0},   {255, 0},
    };
    // The key is streamed so that a failure names its row, and EXPECT lets the remaining rows run.
    for (const Row& row : rows) EXPECT_EQ(toVstKey(row.windowsKey), row.vstKey) << row.windowsKey;
}

// The modifiers decide between keys that share one Qt code: Key_Slash is 111 with the keypad flag
// and 191 without, Key_Plus 107 and 187. A shifted symbol maps back to the key that carries it, so
// Key_Exclam gives 49, the code of the digit 1. An unknown key gives 0.
TEST(ShellKeyTableTest, QtKeysToWindowsKeys) {
    struct Row {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        int windowsKey;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers pad = Qt::KeypadModifier;
    const std::vector<Row> rows{
        {Qt::Key_A, none, 65},        {Qt::Key_Z, Qt::ShiftModifier, 90},
        {Qt::Key_0, none, 48},        {Qt::Key_9, pad, 105},
        {Qt::Key_Exclam, none, 49},   {Qt::Key_F1, none, 112},
        {Qt::Key_F12, none, 123},     {Qt::Key_Return, none, 13},
        {Qt::Key_Enter, pad, 13},     {Qt::Key_Backspace, none, 8},
        {Qt::Key_Tab, none, 9},       {Qt::Key_Escape, none, 27},
        {Qt::Key_Space, none, 32},    {Qt::Key_PageUp, none, 33},
        {Qt::Key_PageDown, none, 34}, {Qt::Key_Home, pad, 36},
        {Qt::Key_Left, none, 37},     {Qt::Key_Down, none, 40},
        {Qt::Key_Print, none, 44},    {Qt::Key_Insert, none, 45},
        {Qt::Key_Delete, none, 46},   {Qt::Key_Shift, none, 16},
        {Qt::Key_Control, none, 17},  {Qt::Key_Alt, none, 18},
        {Qt::Key_Asterisk, pad, 106}, {Qt::Key_Plus, pad, 107},
        {Qt::Key_Minus, pad, 109},    {Qt::Key_Period, pad, 110},
        {Qt::Key_Slash, pad, 111},    {Qt::Key_Slash, none, 191},
        {Qt::Key_Plus, none, 187},    {Qt::Key_Comma, none, 188},
        {Qt::Key_NumLock, none, 144}, {Qt::Key_ScrollLock, none, 145},
        {Qt::Key_Pause, none, 19},    {Qt::Key_unknown, none, 0},
    };
    for (const Row& row : rows) EXPECT_EQ(windowsVirtualKey(row.qtKey, row.modifiers), row.windowsKey) << row.qtKey;
}

// Each flag adds its own bit: 8 for the first argument, 1 for the second and 2 for the third. The
// third is not tried alone, but its share follows from 10 - 8, and all three together give 8 + 1 +
// 2 = 11.
TEST(ShellKeyTableTest, Modifiers) {
    EXPECT_EQ(editorKeyModifiers(false, false, false), 0);
    EXPECT_EQ(editorKeyModifiers(true, false, false), 8);
    EXPECT_EQ(editorKeyModifiers(false, true, false), 1);
    EXPECT_EQ(editorKeyModifiers(true, true, false), 9);
    EXPECT_EQ(editorKeyModifiers(true, false, true), 10);
    EXPECT_EQ(editorKeyModifiers(true, true, true), 11);
}

}  // namespace
