// Crash recovery of the windows: modified windows are kept on disk exactly as a save would write
// them, a save and a clean exit take the copies away, and the work a crashed run left is offered
// once at the next start: "Yes" reopens every window modified with its state, "No" moves the work
// to the folder the question names, and a stop request (SIGTERM) leaves it to be offered again; a
// stop request asks nothing and keeps unsaved work for the next start. A crash is what destroying the application
// object without its exit hook leaves: the run's lock let go, its files where they were.

#include "tests/app/window/ShellTestSupport.h"

#include "app/document/DocumentFile.h"
#include "app/recovery/RecoveryFolder.h"
#include "app/recovery/RecoveryKeeper.h"
#include "app/window/MainFrame.h"
#include "app/window/StandaloneApp.h"
#include "instrument/vst/VstAbi.h"
#include "platform/MillisecondClock.h"
#include "resources/StringTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>

namespace {

namespace fs = std::filesystem;
using platform::MessageBoxAnswer;
using shelltest::ScopedEnvironment;
using shelltest::ShellEnvironment;

// Every file under `folder` with its bytes, by path relative to it.
std::map<std::string, std::string> filesUnder(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file()) continue;
        files[fs::relative(entry.path(), folder).string()] = readDocumentFile(entry.path().string()).value_or("");
    }
    return files;
}

// The kept documents' bytes, sorted.
std::vector<std::string> keptDocuments(const std::string& folder) {
    std::vector<std::string> documents;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".tavdoc") documents.push_back(*readDocumentFile(entry.path().string()));
    }
    std::sort(documents.begin(), documents.end());
    return documents;
}

std::string stateFolder() { return RecoveryFolder::defaultFolder(); }

// Two windows with settings changed away from their document's: modified.
void modifyTwoWindows(CStandaloneApp& app) {
    app.onFileNew();
    ASSERT_EQ(app.windows.size(), 2u);
    app.windows[0]->octaveShift = 2;
    app.windows[1]->midiChannel = 5;
    app.windows[1]->lowKey = 36;
    for (CMainFrame* window : app.windows) {
        window->applySettings();
        ASSERT_TRUE(app.engine().isModified(window->slot));
    }
}

std::vector<std::string> documentsOf(const std::vector<CMainFrame*>& windows) {
    std::vector<std::string> documents;
    for (const CMainFrame* window : windows) documents.push_back(window->writeDocument());
    std::sort(documents.begin(), documents.end());
    return documents;
}

TEST(ShellRecoveryTest, ModifiedWindowsAreKeptAsASaveWritesThemAndASaveOrACleanExitTakesThemAway) {
    ShellEnvironment env;
    CStandaloneApp app(env.engine);
    ASSERT_TRUE(app.initInstance({}));
    ASSERT_NE(app.recovery(), nullptr);
    app.recovery()->keepNow();
    EXPECT_TRUE(keptDocuments(stateFolder()).empty()) << "an unchanged window is not kept";

    modifyTwoWindows(app);
    app.recovery()->keepNow();
    EXPECT_EQ(keptDocuments(stateFolder()), documentsOf(app.windows));

    // A save writes what was kept, byte for byte, and the copy goes.
    CMainFrame* saved = app.windows[0];
    const std::string kept = saved->writeDocument();
    const std::string path = env.data.file("saved.tavdoc");
    ASSERT_TRUE(saved->saveDocument(path));
    EXPECT_EQ(readDocumentFile(path), kept);
    EXPECT_EQ(keptDocuments(stateFolder()), std::vector<std::string>{app.windows[1]->writeDocument()});

    // A change is kept again at the next look, and only then.
    app.windows[1]->octaveShift = -1;
    app.windows[1]->applySettings();
    EXPECT_NE(keptDocuments(stateFolder()), std::vector<std::string>{app.windows[1]->writeDocument()});
    app.recovery()->keepNow();
    EXPECT_EQ(keptDocuments(stateFolder()), std::vector<std::string>{app.windows[1]->writeDocument()});

    env.boxes.answers = {MessageBoxAnswer::Yes};  // close it anyway
    app.exitInstance();
    EXPECT_TRUE(filesUnder(stateFolder()).empty()) << "a clean exit leaves nothing behind";
}

