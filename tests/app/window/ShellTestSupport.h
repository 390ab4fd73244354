#pragma once
// What the shell tests start from: empty per-user profile and data folders, a catalogue whose
// "Tarvessa" is the fixture plug-in (or a real instrument), test audio drivers, fake MIDI-in
// devices, scripted message boxes and an engine that the application object starts.

#include "app/window/ErrorBoxes.h"
#include "engine/Application.h"
#include "platform/MessageBox.h"
#include "platform/RegistryStore.h"
#include "tests/drivers/doubles/TestAsioDriver.h"
#include "tests/drivers/doubles/TestDirectSound.h"
#include "tests/instrument/InstrumentTestSupport.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"

#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CMainFrame;
class QWidget;
class CStandaloneApp;

namespace shelltest {

inline const std::string kTestDriverName = "Shell Test Driver";
inline const std::string kAsioTestDriverName = "Asio " + kTestDriverName;

// Answers message boxes from a script (Ok, or the box's safe answer, when the script is empty)
// and keeps every request.
class ScriptedMessageBoxes final : public platform::MessageBoxService {
public:
    ScriptedMessageBoxes();
    ~ScriptedMessageBoxes() override;
    platform::MessageBoxAnswer show(const platform::MessageBoxRequest& request) override;

    std::deque<platform::MessageBoxAnswer> answers;
    std::vector<platform::MessageBoxRequest> shown;

private:
    platform::MessageBoxService* previous_;
};

using ScopedEnvironment = testsupport::ScopedEnvironment;

// What the catalogue holds: the fixture under the name "Tarvessa", nothing, or the bundled
// instrument itself.
enum class Installed { FixtureAsTarvessa, Nothing, BundledTarvessa };

class ShellEnvironment {
public:
    explicit ShellEnvironment(Installed installed = Installed::FixtureAsTarvessa);

    std::unique_ptr<platform::RegistryStore> profile() const;
    std::optional<std::string> setting(const std::string& name) const;
    void saveSetting(const std::string& name, const std::string& value) const;

    testsupport::TempDirectory home;
    testsupport::TempDirectory data;
    testsupport::TempDirectory instrumentDir;
    ScopedEnvironment configHome{"XDG_CONFIG_HOME", home.path()};
    ScopedEnvironment dataHome{"XDG_DATA_HOME", data.path()};
    ScopedEnvironment stateHome{"XDG_STATE_HOME", data.path() + "/state"};
    instrumenttest::TemporaryCatalogue catalogue;
    instrumenttest::Fixture fixture;
    testdoubles::TestDirectSoundSystem sound{{"Speakers"}};
    testdoubles::ManualTimerService timer;
    testdoubles::InstalledTestDriver driver{kTestDriverName};
    ScriptedMessageBoxes boxes;
    // What the lower layers report reaches `boxes` as the program's windows show it.
    ErrorBoxes errorBoxes;
    platform::ScopedErrorReporter reporting{errorBoxes};
    Application engine;
};

// The fixture's record of dispatcher calls with this opcode, in order.
std::vector<FixtureCall> dispatcherCalls(const instrumenttest::Fixture& fixture, std::int32_t opcode);

// Presses and releases `key` in the window as the window system would; whether the window kept
// the press (the editor took it) rather than leaving it to others.
bool keyPressKeptBy(QWidget& window, int key);

// Runs queued events (queued calls, posted ticks, deferred deletes).
void processEvents();

}  // namespace shelltest
