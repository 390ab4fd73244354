// The window program in a session: a session manager of the tests' own (TestNsmServer) starts it
// with NSM_URL, on a private JACK server and a private X server, and drives it as NSM, RaySession
// or Agordejo would: announce, open (new and existing), save, dirty and clean, the optional GUI,
// and the end by SIGTERM. What the program does is checked from outside: the JACK graph, the X
// windows, the session folder, the profile.

#include "app/document/DocumentFormat.h"
#include "app/session/SessionFolder.h"
#include "tests/app/session/TestNsmServer.h"
#include "tests/app/window/ShellTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/jack/JackRecorder.h"
#include "tests/support/jack/JackServer.h"
#include "tests/support/jack/JackTestSender.h"

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Xlib's macros clash with other headers: it comes last.
#include <X11/Xlib.h>

namespace {

using sessiontest::TestNsmServer;
using shelltest::Installed;
using shelltest::ShellEnvironment;
using testsupport::ChildProcess;
using testsupport::readText;
using testsupport::TempDirectory;
using testsupport::waitUntil;

const std::string kArtifacts = TARVESSA_ARTIFACTS_DIR;
constexpr auto kLong = std::chrono::seconds(30);

// The top-level windows named after the instrument that are on screen now.
int shownInstrumentWindows() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return -1;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int shown = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) == 0 || name == nullptr) continue;
            const bool ours = std::string(name) == "Tarvessa";
            XFree(name);
            XWindowAttributes attributes{};
            if (ours && XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable)
                ++shown;
        }
        if (children != nullptr) XFree(children);
    }
    XCloseDisplay(display);
    return shown;
}

class NsmSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(kArtifacts);
        ASSERT_TRUE(jack.running()) << jack.failure();
        ASSERT_TRUE(keys.ready());
        ASSERT_TRUE(nsm.url().size() > 0);
    }

    // The program, started by the session manager.
    std::unique_ptr<ChildProcess> start(const std::string& logName) {
        testsupport::ScopedEnvironment url{"NSM_URL", nsm.url()};
        auto program = std::make_unique<ChildProcess>(std::vector<std::string>{TARVESSA_PROGRAM},
                                                      kArtifacts + "/" + logName + ".log");
        EXPECT_TRUE(program->started());
        return program;
    }

    bool clientExists(const std::string& name) const {
        char* uuid = jack_get_uuid_for_client_name(keys.client(), name.c_str());
        if (uuid == nullptr) return false;
        jack_free(uuid);
        return true;
    }

    std::vector<std::string> ports(const std::string& pattern, const char* type) const {
        std::vector<std::string> names;
        const char** found = jack_get_ports(keys.client(), pattern.c_str(), type, 0);
        for (int i = 0; found != nullptr && found[i] != nullptr; ++i) names.emplace_back(found[i]);
        if (found != nullptr) jack_free(found);
        return names;
    }

    // The server's answer to `request` (its /reply or its /error) after the mark.
    std::optional<sessiontest::Message> answerTo(const std::string& request, std::size_t mark) {
        std::optional<sessiontest::Message> answer;
        waitUntil(std::chrono::seconds(60), [&] {
            answer = nsm.waitFor("/reply", request, std::chrono::milliseconds(0), mark);
            if (!answer) answer = nsm.waitFor("/error", request, std::chrono::milliseconds(0), mark);
            return answer.has_value();
        });
        return answer;
    }

    std::optional<sessiontest::Message> open(const std::string& folder, const std::string& clientId) {
        const std::size_t mark = nsm.count();
        nsm.open(folder, "Tarvessa", clientId);
        return answerTo("/nsm/client/open", mark);
    }

    std::optional<sessiontest::Message> save() {
        const std::size_t mark = nsm.count();
        nsm.save();
        return answerTo("/nsm/client/save", mark);
    }

    // Wires the sender to every MIDI port of the client (the session manager's job), and the
    // client's first output to the recorder. A port may be wired already: the MIDI ports keep
    // their connections when they move to the client of the session switched to.
    void wire(const std::string& clientId, JackRecorder& recorder) {
        const auto midi = ports(clientId + ":midi_in_.*", JACK_DEFAULT_MIDI_TYPE);
        ASSERT_FALSE(midi.empty()) << "no MIDI port on " << clientId;
        for (const std::string& port : midi) {
            const int wired = jack_connect(keys.client(), keys.portName().c_str(), port.c_str());
            ASSERT_TRUE(wired == 0 || wired == EEXIST) << port << ": " << wired;
        }
        ASSERT_TRUE(recorder.connectFrom(clientId + ":out_1", 0));
    }

    // A4 from the sender, heard on the recorder (a few tries: the first cycles of a new
    // connection may run before the program's port reads it).
    bool a4IsHeard(JackRecorder& recorder) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            recorder.start();
            if (!keys.send({{0x90, 69, 100}})) return false;
            recorder.waitForCycles(40);
            keys.send({{0x80, 69, 0}});
            recorder.stop();
            float peak = 0.0f;
            for (const float sample : recorder.channel(0)) peak = std::max(peak, std::fabs(sample));
            if (peak > 0.01f) return true;
        }
        return false;
    }

    ShellEnvironment env{Installed::BundledTarvessa};
    testsupport::JackServer& jack = testsupport::sharedJackServer();
    // Started before the program, so that it is one of its MIDI sources.
    miditest::JackTestSender keys{"keys"};
    TestNsmServer nsm;
    TempDirectory sessions;
};

