// Real instruments through a document: ZynAddSubFX keeps its state in a chunk, Kars in parameter
// values. A window changes the state and saves it, with the instrument inside the program and in
// a process of its own, which must save the same bytes; a new process opens the document into a
// window of its own and writes what it finds, which must be what was saved.

#include "tests/app/window/ShellTestSupport.h"

#include "app/document/DocumentFile.h"
#include "app/document/DocumentFormat.h"
#include "app/window/MainFrame.h"
#include "app/window/StandaloneApp.h"
#include "instrument/isolation/IsolatedInstance.h"
#include "tests/support/ChildProcess.h"
#include "ui/DocumentSaveDialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const std::string kVstDir = "/usr/lib/vst";

// Set for the process that reopens the document.
constexpr const char* kReopenDocument = "TARVESSA_REOPEN_DOCUMENT";
constexpr const char* kReopenInstrument = "TARVESSA_REOPEN_INSTRUMENT";
constexpr const char* kReopenResult = "TARVESSA_REOPEN_RESULT";

struct RealCase {
    const char* instrument;
    bool usesChunks;
};

class RealPluginDocumentTest : public ::testing::TestWithParam<RealCase> {};

// What the window writes right after it opened the instrument with these settings.
StandaloneDocument startingSettings(const std::string& instrument) {
    StandaloneDocument settings;
    settings.instrumentName = instrument;
    settings.midiInName = "Keys B";
    settings.midiChannel = 9;
    settings.octaveShift = 1;
    settings.keyRangeEnabled = -1;
    settings.lowKey = 24;
    settings.highKey = 96;
    settings.outputName = "Out 3";
    settings.stateKind = -1;
    return settings;
}

TEST_P(RealPluginDocumentTest, StateSavedInOneProcessIsTheStateAnotherOneOpens) {
    const RealCase& c = GetParam();
    if (!std::filesystem::exists(kVstDir + "/" + c.instrument + ".so"))
        GTEST_SKIP() << c.instrument << " not installed";
    testsupport::TempDirectory folder;
    const std::string path = folder.file("real.tavdoc");
    std::string saved;
    std::string savedInProcess;
    // Saved once from the instrument inside the program, then from its own process (the default):
    // the two documents must be the same bytes.
    for (const IsolationChoice choice : {IsolationChoice::InProcess, IsolationChoice::Unasked}) {
        const bool isolated = choice != IsolationChoice::InProcess;
        const std::string target = isolated ? path : folder.file("in-process.tavdoc");
        shelltest::ShellEnvironment env;
        env.catalogue.add(c.instrument, kVstDir);
        CStandaloneApp app{env.engine};
        CommandLineInfo info;
        info.isolation = choice;
        ASSERT_TRUE(app.initInstance(info));
        {
            CMainFrame frame(app, CMainFrame::Kind::InstrumentWindow);
            ASSERT_TRUE(frame.onCreate());
            ASSERT_TRUE(frame.readDocument(encodeDocument(startingSettings(c.instrument))));
            Application& engine = env.engine;
            ASSERT_EQ(dynamic_cast<isolation::IsolatedInstance*>(engine.getInstance(frame.slot)) != nullptr, isolated);
            ASSERT_EQ(c.usesChunks, engine.usesChunks(frame.slot));
            const std::string untouched = frame.writeDocument();

            // Values a plug-in keeps exactly (binary fractions), none of them a default. ZynAddSubFX
            // keeps its automated parameters in its chunk.
            const int count = engine.getParameterCount(frame.slot);
            ASSERT_GT(count, 0);
            for (int i = 0; i < count; ++i)
                engine.setParameter(frame.slot, i,
                                    0.25f + 0.5f * static_cast<float>(i + 1) / static_cast<float>(count + 1));
            engine.setModified(frame.slot, true);

            ScopedDocumentSaveDialog dialog([&] { return std::optional<std::string>(target); });
            frame.onFileSaveAs();
            EXPECT_FALSE(engine.isModified(frame.slot));
            saved = readDocumentFile(target).value_or("");
            EXPECT_NE(untouched, saved) << "the state did not change, so its round trip would prove nothing";
            const auto document = decodeDocument(saved);
            ASSERT_TRUE(document.has_value());
            EXPECT_EQ(c.usesChunks, document->hasChunk());
            EXPECT_EQ(!c.usesChunks, document->hasParameters());
            if (c.usesChunks) {
                EXPECT_FALSE(document->chunk.empty());
            }
            engine.closeInstrument(frame.slot);
        }
        app.exitInstance();
        if (!isolated) savedInProcess = saved;
    }
    EXPECT_TRUE(saved == savedInProcess) << "the document saved from the instrument's own process differs from the "
                                            "one saved inside the program ("
                                         << saved.size() << " bytes against " << savedInProcess.size() << ")";

    const std::string result = folder.file("reopened.tavdoc");
    shelltest::ScopedEnvironment document(kReopenDocument, path);
    shelltest::ScopedEnvironment instrument(kReopenInstrument, c.instrument);
    shelltest::ScopedEnvironment output(kReopenResult, result);
    testsupport::ChildProcess reopen({std::filesystem::read_symlink("/proc/self/exe").string(),
                                      "--gtest_filter=RealPluginDocumentReopen.*", "--gtest_also_run_disabled_tests"},
                                     folder.file("reopen.log"));
    ASSERT_EQ(0, reopen.wait(std::chrono::seconds(60))) << "see " << folder.file("reopen.log");
    const auto reopened = readDocumentFile(result);
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ(saved, *reopened);
}

INSTANTIATE_TEST_SUITE_P(Instruments, RealPluginDocumentTest,
                         ::testing::Values(RealCase{"ZynAddSubFX", true}, RealCase{"Kars-vst", false}),
                         [](const ::testing::TestParamInfo<RealCase>& param) {
                             std::string name = param.param.instrument;
                             return name.substr(0, name.find('-'));
                         });

// The second process of the test above: it opens the document it is given into a window and
// writes that window's document back. Disabled: only the process the test above starts runs it.
TEST(RealPluginDocumentReopen, DISABLED_OpensTheDocumentItIsGivenAndWritesItBack) {
    const char* path = std::getenv(kReopenDocument);
    const char* instrument = std::getenv(kReopenInstrument);
    const char* result = std::getenv(kReopenResult);
    ASSERT_TRUE(path != nullptr && instrument != nullptr && result != nullptr)
        << kReopenDocument << ", " << kReopenInstrument << " and " << kReopenResult << " must be set";
    shelltest::ShellEnvironment env;
    env.catalogue.add(instrument, kVstDir);
    CStandaloneApp app{env.engine};
    ASSERT_TRUE(app.initInstance({}));
    {
        CMainFrame frame(app, CMainFrame::Kind::InstrumentWindow);
        ASSERT_TRUE(frame.onCreate());
        ASSERT_TRUE(frame.loadDocument(path));
        EXPECT_EQ(0, replaceFile(result, frame.writeDocument()));
        env.engine.closeInstrument(frame.slot);
    }
    app.exitInstance();
}

}  // namespace
