/*
 * Builds the surroundings in which the shell tests run the application object, and the probes they
 * read results with. The environment hands the engine factories for its audio and MIDI parts,
 * turns instance isolation off and fills the catalogue as the test asks. Settings go through a
 * profile file that is opened afresh for each access, so a test can write them before the
 * application starts and read them after it exits. Message boxes are answered from a queue and
 * recorded, and helpers send keys and drain events.
 */
#include "tests/app/window/ShellTestSupport.h"

#include "audio/Audio.h"
#include "midi/MidiDirectX.h"
#include "tests/midi/FakeMidiInDevices.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <cstdlib>
#include <filesystem>

namespace shelltest {

// Installs itself and remembers the service it replaced, which the destructor puts back. Nested
// instances must therefore end in reverse order.
ScriptedMessageBoxes::ScriptedMessageBoxes() : previous_(platform::setMessageBoxService(this)) {}

ScriptedMessageBoxes::~ScriptedMessageBoxes() { platform::setMessageBoxService(previous_); }

// The request is recorded before any answer is chosen. Answers are used up from the front; once
// they run out, a box with just an Ok button gets Ok and any other gets No.
platform::MessageBoxAnswer ScriptedMessageBoxes::show(const platform::MessageBoxRequest& request) {
    shown.push_back(request);
    if (!answers.empty()) {
        const platform::MessageBoxAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    return request.buttons == platform::MessageBoxButtons::Ok ? platform::MessageBoxAnswer::Ok
                                                              : platform::MessageBoxAnswer::No;
}

ShellEnvironment::ShellEnvironment(Installed installed)
    : engine([] { return std::make_unique<Audio>(); },
             [] {
                 return std::make_unique<MidiDirectX>(std::make_unique<miditest::FakeMidiInDevices>(
                     std::vector<miditest::FakeDevice>{{"Keys A"}, {"Keys B"}}));
             }) {
    fixture.reset();
    // The instrument host the program would find beside itself: the program's start isolates
    // instances unless asked otherwise, and a test's executable has none beside it.
    engine.setInstanceIsolation(false, TARVESSA_INSTRUMENT_HOST);
    // Installed::Nothing matches neither branch, so no instrument is added to the catalogue.
    if (installed == Installed::FixtureAsTarvessa) {
        // "Tarvessa" from a folder whose Tarvessa.so is the fixture library: the loader then hands
        // back the very library the test controls.
        std::filesystem::create_symlink(instrumenttest::kPluginDir + "/" + instrumenttest::kFixtureName + ".so",
                                        instrumentDir.file("Tarvessa.so"));
        catalogue.add("Tarvessa", instrumentDir.path());
    } else if (installed == Installed::BundledTarvessa) {
        catalogue.add("Tarvessa", instrumenttest::kPluginDir);
    }
}

std::unique_ptr<platform::RegistryStore> ShellEnvironment::profile() const {
    return platform::openIniRegistryStore(home.path() + "/Belcano/Tarvessa.conf");
}

// Gives nullopt for a setting that was never written, which tests tell apart from an empty value.
std::optional<std::string> ShellEnvironment::setting(const std::string& name) const {
    return profile()->readText("Settings", name);
}

void ShellEnvironment::saveSetting(const std::string& name, const std::string& value) const {
    profile()->writeText("Settings", name, value);
}

std::vector<FixtureCall> dispatcherCalls(const instrumenttest::Fixture& fixture, std::int32_t opcode) {
    std::vector<FixtureCall> found;
    for (const FixtureCall& call : fixture.calls())
        if (call.kind == FixtureCallDispatcher && call.opcode == opcode) found.push_back(call);
    return found;
}

// A key event starts out accepted, so the flag is cleared first; if it is set afterwards,
// something in the window took the press. sendEvent delivers at once, so both events may live on
// the stack.
bool keyPressKeptBy(QWidget& window, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    press.setAccepted(false);
    QCoreApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &release);
    return press.isAccepted();
}

// processEvents alone leaves deferred deletions waiting, so they are sent explicitly afterwards.
void processEvents() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace shelltest