TEST_F(NsmSessionTest, ANewSessionPlaysUnderTheClientIdAndIsSavedIntoItsFolder) {
    auto program = start("session-new");
    const auto announce = nsm.waitFor("/nsm/server/announce", {}, kLong);
    ASSERT_TRUE(announce);
    EXPECT_EQ(announce->arguments,
              (std::vector<std::string>{"Tarvessa", ":switch:dirty:optional-gui:", TARVESSA_PROGRAM, "1", "1",
                                        std::to_string(program->pid())}));
    ASSERT_TRUE(nsm.waitFor("/nsm/client/gui_is_shown", {}, kLong)) << "the GUI's state, once after the announce";
    // Waiting for the manager now: no JACK client of ours under any name, and no window.
    keys.waitForCycles(50);
    for (const char* name : {"Tarvessa", "tarvessa", "Tarvessa.nNEW"}) EXPECT_FALSE(clientExists(name)) << name;
    EXPECT_EQ(shownInstrumentWindows(), 0);

    const std::string folder = sessions.file("new/Tarvessa.nNEW");
    const auto opened = open(folder, "Tarvessa.nNEW");
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->path, "/reply") << opened->argument(2);
    EXPECT_TRUE(clientExists("Tarvessa.nNEW"));
    EXPECT_FALSE(clientExists("Tarvessa"));
    EXPECT_TRUE(waitUntil(kLong, [] { return shownInstrumentWindows() == 1; }));
    // The session manager restores connections: none of our own.
    for (const std::string& port : ports("Tarvessa.nNEW:.*", nullptr)) {
        jack_port_t* handle = jack_port_by_name(keys.client(), port.c_str());
        EXPECT_EQ(jack_port_connected(handle), 0) << port;
    }

    JackRecorder recorder("listener", 1, 4.0);
    wire("Tarvessa.nNEW", recorder);
    EXPECT_TRUE(a4IsHeard(recorder)) << "A4 through the session-named client";

    // A program change is a change of the instrument's state: unsaved work.
    std::size_t mark = nsm.count();
    keys.send({{0xC0, 3}});
    EXPECT_TRUE(nsm.waitFor("/nsm/client/is_dirty", {}, kLong, mark));
    mark = nsm.count();
    const auto saved = save();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->path, "/reply") << saved->argument(2);
    EXPECT_TRUE(nsm.waitFor("/nsm/client/is_clean", {}, kLong, mark));
    const SessionFolder::Contents contents = SessionFolder(folder).read();
    ASSERT_TRUE(contents.error.empty()) << contents.error;
    ASSERT_EQ(contents.documents.size(), 1u);
    const auto document = decodeDocument(readText(contents.documents[0]));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->instrumentName, "Tarvessa");

    EXPECT_EQ(program->stop(SIGTERM), 0) << "SIGTERM ends the program at once, without a question";
    // Nothing of the session outside its folder: no recovery copy.
    EXPECT_FALSE(std::filesystem::exists(env.data.path() + "/state/Belcano"));
    EXPECT_TRUE(env.setting("protocol").has_value()) << "the audio preferences stay in the profile";
}

