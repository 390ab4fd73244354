// The real program against instruments that fail it: one whose process or effOpen never returns
// ends the program within a few seconds of a stop request (the end of --seconds, SIGTERM), with a
// failure status and the instrument named; one that crashes there takes the program down, and the
// last line it writes names the instrument and the call. Headless against a private JACK server,
// and with windows on Qt's offscreen platform.
#include "app/document/DocumentFormat.h"
#include "tests/drivers/DriverTestHelpers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/jack/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::TempDirectory;
using Clock = std::chrono::steady_clock;

const std::string kJackDriver = "Asio JACK";
// Every stop must end the program this long after it was asked for, whatever the plug-in does.
constexpr auto kStopsWithin = 10s;

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A catalogue with the faulty instruments, a profile that plays through JACK, a server.
class FaultyInstrument : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.running());
        for (const char* fault : {"HangsInProcess", "HangsAtOpen", "CrashesInProcess", "CrashesAtOpen"}) {
            ASSERT_EQ(run({"--add-instrument", std::string("Tarvessa") + fault, TARVESSA_PLUGIN_DIR}), 0);
        }
        // Inside the program: what is tried here is what a plug-in does to the program itself (an
        // instrument in a process of its own fails alone; the isolation tests try that).
        std::filesystem::create_directories(profile.path() + "/Belcano");
        std::ofstream(profile.path() + "/Belcano/Tarvessa.conf")
            << "[Settings]\nprotocol=Asio\ndriver=" << kJackDriver << "\nisolation=0\n";
    }

    int run(std::vector<std::string> arguments, std::string* output = nullptr) {
        arguments.insert(arguments.begin(), TARVESSA_PROGRAM);
        return testsupport::runCommand(arguments, output, 60s);
    }

    std::vector<std::string> headless(const std::string& instrument) {
        return {TARVESSA_PROGRAM, "--headless", "--instrument", instrument};
    }

    // Waits for the fixture's word that its fault has begun.
    static bool faultBegun(const std::string& log) {
        return waitUntil(30s, [&] { return contains(readFile(log), "fixture: "); });
    }

    testsupport::JackServer server{44100, 256};
    TempDirectory catalogue;
    TempDirectory profile;
    TempDirectory logs;
    ScopedVariable catalogueVariable{"XDG_CONFIG_DIRS", catalogue.path()};
    ScopedVariable profileVariable{"XDG_CONFIG_HOME", profile.path()};
    ScopedVariable stateVariable{"XDG_STATE_HOME", profile.path() + "/state"};
    ScopedVariable dataVariable{"XDG_DATA_HOME", profile.path() + "/data"};
};

struct Hang {
    const char* instrument;
    const char* call;
};

// The program ends by `limit`, with a failure status, having named the instrument and its call.
void expectEndsNamingTheHang(ChildProcess& program, std::chrono::milliseconds limit, const std::string& log,
                             const Hang& hang) {
    const int status = program.wait(limit);
    const std::string output = readFile(log);
    EXPECT_NE(status, -1) << "still running " << limit.count() << " ms on\n" << output;
    EXPECT_NE(status, 0) << output;
    EXPECT_TRUE(contains(output, std::string("\"") + hang.instrument + "\" did not return from " + hang.call))
        << output;
}
const Hang kHangs[] = {{"TarvessaHangsInProcess", "processReplacing"}, {"TarvessaHangsAtOpen", "effOpen"}};

TEST_F(FaultyInstrument, HeadlessRunOfLimitedLengthEndsSoonAfterItAndNamesTheInstrument) {
    for (const Hang& hang : kHangs) {
        SCOPED_TRACE(hang.instrument);
        std::vector<std::string> argv = headless(hang.instrument);
        argv.insert(argv.end(), {"--seconds", "3"});
        const std::string log = logs.file(std::string(hang.instrument) + "-seconds.log");
        ChildProcess program(argv, log);
        ASSERT_TRUE(program.started());
        expectEndsNamingTheHang(program, 3s + kStopsWithin, log, hang);
    }
}

TEST_F(FaultyInstrument, SigtermEndsAHeadlessRunWhoseInstrumentNeverReturns) {
    for (const Hang& hang : kHangs) {
        SCOPED_TRACE(hang.instrument);
        const std::string log = logs.file(std::string(hang.instrument) + "-signal.log");
        ChildProcess program(headless(hang.instrument), log);
        ASSERT_TRUE(faultBegun(log)) << readFile(log);
        ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
        expectEndsNamingTheHang(program, kStopsWithin, log, hang);
    }
}

