/*
 * Turns a failed or lost audio driver into a Reason, and a Reason into text. reasonForOpening and
 * reasonForLoss choose the reason, mainly from the driver's name; the text functions then look it
 * up in kEntries through find. Window texts are stored in English and translated on each call, so
 * they follow the language in use at that moment. The two notices at the end have no Reason and
 * bypass the table.
 */
#include "resources/DriverReasons.h"

#include "platform/StatusCodes.h"

#include <QCoreApplication>

namespace driverreasons {
namespace {

// The window text is also the key for its translation, so rewording it detaches the existing
// translations until they are updated.
struct Entry {
    Reason reason;
    const char* window;  // translated, context "DriverReasons"
    const char* player;
};

// QT_TRANSLATE_NOOP marks the window's texts for lupdate; the player speaks English only.
constexpr Entry kEntries[] = {
    {Reason::NoJackServer,
     QT_TRANSLATE_NOOP("DriverReasons",
                       "No JACK server is running: start one (for example with QjackCtl) or choose Direct X in "
                       "File > Preferences."),
     "no JACK server is running, so the JACK driver and JACK MIDI cannot be used"},
    {Reason::JackServerLost,
     QT_TRANSLATE_NOOP("DriverReasons",
                       "The JACK server went away or shut this program out: the driver plays again as soon as a "
                       "server answers, or choose Direct X in File > Preferences."),
     "its server went away or shut this program out; it plays again once the server answers"},
    {Reason::DeviceLost,
     QT_TRANSLATE_NOOP("DriverReasons",
                       "The sound device went away: the driver plays again as soon as it answers, or choose another "
                       "driver in File > Preferences."),
     "its device went away; it plays again once the device answers"},
    {Reason::DeviceUnavailable,
     QT_TRANSLATE_NOOP("DriverReasons",
                       "The sound device could not be opened: another program may be using it, or it is gone. Close "
                       "that program or choose another driver in File > Preferences."),
     "the sound device could not be opened: another program may be using it, or it is gone"},
};

constexpr const char* kNoOutput = QT_TRANSLATE_NOOP(
    "DriverReasons",
    "No sound: no JACK server is running and ALSA's default output could not be opened. Start a JACK server (for "
    "example with QjackCtl) and choose File > Preferences, audio protocol \"Asio\", audio driver \"Asio JACK\"; or "
    "choose an output of \"Direct X\" there.");

constexpr const char* kWaitingForJack = QT_TRANSLATE_NOOP(
    "DriverReasons",
    "No JACK server is running: the driver Asio JACK plays as soon as one answers. Start one (for example with "
    "QjackCtl) or choose Direct X in File > Preferences.");

const Entry* find(Reason reason) {
    for (const Entry& entry : kEntries)
        if (entry.reason == reason) return &entry;
    // Reason::None has no row and ends here, which the callers turn into an empty text. A new
    // reason without a row would stay just as silent.
    return nullptr;
}

// The context must match the one in the QT_TRANSLATE_NOOP marks. When no translation is found, Qt
// returns the English source text.
QString translated(const char* text) { return QCoreApplication::translate("DriverReasons", text); }

}  // namespace

// The match is case-sensitive and accepts "JACK" anywhere in the name, so renaming a driver can
// change the reasons it gets.
bool isJackDriver(const std::string& driverName) { return driverName.find("JACK") != std::string::npos; }

Reason reasonForOpening(const std::string& driverName, int error, bool jackServerAnswers) {
    if (error == status::kOk) return Reason::None;
    // Whatever step failed, without a server no JACK driver can open.
    if (isJackDriver(driverName)) return jackServerAnswers ? Reason::None : Reason::NoJackServer;
    // Reached only by drivers without JACK in their name; for a JACK driver the error number plays
    // no part beyond not being kOk.
    if (error == status::kDxCreateDevice) return Reason::DeviceUnavailable;
    return Reason::None;
}

Reason reasonForLoss(const std::string& driverName) {
    // The name alone decides, so this gives a reason even for a driver that is still playing; call
    // it only after a loss.
    return isJackDriver(driverName) ? Reason::JackServerLost : Reason::DeviceLost;
}

QString windowText(Reason reason) {
    const Entry* entry = find(reason);
    return entry != nullptr ? translated(entry->window) : QString();
}

QString englishWindowText(Reason reason) {
    const Entry* entry = find(reason);
    // Reads the same stored text as windowText but skips the translation lookup.
    return entry != nullptr ? QString::fromUtf8(entry->window) : QString();
}

std::string playerText(Reason reason) {
    const Entry* entry = find(reason);
    return entry != nullptr ? entry->player : std::string();
}

QString noOutputText() { return translated(kNoOutput); }
QString englishNoOutputText() { return QString::fromUtf8(kNoOutput); }
QString waitingForJackText() { return translated(kWaitingForJack); }
QString englishWaitingForJackText() { return QString::fromUtf8(kWaitingForJack); }

}  // namespace driverreasons