TEST_F(NsmSessionTest, AnExistingSessionOpensItsWindowsAndDocumentsAgain) {
    const std::string folder = sessions.file("Tarvessa.nOLD");
    {
        auto first = start("session-existing-first");
        ASSERT_TRUE(nsm.waitFor("/nsm/server/announce", {}, kLong));
        const auto opened = open(folder, "Tarvessa.nOLD");
        ASSERT_TRUE(opened && opened->path == "/reply");
        const auto saved = save();
        ASSERT_TRUE(saved && saved->path == "/reply");
        EXPECT_EQ(first->stop(SIGTERM), 0);
    }
    // A second window, as a user's session would have: the same instrument, two octaves up.
    const SessionFolder session(folder);
    auto second = decodeDocument(readText(session.documentPath(0)));
    ASSERT_TRUE(second);
    second->octaveShift = 2;
    ASSERT_TRUE(session.save({readText(session.documentPath(0)), encodeDocument(*second)}).error.empty());

    const std::size_t mark = nsm.count();
    auto program = start("session-existing");
    ASSERT_TRUE(nsm.waitFor("/nsm/server/announce", {}, kLong, mark));
    const auto opened = open(folder, "Tarvessa.nOLD");
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->path, "/reply") << opened->argument(2);
    EXPECT_TRUE(waitUntil(kLong, [] { return shownInstrumentWindows() == 2; }));
    JackRecorder recorder("listener", 1, 4.0);
    wire("Tarvessa.nOLD", recorder);
    EXPECT_TRUE(a4IsHeard(recorder));

    // Saved again, the documents are the windows' own, in their order.
    const auto saved = save();
    ASSERT_TRUE(saved && saved->path == "/reply");
    const SessionFolder::Contents contents = session.read();
    ASSERT_EQ(contents.documents.size(), 2u);
    EXPECT_EQ(decodeDocument(readText(contents.documents[0]))->octaveShift, 0);
    EXPECT_EQ(decodeDocument(readText(contents.documents[1]))->octaveShift, 2);

    EXPECT_EQ(program->stop(SIGTERM), 0);
    EXPECT_FALSE(env.profile()->readText("Recent File List", "File1").has_value())
        << "a session's documents are no recent files";
}

TEST_F(NsmSessionTest, ASecondOpenSwitchesToTheOtherSessionWithoutAQuestion) {
    const std::string first = sessions.file("first/Tarvessa.nONE");
    const std::string second = sessions.file("second/Tarvessa.nTWO");
    {
        // The second session has two windows, saved by an earlier run.
        auto earlier = start("session-switch-earlier");
        ASSERT_TRUE(nsm.waitFor("/nsm/server/announce", {}, kLong));
        ASSERT_TRUE(open(second, "Tarvessa.nTWO")->path == "/reply");
        ASSERT_TRUE(save()->path == "/reply");
        EXPECT_EQ(earlier->stop(SIGTERM), 0);
        const SessionFolder folder(second);
        const std::string document = readText(folder.documentPath(0));
        ASSERT_TRUE(folder.save({document, document}).error.empty());
    }
    const std::size_t mark = nsm.count();
    auto program = start("session-switch");
    ASSERT_TRUE(nsm.waitFor("/nsm/server/announce", {}, kLong, mark));
    ASSERT_TRUE(open(first, "Tarvessa.nONE")->path == "/reply");
    {
        JackRecorder recorder("listener", 1, 4.0);
        wire("Tarvessa.nONE", recorder);
        // Unsaved work in the first session: the switch asks nothing all the same.
        keys.send({{0xC0, 3}});
        ASSERT_TRUE(nsm.waitFor("/nsm/client/is_dirty", {}, kLong, mark));
    }

    const auto switched = open(second, "Tarvessa.nTWO");
    ASSERT_TRUE(switched);
    ASSERT_EQ(switched->path, "/reply") << switched->argument(2);
    EXPECT_TRUE(waitUntil(kLong, [] { return shownInstrumentWindows() == 2; }));
    EXPECT_TRUE(program->running()) << "no restart";
    EXPECT_TRUE(clientExists("Tarvessa.nTWO"));
    EXPECT_FALSE(clientExists("Tarvessa.nONE"));
    EXPECT_TRUE(nsm.waitFor("/nsm/client/is_clean", {}, kLong, mark));
    JackRecorder recorder("listener", 1, 4.0);
    wire("Tarvessa.nTWO", recorder);
    EXPECT_TRUE(a4IsHeard(recorder)) << "A4 through the client of the session switched to";
    EXPECT_FALSE(std::filesystem::exists(first)) << "the first session was never saved";
    EXPECT_EQ(program->stop(SIGTERM), 0);
}