// Taking a window's state asks its plug-in for all of it: the timer takes it only once the
// instrument has been quiet for a second, and not twice within ten seconds.
TEST(ShellRecoveryTest, AWindowIsKeptOnceItsInstrumentIsQuietAndAtMostEveryTenSeconds) {
    static std::atomic<std::uint32_t> now{50000};
    platform::setMillisecondClockSource([] { return now.load(); });
    struct RealClockAgain {
        ~RealClockAgain() { platform::setMillisecondClockSource(nullptr); }
    } realClockAgain;
    ShellEnvironment env;
    CStandaloneApp app(env.engine);
    ASSERT_TRUE(app.initInstance({}));
    CMainFrame* window = app.windows.front();
    const std::int32_t effect = env.fixture.effectCount() - 1;
    const auto kept = [] { return keptDocuments(stateFolder()); };
    const auto current = [window] { return std::vector<std::string>{window->writeDocument()}; };

    // A knob turned in the editor, reported by the plug-in.
    env.fixture.callHost(effect, vst::audioMasterAutomate, 0, 0, nullptr, 0.5f);
    now = 50500;
    app.recovery()->keepWhenDue();
    EXPECT_TRUE(kept().empty()) << "the knob may still be turning";
    now = 51000;
    app.recovery()->keepWhenDue();
    EXPECT_EQ(kept(), current()) << "quiet for a second";

    window->octaveShift = 1;
    window->applySettings();
    now = 55000;
    app.recovery()->keepWhenDue();
    EXPECT_NE(kept(), current()) << "four seconds after the last";
    now = 61000;
    app.recovery()->keepWhenDue();
    EXPECT_EQ(kept(), current()) << "ten seconds after the last";

    env.boxes.answers = {MessageBoxAnswer::Yes};
    app.exitInstance();
}

class CrashedRun : public ::testing::Test {
protected:
    // A run with two modified windows kept, then ended as a crash ends it.
    void SetUp() override {
        ShellEnvironment env;
        state = stateFolder();
        auto app = std::make_unique<CStandaloneApp>(env.engine);
        ASSERT_TRUE(app->initInstance({}));
        modifyTwoWindows(*app);
        const std::string path = env.data.file("named.tavdoc");
        app->windows[1]->documentPath = path;
        documentPath = path;
        app->recovery()->keepNow();
        left = documentsOf(app->windows);
        app.reset();
        ASSERT_EQ(keptDocuments(state), left);
        // What the crashed run left must outlive its environment.
        fs::create_directories(crashState.path() + "/Belcano/Tarvessa");
        fs::copy(state, crashState.path() + "/Belcano/Tarvessa", fs::copy_options::recursive);
    }

    testsupport::TempDirectory crashState;
    std::string state;
    std::string documentPath;
    std::vector<std::string> left;
};

TEST_F(CrashedRun, TheNextStartOffersBothOnceAndYesReopensThemModifiedWithTheirState) {
    {
        ShellEnvironment env;
        ScopedEnvironment sameState("XDG_STATE_HOME", crashState.path());
        const std::string folder = stateFolder();
        env.boxes.answers = {MessageBoxAnswer::Yes};
        CStandaloneApp app(env.engine);
        ASSERT_TRUE(app.initInstance({}));
        ASSERT_EQ(env.boxes.shown.size(), 1u);
        const std::string question = env.boxes.shown[0].text;
        EXPECT_EQ(env.boxes.shown[0].buttons, platform::MessageBoxButtons::YesNo);
        EXPECT_NE(question.find(documentPath), std::string::npos) << question;
        EXPECT_NE(question.find("Untitled (Tarvessa)"), std::string::npos) << question;

        ASSERT_EQ(app.windows.size(), 2u) << "the recovered windows, and no new one";
        EXPECT_EQ(documentsOf(app.windows), left);
        for (CMainFrame* window : app.windows) EXPECT_TRUE(env.engine.isModified(window->slot));
        const bool named = std::any_of(app.windows.begin(), app.windows.end(),
                                       [&](CMainFrame* w) { return w->documentPath == documentPath; });
        EXPECT_TRUE(named) << "Save writes the recovered window back to its document";
        // Still kept, now as this run's: another crash would lose nothing either.
        EXPECT_EQ(keptDocuments(folder), left);
        env.boxes.answers = {MessageBoxAnswer::Yes, MessageBoxAnswer::Yes};
        app.exitInstance();
        EXPECT_TRUE(filesUnder(folder).empty());
    }
    ShellEnvironment again;
    ScopedEnvironment sameState("XDG_STATE_HOME", crashState.path());
    CStandaloneApp next(again.engine);
    ASSERT_TRUE(next.initInstance({}));
    EXPECT_TRUE(again.boxes.shown.empty()) << "asked once only";
    next.exitInstance();
}

TEST_F(CrashedRun, NoMovesTheWorkToTheFolderTheQuestionNamesAndDeletesNothing) {
    ShellEnvironment env;
    ScopedEnvironment sameState("XDG_STATE_HOME", crashState.path());
    const std::string folder = stateFolder();
    const auto before = filesUnder(folder);
    env.boxes.answers = {MessageBoxAnswer::No};
    CStandaloneApp app(env.engine);
    ASSERT_TRUE(app.initInstance({}));
    ASSERT_EQ(env.boxes.shown.size(), 1u);
    ASSERT_EQ(app.windows.size(), 1u) << "a new window only";

    const std::string question = env.boxes.shown[0].text;
    const std::string declined = folder + "/declined/";
    const std::size_t at = question.find(declined);
    ASSERT_NE(at, std::string::npos) << question;
    const std::string aside = question.substr(at, question.find('\n', at) - at);
    EXPECT_EQ(keptDocuments(aside), left);
    // Every document and its source are still there, only moved.
    std::size_t moved = 0;
    for (const auto& [name, bytes] : before) {
        if (fs::path(name).extension() == ".lock") continue;
        EXPECT_EQ(readDocumentFile(aside + "/" + fs::path(name).filename().string()), bytes) << name;
        ++moved;
    }
    EXPECT_EQ(moved, 4u);
    app.exitInstance();
}

