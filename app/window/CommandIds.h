#pragma once
// Command numbers of the instrument window's menu and shortcuts. They are the numbers the menus
// of every language carry, so a command keeps its identity whatever the texts say.

namespace commands {

inline constexpr int kFileNew = 32202;
inline constexpr int kFileNewInstrument = 32210;
inline constexpr int kFileOpen = 32001;
inline constexpr int kFileSave = 32002;
inline constexpr int kFileSaveAs = 32003;
inline constexpr int kPreferences = 32004;
inline constexpr int kFileRecord = 32220;
inline constexpr int kFileStopRecording = 32221;
inline constexpr int kCloseWindow = 32000;
inline constexpr int kRecentFileFirst = 57616;
inline constexpr int kAbout = 57664;

}  // namespace commands