TEST_F(NsmSessionTest, TheWindowsHideAndShowOnRequestAndHiddenWindowsPlay) {
    auto program = start("session-gui");
    ASSERT_TRUE(nsm.waitFor("/nsm/client/gui_is_shown", {}, kLong));
    // Asked before the open: the windows start hidden.
    std::size_t mark = nsm.count();
    nsm.hideGui();
    ASSERT_TRUE(nsm.waitFor("/nsm/client/gui_is_hidden", {}, kLong, mark));
    const auto opened = open(sessions.file("Tarvessa.nGUI"), "Tarvessa.nGUI");
    ASSERT_TRUE(opened && opened->path == "/reply");
    EXPECT_EQ(shownInstrumentWindows(), 0);
    JackRecorder recorder("listener", 1, 4.0);
    wire("Tarvessa.nGUI", recorder);
    EXPECT_TRUE(a4IsHeard(recorder)) << "a hidden window plays";

    mark = nsm.count();
    nsm.showGui();
    EXPECT_TRUE(nsm.waitFor("/nsm/client/gui_is_shown", {}, kLong, mark));
    EXPECT_TRUE(waitUntil(kLong, [] { return shownInstrumentWindows() == 1; }));
    mark = nsm.count();
    nsm.hideGui();
    EXPECT_TRUE(nsm.waitFor("/nsm/client/gui_is_hidden", {}, kLong, mark));
    EXPECT_TRUE(waitUntil(kLong, [] { return shownInstrumentWindows() == 0; }));
    EXPECT_TRUE(a4IsHeard(recorder));

    // Unsaved work does not hold SIGTERM up, and leaves no recovery copy outside the session.
    mark = nsm.count();
    keys.send({{0xC0, 5}});
    ASSERT_TRUE(nsm.waitFor("/nsm/client/is_dirty", {}, kLong, mark));
    EXPECT_EQ(program->stop(SIGTERM), 0);
    EXPECT_FALSE(std::filesystem::exists(env.data.path() + "/state/Belcano"));
}

TEST_F(NsmSessionTest, AFolderThatCannotBeOpenedIsAnErrorAndIsNotSavedOver) {
    const std::string folder = sessions.file("Tarvessa.nBAD");
    std::filesystem::create_directories(folder);
    const std::string list = std::string("../elsewhere.tavdoc\n");
    std::ofstream(folder + "/" + SessionFolder::kListName) << list;

    auto program = start("session-bad");
    ASSERT_TRUE(nsm.waitFor("/nsm/server/announce", {}, kLong));
    const auto opened = open(folder, "Tarvessa.nBAD");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->path, "/error");
    EXPECT_EQ(opened->argument(1), "-9");
    EXPECT_NE(opened->argument(2).find("../elsewhere.tavdoc"), std::string::npos) << opened->argument(2);
    const auto saved = save();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->path, "/error");
    EXPECT_EQ(readText(folder + "/" + SessionFolder::kListName), list);
    EXPECT_EQ(program->stop(SIGTERM), 0);
}

TEST_F(NsmSessionTest, WithoutAManagerThatAnswersTheProgramStartsAsUsual) {
    TestNsmServer silent(false);
    for (const std::string& url : {silent.url(), std::string("not an address")}) {
        SCOPED_TRACE(url);
        testsupport::ScopedEnvironment nsmUrl{"NSM_URL", url};
        ChildProcess program({TARVESSA_PROGRAM}, kArtifacts + "/session-none.log");
        ASSERT_TRUE(program.started());
        EXPECT_TRUE(waitUntil(std::chrono::seconds(60), [] { return shownInstrumentWindows() == 1; }));
        EXPECT_TRUE(clientExists("Tarvessa"));
        EXPECT_EQ(program.stop(SIGTERM), 0);
        EXPECT_TRUE(waitUntil(kLong, [] { return shownInstrumentWindows() == 0; }));
    }
}

}  // namespace