TEST_F(FaultyInstrument, ACrashNamesTheInstrumentAndTheCallAndKeepsTheSignalsStatus) {
    struct Crash {
        const char* instrument;
        const char* call;
        int status;
    };
    const Crash crashes[] = {{"TarvessaCrashesInProcess", "crashed in processReplacing (SIGSEGV)", 128 + SIGSEGV},
                             {"TarvessaCrashesAtOpen", "crashed in effOpen (SIGABRT)", 128 + SIGABRT}};
    for (const Crash& crash : crashes) {
        SCOPED_TRACE(crash.instrument);
        std::string output;
        std::vector<std::string> argv = headless(crash.instrument);
        argv.insert(argv.end(), {"--seconds", "20"});
        EXPECT_EQ(testsupport::runCommand(argv, &output, 60s), crash.status) << output;
        EXPECT_TRUE(
            contains(output, std::string("tarvessa: the instrument \"") + crash.instrument + "\" " + crash.call))
            << output;
    }
}

#if TARVESSA_PROGRAM_HAS_WINDOWS
TEST_F(FaultyInstrument, SigtermEndsTheWindowsWhenTheirInstrumentNeverReturns) {
    ScopedVariable offscreen("QT_QPA_PLATFORM", "offscreen");
    // The window opens the default instrument: here it is the one that hangs in process.
    TempDirectory folder;
    std::filesystem::create_symlink(std::string(TARVESSA_PLUGIN_DIR) + "/TarvessaHangsInProcess.so",
                                    folder.file("Tarvessa.so"));
    ASSERT_EQ(run({"--add-instrument", "Tarvessa", folder.path()}), 0);
    const std::string log = logs.file("window-signal.log");
    ChildProcess program({TARVESSA_PROGRAM}, log);
    ASSERT_TRUE(faultBegun(log)) << readFile(log);
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    expectEndsNamingTheHang(program, kStopsWithin, log, {"Tarvessa", "processReplacing"});
    EXPECT_TRUE(contains(readFile(profile.path() + "/Belcano/Tarvessa.conf"), "knobmode=0"))
        << "the settings were saved before the program ended";
}

// The files a run keeps for recovery, by extension.
std::vector<std::string> recoveryFiles(const std::string& folder, const std::string& extension) {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == extension) files.push_back(entry.path().string());
    }
    return files;
}

TEST_F(FaultyInstrument, AWindowWhosePluginCrashesLeavesItsUnsavedWorkForTheNextStart) {
    ScopedVariable offscreen("QT_QPA_PLATFORM", "offscreen");
    const std::string trigger = logs.file("crash-now");
    ScopedVariable crashWhen("TARVESSA_FIXTURE_TRIGGER", trigger);
    // Settings of its own: the window opens with unsaved changes.
    StandaloneDocument document;
    document.instrumentName = "TarvessaCrashesInProcess";
    document.octaveShift = 2;
    document.midiChannel = 3;
    document.stateKind = 1;
    const std::string path = logs.file("crashing.tavdoc");
    std::ofstream(path, std::ios::binary) << encodeDocument(document);

    const std::string log = logs.file("window-crash.log");
    const std::string state = profile.path() + "/state/Belcano/Tarvessa";
    ChildProcess program({TARVESSA_PROGRAM, path}, log);
    ASSERT_TRUE(waitUntil(30s, [&] { return !recoveryFiles(state, ".tavdoc").empty(); })) << readFile(log);
    std::ofstream(trigger) << "now";
    EXPECT_EQ(program.wait(30s), 128 + SIGSEGV) << readFile(log);
    EXPECT_TRUE(contains(readFile(log), "the instrument \"TarvessaCrashesInProcess\" crashed in processReplacing"))
        << readFile(log);

    const std::vector<std::string> kept = recoveryFiles(state, ".tavdoc");
    ASSERT_EQ(kept.size(), 1u);
    const auto left = decodeDocument(readFile(kept[0]));
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->instrumentName, document.instrumentName);
    EXPECT_EQ(left->octaveShift, 2);
    EXPECT_EQ(left->midiChannel, 3);
    const std::vector<std::string> sources = recoveryFiles(state, ".source");
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(readFile(sources[0]), path + "\nTarvessaCrashesInProcess\n");
}

TEST_F(FaultyInstrument, ADocumentWhoseInstrumentCrashesAtOpenIsNoRecentFile) {
    ScopedVariable offscreen("QT_QPA_PLATFORM", "offscreen");
    StandaloneDocument document;
    document.instrumentName = "TarvessaCrashesAtOpen";
    document.stateKind = 1;
    const std::string path = logs.file("crashing-at-open.tavdoc");
    std::ofstream(path, std::ios::binary) << encodeDocument(document);
    std::string output;
    EXPECT_EQ(testsupport::runCommand({TARVESSA_PROGRAM, path}, &output, 60s), 128 + SIGABRT) << output;
    EXPECT_TRUE(contains(output, "the instrument \"TarvessaCrashesAtOpen\" crashed in effOpen")) << output;
    EXPECT_FALSE(contains(readFile(profile.path() + "/Belcano/Tarvessa.conf"), "crashing-at-open")) << output;
}
#endif

}  // namespace
