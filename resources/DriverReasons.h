#pragma once
// Why an audio driver does not play, in words, and what the user can do about it: one table for
// both front ends. The windows add a line to the error box of a protocol or driver that failed
// (and to the notice of a window that has no sound), in the user's language; the player without
// windows prints the same reasons in English.

#include <QString>

#include <string>

namespace driverreasons {

enum class Reason {
    None,               // nothing more to say than the error's number
    NoJackServer,       // a JACK driver, and no JACK server answers
    JackServerLost,     // the JACK server went away (or shut the program out) while it played
    DeviceLost,         // another driver's device went away while it played
    DeviceUnavailable,  // a sound device that could not be opened (busy, or gone)
};

// Whether a driver of this name plays through a JACK server ("Asio JACK").
bool isJackDriver(const std::string& driverName);

// Why opening `driverName` failed with `error`; `jackServerAnswers` is whether a JACK server
// answered just now (only asked for a JACK driver).
Reason reasonForOpening(const std::string& driverName, int error, bool jackServerAnswers);
// Why a driver that played stopped.
Reason reasonForLoss(const std::string& driverName);

// The window's line: why, and what to do in the program's menus. Empty for Reason::None.
QString windowText(Reason reason);
// The same in English, whatever the language.
QString englishWindowText(Reason reason);
// The player's words, in English, to follow "tarvessa: " or a colon: why, and what it does next.
std::string playerText(Reason reason);

// The notice of a window that plays nothing after a first start found no output that answers:
// which menu and which choices give sound.
QString noOutputText();
QString englishNoOutputText();
// The notice of a window whose saved JACK driver waits for a server.
QString waitingForJackText();
QString englishWaitingForJackText();

}  // namespace driverreasons