// What a SIGTERM does while a question is up: the stop request, then the question's safe answer.
class StopDuringQuestion final : public platform::MessageBoxService {
public:
    StopDuringQuestion() : previous_(platform::setMessageBoxService(this)) {}
    ~StopDuringQuestion() override { platform::setMessageBoxService(previous_); }
    platform::MessageBoxAnswer show(const platform::MessageBoxRequest& request) override {
        shown.push_back(request);
        if (app != nullptr) app->requestStop();
        return MessageBoxAnswer::No;
    }
    CStandaloneApp* app = nullptr;
    std::vector<platform::MessageBoxRequest> shown;

private:
    platform::MessageBoxService* previous_;
};

TEST_F(CrashedRun, AStopRequestDuringTheQuestionLeavesTheWorkToBeOfferedAgain) {
    {
        ShellEnvironment env;
        ScopedEnvironment sameState("XDG_STATE_HOME", crashState.path());
        const auto before = filesUnder(stateFolder());
        StopDuringQuestion stopping;
        CStandaloneApp app(env.engine);
        stopping.app = &app;
        EXPECT_FALSE(app.initInstance({}));
        ASSERT_EQ(stopping.shown.size(), 1u);
        app.exitInstance();
        EXPECT_FALSE(fs::exists(stateFolder() + "/declined")) << "nothing is declined";
        const auto after = filesUnder(stateFolder());
        for (const auto& [name, bytes] : before) {
            if (fs::path(name).extension() == ".lock") continue;
            ASSERT_EQ(after.count(name), 1u) << name << " was moved";
            EXPECT_EQ(after.at(name), bytes) << name;
        }
    }
    ShellEnvironment env;
    ScopedEnvironment sameState("XDG_STATE_HOME", crashState.path());
    env.boxes.answers = {MessageBoxAnswer::Yes};
    CStandaloneApp app(env.engine);
    ASSERT_TRUE(app.initInstance({}));
    EXPECT_EQ(env.boxes.shown.size(), 1u) << "offered again";
    EXPECT_EQ(documentsOf(app.windows), left);
    env.boxes.answers = {MessageBoxAnswer::Yes, MessageBoxAnswer::Yes};
    app.exitInstance();
}

TEST(ShellRecoveryTest, AStopRequestAsksNothingAndKeepsUnsavedWorkForTheNextStart) {
    testsupport::TempDirectory keptState;
    std::vector<std::string> unsaved;
    {
        ShellEnvironment env;
        CStandaloneApp app(env.engine);
        ASSERT_TRUE(app.initInstance({}));
        modifyTwoWindows(app);
        unsaved = documentsOf(app.windows);
        app.requestStop();
        app.exitInstance();
        EXPECT_TRUE(env.boxes.shown.empty()) << "no \"Close it anyway?\" to wait on";
        EXPECT_EQ(keptDocuments(stateFolder()), unsaved);
        fs::copy(env.data.path() + "/state", keptState.path(), fs::copy_options::recursive);
    }
    ShellEnvironment env;
    ScopedEnvironment sameState("XDG_STATE_HOME", keptState.path());
    env.boxes.answers = {MessageBoxAnswer::Yes};
    CStandaloneApp next(env.engine);
    ASSERT_TRUE(next.initInstance({}));
    ASSERT_EQ(env.boxes.shown.size(), 1u);
    EXPECT_EQ(documentsOf(next.windows), unsaved);
    env.boxes.answers = {MessageBoxAnswer::Yes, MessageBoxAnswer::Yes};
    next.exitInstance();
}

TEST(ShellRecoveryTest, ADocumentsPathComesBackByteForByteWhateverItHolds) {
    testsupport::TempDirectory state;
    const std::vector<std::string> paths{"",
                                         "/home/user/song.tavdoc",
                                         "/home/user/two\nlines.tavdoc",
                                         "/home/user/cr\r.tavdoc",
                                         "/home/user/\xff\xfe latin-1 \xe9.tavdoc",
                                         "/home/user/100%25.tavdoc",
                                         "%41 not encoded",
                                         "/tail\n"};
    {
        RecoveryFolder run(state.path());
        ASSERT_TRUE(run.claim());
        for (std::size_t i = 0; i < paths.size(); ++i)
            ASSERT_TRUE(run.write(static_cast<int>(i), paths[i], "Tarvessa", "document " + std::to_string(i)));
    }
    RecoveryFolder next(state.path());
    std::map<std::string, std::string> found;  // document bytes -> path
    for (const RecoveryFolder::Left& left : next.leftBehind()) {
        found[*readDocumentFile(left.documentFile)] = left.documentPath;
        EXPECT_EQ(left.instrumentName, "Tarvessa");
    }
    ASSERT_EQ(found.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(found["document " + std::to_string(i)], paths[i]);
}

}  // namespace
