#pragma once
// The system's status codes: 0 for success, a negative code for a failure, in ranges by area.
// Messages show them by number ("(Error -302)"), so each keeps its value.

namespace status {

inline constexpr int kOk = 0;

// Loading an instrument.
inline constexpr int kLibraryNotLoaded = -101;  // no library, or no entry point "main"
inline constexpr int kNoEditorSize = -102;      // editor size asked of an instance without a plug-in
inline constexpr int kNoEffect = -104;          // the entry point gave no usable effect

// The "Direct X" protocol.
inline constexpr int kDxCreateDevice = -201;
inline constexpr int kDxPrimaryBuffer = -202;
inline constexpr int kDxSecondaryBuffer = -203;
inline constexpr int kDxTimer = -204;
inline constexpr int kDxNoSecondaryBuffer = -205;
inline constexpr int kDxCooperativeLevel = -206;

// The "Asio" protocol; from -302 to -311 they stand for the driver's own errors.
inline constexpr int kAsioRateQueryWithoutDriver = -301;
inline constexpr int kAsioNotPresent = -302;
inline constexpr int kAsioLoadFailed = -303;
inline constexpr int kAsioNoDriver = -304;
inline constexpr int kAsioHardwareMalfunction = -305;
inline constexpr int kAsioInvalidParameter = -306;
inline constexpr int kAsioInvalidMode = -307;
inline constexpr int kAsioNoClock = -308;
inline constexpr int kAsioNoMemory = -309;
inline constexpr int kAsioNotAdvancing = -310;
inline constexpr int kAsioOtherError = -311;
inline constexpr int kAsioNotReadyToStart = -312;

// Either protocol.
inline constexpr int kRateNotSupported = -350;

// MIDI in.
inline constexpr int kMidiInOpenFailed = -402;
inline constexpr int kMidiInStartFailed = -403;

}  // namespace status
