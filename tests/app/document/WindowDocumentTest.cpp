// An instrument window's documents: what Save writes for the window and its instrument, a
// document opened into a new window, the refusals and their messages, and Save and Save As with
// their dialog, the recent-file list and the modified flag.

#include "tests/app/document/TestDocuments.h"
#include "tests/app/window/ShellTestSupport.h"
#include "tests/support/SmallDisk.h"

#include "app/document/DocumentFile.h"
#include "app/window/MainFrame.h"
#include "app/window/OpenErrors.h"
#include "app/window/StandaloneApp.h"
#include "instrument/VstInstrument.h"
#include "resources/StringTable.h"
#include "ui/DocumentSaveDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace documenttest;
using platform::MessageBoxIcon;
using shelltest::ShellEnvironment;

// Drives instrument windows the way their menu commands do and compares the result with bytes,
// files, recorded message boxes and the state of a fixture plug-in. Each test starts with the
// application running and one window open; further windows come from onFileNew or openDocument and
// are found at the back of app.windows. The plug-in takes its kind of state from
// env.fixture.config(), which has to be set before the window that loads it is made. Expected
// bytes are built with the same helpers that the format tests pin to literals, and DialogScript
// stands in for the user at the save dialog.
class WindowDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test runs with a null
        // `window`. TearDown runs all the same.
        ASSERT_TRUE(app.initInstance({}));
        window = app.windows.front();
    }
    void TearDown() override { app.exitInstance(); }

    Application& engine() { return env.engine; }

    // The example window's settings on `frame`.
    static void showExampleSettings(CMainFrame& frame) {
        // Only the three names are set. The channel, octave shift and key range stay as the new
        // window has them, and they must come out as the "0 0 0 0 127" of kExamplePrefix.
        frame.midiInName = "none";
        frame.outputName = "Out 1";
        frame.inputName.clear();
    }

    // A fresh "Tarvessa" window of the given kind of state, the fixture configured before it is made.
    CMainFrame* newFixtureWindow(bool chunks, int parameters = 3) {
        // The configuration is shared by the whole fixture, so it stays in force for later windows
        // until a test changes it again.
        env.fixture.config().usesChunks = chunks ? 1 : 0;
        env.fixture.config().numParams = parameters;
        app.onFileNew();
        // The window from SetUp stays open at the front, so `window` and the returned frame are
        // two different windows.
        return app.windows.back();
    }

    void writeDocumentFile(const std::string& path, const std::string& bytes) {
        // A failed ASSERT leaves only this helper. The test goes on, with the failure recorded.
        ASSERT_EQ(0, replaceFile(path, bytes));
    }

    // The texts of the messages shown so far.
    std::vector<std::string> messages() const {
        std::vector<std::string> texts;
        for (const auto& request : env.boxes.shown) texts.push_back(request.text);
        return texts;
    }

    // Must be declared before `app`, which is built from env.engine; members are destroyed in
    // reverse order, so the engine also outlives the application.
    ShellEnvironment env;
    CStandaloneApp app{env.engine};
    // Not owned: it points at the first entry of app.windows and is set in SetUp.
    CMainFrame* window = nullptr;
    testsupport::TempDirectory folder;
};

std::string text(int id) { return strings::load(id).toStdString(); }

// Counts the dialog's runs and answers with a path (or a cancel).
struct DialogScript {
    int runs = 0;
    // Read anew at every run, so a test can change it between two saves. Left empty, it stands for
    // a cancelled dialog.
    std::optional<std::string> answer;
    // The callback captures `this`, so the script must stay where it was built and not be copied
    // or moved. It reads the two members above, which are therefore declared first.
    ScopedDocumentSaveDialog dialog{[this] {
        ++runs;
        return answer;
    }};
};

// ---- writing ----

TEST_F(WindowDocumentTest, TheExampleWindowWithAChunkIsWrittenByteForByte) {
    CMainFrame* frame = newFixtureWindow(true);
    // The zero in the middle shows that the chunk is carried by its size of 3 and not as a C
    // string.
    char chunk[] = {'a', '\0', 'z'};
    engine().setChunk(frame->slot, chunk, 3);
    showExampleSettings(*frame);
    EXPECT_EQ(kExamplePrefix + "0 3 a" + std::string(1, '\0') + "z", frame->writeDocument());
}

TEST_F(WindowDocumentTest, TheExampleWindowWithParametersIsWrittenByteForByte) {
    CMainFrame* frame = newFixtureWindow(false);
    engine().setParameter(frame->slot, 0, 0.5f);
    engine().setParameter(frame->slot, 1, 0.123456789f);
    engine().setParameter(frame->slot, 2, 1.0f);
    engine().setProgramName(frame->slot, "Init Patch");
    showExampleSettings(*frame);
    EXPECT_EQ(kExamplePrefix + "1 3 0.5 0.123457 1 " + programBlock("Init Patch"), frame->writeDocument());

    // A second window, since the parameter count is configured before a plug-in is loaded. With no
    // parameters the count 0 is followed straight by the name block.
    CMainFrame* none = newFixtureWindow(false, 0);
    showExampleSettings(*none);
    engine().setProgramName(none->slot, "Init Patch");
    EXPECT_EQ(kExamplePrefix + "1 0 " + programBlock("Init Patch"), none->writeDocument());
}

// ---- opening ----

TEST_F(WindowDocumentTest, AnOpenedDocumentGivesTheWindowItsSettingsAndTheInstrumentItsChunk) {
    StandaloneDocument document = withChunk(exampleWindow(), {'s', 't', 'a', 't', 'e'});
    document.midiInName = "Keys B";
    document.midiChannel = 5;
    document.octaveShift = -2;
    document.keyRangeEnabled = -1;
    document.lowKey = 36;
    document.highKey = 84;
    const std::string path = folder.file("chunk.tavdoc");
    writeDocumentFile(path, encodeDocument(document));
    // Set before opening, because openDocument loads the instrument and hands it the chunk in one
    // go.
    env.fixture.config().usesChunks = 1;

    ASSERT_TRUE(app.openDocument(path));
    ASSERT_EQ(2u, app.windows.size());
    CMainFrame* opened = app.windows.back();
    EXPECT_EQ(path, opened->documentPath);
    EXPECT_EQ("Tarvessa", opened->windowTitle().toStdString());
    EXPECT_EQ(path, app.recentFiles().at(0));
    VstInstrument* instance = engine().getInstrument(opened->slot);
    ASSERT_NE(nullptr, instance);
    // The document stores the port by name; "Keys B" has to be found among the inputs and becomes
    // index 1.
    EXPECT_EQ(1, instance->midiPort());
    EXPECT_EQ(5, instance->midiChannel());
    EXPECT_EQ(-2, instance->octaveShift());
    // The file's -1 means the key range is on, as 0 means off.
    EXPECT_TRUE(instance->keyRangeEnabled());
    void* chunk = nullptr;
    const auto size = engine().getChunk(opened->slot, &chunk);
    ASSERT_EQ(5, size);
    // Built with an explicit length, since a chunk has no closing zero to rely on.
    EXPECT_EQ("state", std::string(static_cast<const char*>(chunk), 5));
    // Saving it again writes what was read.
    EXPECT_EQ(encodeDocument(document), opened->writeDocument());
    EXPECT_TRUE(messages().empty());
    // Settings that differ from a new instance's are changes: reading keeps them unsaved until a
    // save, so closing asks first.
    EXPECT_TRUE(engine().isModified(opened->slot));
    // Has no answer, so a dialog that did appear would count as a run and cancel the save. Opening
    // has given the window its path, so Save must write without asking.
    DialogScript script;
    opened->onFileSave();
    EXPECT_EQ(0, script.runs);
    EXPECT_FALSE(engine().isModified(opened->slot));
}

// An empty chunk is a state too: the instrument is asked to take it, with a size of 0.
TEST_F(WindowDocumentTest, AnOpenedDocumentWithAnEmptyChunkGivesTheInstrumentThatChunk) {
    const std::string path = folder.file("empty.tavdoc");
    writeDocumentFile(path, encodeDocument(withChunk(exampleWindow(), {})));
    env.fixture.config().usesChunks = 1;
    ASSERT_TRUE(app.openDocument(path));
    const auto calls = shelltest::dispatcherCalls(env.fixture, vst::effSetChunk);
    ASSERT_EQ(1u, calls.size());
    // The recorded value of the call is the chunk's size. The call has to be made even for 0
    // bytes, because skipping it would leave the plug-in in its own starting state.
    EXPECT_EQ(0, calls[0].value);
    EXPECT_TRUE(messages().empty());
}

TEST_F(WindowDocumentTest, ParametersTheInstrumentLacksAreReadAndNotApplied) {
    env.fixture.config().usesChunks = 0;
    // Four parameters against six in the document: 0.1 to 0.4 are applied, 0.5 and 0.6 are
    // dropped, and the program name behind them must still arrive.
    env.fixture.config().numParams = 4;
    const std::string path = folder.file("parameters.tavdoc");
    writeDocumentFile(path,
                      encodeDocument(withParameters(exampleWindow(), {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, "Six")));
    // Taken before opening, so that only violations caused by the document are counted.
    const int violationsBefore = env.fixture.violations();

    ASSERT_TRUE(app.openDocument(path));
    CMainFrame* opened = app.windows.back();
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(0.1f * static_cast<float>(i + 1), engine().getParameter(opened->slot, i)) << i;
    EXPECT_EQ(violationsBefore, env.fixture.violations()) << "a parameter outside the plug-in's range was set";
    // Larger than the 25 bytes of a program name block, closing zero included.
    char name[32] = {};
    engine().getProgramName(opened->slot, name);
    EXPECT_STREQ("Six", name);
}

struct RefusedCase {
    const char* what;
    std::string bytes;
    std::string message;  // for the document at `path`
};

TEST_F(WindowDocumentTest, ADocumentThatCannotBeUsedShowsWhyAndLeavesNoWindow) {
    // One path for every case, because the expected messages contain it and are built before the
    // files are written.
    const std::string path = folder.file("refused.tavdoc");
    const std::string malformed = documentMalformedError(path).toStdString();
    // The cases fail at different stages: an instrument that cannot be loaded, counts the decoder
    // refuses, and content the decoder lets pass. An empty file decodes without an error in the
    // format tests, yet a window cannot be made from it, so opening has to reject it with a
    // message of its own.
    const std::vector<RefusedCase> cases{
        {"instrument not installed",
         encodeDocument(withChunk(
             [] {
                 StandaloneDocument d = exampleWindow();
                 d.instrumentName = "NotInstalled";
                 return d;
             }(),
             {})),
         text(strings::InstrumentNotFound)},
        {"negative count", "1 8 Tarvessa-4 none0 0 0 0 127 0 0 0 0 ", malformed},
        {"chunk longer than the file", kExamplePrefix + "0 2147483647 abc", malformed},
        {"program name cut short", kExamplePrefix + "1 1 0.5 25 Init", malformed},
        {"empty", "", documentEmptyError(path).toStdString()},
        {"no instrument named", "1 0 ", malformed},
    };
    for (const RefusedCase& c : cases) {
        env.boxes.shown.clear();
        writeDocumentFile(path, c.bytes);
        // Compared again after the refusal: a higher slot would mean that an instrument was loaded
        // and not closed.
        const int highestSlot = engine().getHighestSlot();
        EXPECT_FALSE(app.openDocument(path)) << c.what;
        // Lets events queued by the failed attempt run before the windows are counted. The one
        // that remains is SetUp's.
        shelltest::processEvents();
        EXPECT_EQ(1u, app.windows.size()) << c.what;
        // The library loader may have told its own part first.
        ASSERT_FALSE(env.boxes.shown.empty()) << c.what;
        // The last message is the one compared, since the loader may have shown another before it.
        EXPECT_EQ(c.message, env.boxes.shown.back().text) << c.what;
        EXPECT_EQ(MessageBoxIcon::Error, env.boxes.shown.back().icon) << c.what;
        EXPECT_EQ(highestSlot, engine().getHighestSlot()) << c.what << ": an instrument stayed open";
    }
    EXPECT_EQ(0, app.recentFiles().size());
    // The reason reads as the file's own fault, and names the file.
    EXPECT_NE(malformed.find("It is not a Tarvessa document, or it is damaged."), std::string::npos) << malformed;
    EXPECT_NE(malformed.find(path), std::string::npos) << malformed;
}

TEST_F(WindowDocumentTest, AFileThatCannotBeReadSaysWhy) {
    // Opening a FIFO for reading normally waits for a writer, and there is none here. The open
    // must therefore come back with an error instead of hanging the test.
    const std::string fifo = folder.file("pipe.tavdoc");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Named like a document, so that the extension alone cannot get it past the check.
    const std::string directory = folder.file("folder.tavdoc");
    std::filesystem::create_directory(directory);
    const std::vector<std::pair<std::string, std::string>> cases{
        // A file that is not there is "File not found." with the file named.
        {folder.file("missing.tavdoc"), text(strings::FileNotFound) + "\n" + folder.file("missing.tavdoc")},
        {folder.path() + "/.tavdoc", text(strings::FileNotFound) + "\n" + folder.path() + "/.tavdoc"},
        {fifo, documentReadError(fifo, EINVAL).toStdString()},
        {directory, documentReadError(directory, EISDIR).toStdString()},
    };
    for (const auto& [path, message] : cases) {
        env.boxes.shown.clear();
        EXPECT_FALSE(app.openDocument(path)) << path;
        ASSERT_EQ(1u, env.boxes.shown.size()) << path;
        EXPECT_EQ(message, env.boxes.shown[0].text) << path;
    }
    // The loop compares the message with the output of the same function, which would hold for any
    // wording. These two checks pin the words that tell the user the cause.
    EXPECT_NE(documentReadError(fifo, EINVAL).toStdString().find("not a regular file"), std::string::npos);
    EXPECT_NE(documentReadError(directory, EISDIR).toStdString().find("a folder"), std::string::npos);
    EXPECT_EQ(1u, app.windows.size());
}

// ---- Save and Save As ----

TEST_F(WindowDocumentTest, TheSaveDialogOffersDocumentsAndAddsTheirExtension) {
    QStringList filters;
    QString suffix;
    bool confirmsOverwrite = false;
    // Queued before the dialog opens, because runDocumentSaveDialog does not return until the
    // dialog is closed. The timer fires inside the dialog's own event loop and plays the user
    // there.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(nullptr, dialog);
        filters = dialog->nameFilters();
        suffix = dialog->defaultSuffix();
        confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        // The folder comes before the name, so that the bare "song" is looked up in it.
        dialog->setDirectory(QString::fromStdString(folder.path()));
        dialog->selectFile(QStringLiteral("song"));
        static_cast<QDialog*>(dialog)->accept();  // public in QDialog, the file dialog's own check runs
    });
    const auto chosen = runDocumentSaveDialog();
    EXPECT_EQ(QStringList({"Tarvessa Standalone Files (*.tavdoc)", "All Files (*)"}), filters);
    EXPECT_EQ("tavdoc", suffix.toStdString());
    EXPECT_TRUE(confirmsOverwrite);
    ASSERT_TRUE(chosen.has_value());
    // Only "song" was typed; the default suffix adds ".tavdoc".
    EXPECT_EQ(folder.file("song.tavdoc"), *chosen);
}

TEST_F(WindowDocumentTest, SaveOnANewWindowAsksOnceAndThenWritesWithoutAsking) {
    DialogScript script;
    script.answer = folder.file("song.tavdoc");
    engine().setModified(window->slot, true);

    // The window has no path yet, so Save has to ask, like Save As.
    window->onFileSave();
    EXPECT_EQ(1, script.runs);
    EXPECT_EQ(*script.answer, window->documentPath);
    EXPECT_EQ(window->writeDocument(), readDocumentFile(*script.answer));
    EXPECT_FALSE(engine().isModified(window->slot));
    ASSERT_EQ(1, app.recentFiles().size());
    EXPECT_EQ(*script.answer, app.recentFiles().at(0));

    window->octaveShift = 2;
    // The field was assigned directly, so the test marks the change itself; the save below must
    // clear the flag again.
    engine().setModified(window->slot, true);
    window->onFileSave();
    EXPECT_EQ(1, script.runs);
    // A file that cannot be read turns into "", which decodes without an error. The octave shift
    // of 2 is what proves that the second save reached the file.
    const auto saved = decodeDocument(readDocumentFile(*script.answer).value_or(""));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(2, saved->octaveShift);
    EXPECT_FALSE(engine().isModified(window->slot));
    EXPECT_TRUE(messages().empty());
}

TEST_F(WindowDocumentTest, ACancelledDialogChangesNothing) {
    DialogScript script;
    engine().setModified(window->slot, true);
    window->onFileSave();
    // Both commands ask: Save because the first cancel left the window without a path, Save As in
    // any case.
    window->onFileSaveAs();
    EXPECT_EQ(2, script.runs);
    EXPECT_TRUE(window->documentPath.empty());
    EXPECT_TRUE(engine().isModified(window->slot));
    EXPECT_EQ(0, app.recentFiles().size());
    EXPECT_TRUE(messages().empty());
}

TEST_F(WindowDocumentTest, SaveAsAlwaysAsksAndMovesTheDocument) {
    DialogScript script;
    script.answer = folder.file("first.tavdoc");
    window->onFileSaveAs();
    // The script reads its answer when the dialog runs, so changing it here is enough to send the
    // second save elsewhere.
    script.answer = folder.file("second.tavdoc");
    window->onFileSaveAs();
    EXPECT_EQ(2, script.runs);
    EXPECT_EQ(folder.file("second.tavdoc"), window->documentPath);
    EXPECT_TRUE(readDocumentFile(folder.file("first.tavdoc")).has_value());
    EXPECT_TRUE(readDocumentFile(folder.file("second.tavdoc")).has_value());
    ASSERT_EQ(2, app.recentFiles().size());
    // The newest file comes first, and the first document stays in the list and on disk.
    EXPECT_EQ(folder.file("second.tavdoc"), app.recentFiles().at(0));
    EXPECT_EQ("Tarvessa", window->windowTitle().toStdString());
}

TEST_F(WindowDocumentTest, ASaveThatCannotBeWrittenIsReportedAndKeepsTheWindowModified) {
    const std::string plainFile = folder.file("plain");
    // An ordinary file used as a folder in the path below, which makes the system report "Not a
    // directory".
    writeDocumentFile(plainFile, "not a folder");
    // Places no process can write to, not even one running as root, and a disk too small for
    // the document: each named with its cause.
    testsupport::SmallDisk disk(4096);
    // Uses up the disk's 4096 bytes beforehand, so the save finds no space. Without a mounted disk
    // this step and its case are left out and the other two still run.
    if (disk.mounted()) writeDocumentFile(disk.file("filler"), std::string(4096, 'x'));
    struct Unwritable {
        std::string path;
        const char* cause;
    };
    std::vector<Unwritable> unwritable{{folder.file("missing/song.tavdoc"), "No such file or directory"},
                                       {plainFile + "/song.tavdoc", "Not a directory"}};
    if (disk.mounted()) unwritable.push_back({disk.file("song.tavdoc"), "No space left on device"});
    for (const auto& [path, cause] : unwritable) {
        env.boxes.shown.clear();
        engine().setModified(window->slot, true);
        // With a path already set, Save goes straight to the file and no dialog is needed.
        window->documentPath = path;
        window->onFileSave();
        ASSERT_EQ(1u, env.boxes.shown.size()) << path;
        // The message names the path and, on the next line, the system's cause, both put into the
        // text's single placeholder.
        EXPECT_EQ(strings::load(strings::SaveFailed).arg(QString::fromStdString(path + "\n" + cause)).toStdString(),
                  env.boxes.shown[0].text);
        EXPECT_EQ(MessageBoxIcon::Error, env.boxes.shown[0].icon);
        EXPECT_TRUE(engine().isModified(window->slot)) << path;
    }

    // Save As to such a place keeps the window's document where it was, out of the recent files.
    window->documentPath = folder.file("kept.tavdoc");
    DialogScript script;
    // The first entry, in the missing folder, is there whether or not the small disk could be
    // mounted.
    script.answer = unwritable[0].path;
    window->onFileSaveAs();
    EXPECT_EQ(folder.file("kept.tavdoc"), window->documentPath);
    EXPECT_EQ(0, app.recentFiles().size());
    EXPECT_TRUE(engine().isModified(window->slot));

    // ... and the close question is still asked.
    env.boxes.shown.clear();
    // Queued before the close, which asks at once. No means the window stays open, so one window
    // is still counted at the end.
    env.boxes.answers.push_back(platform::MessageBoxAnswer::No);
    window->onCloseWindow();
    ASSERT_EQ(1u, env.boxes.shown.size());
    EXPECT_EQ(text(strings::UnsavedChanges), env.boxes.shown[0].text);
    EXPECT_EQ(1u, app.windows.size());
}

TEST_F(WindowDocumentTest, SavingOverAnOpenedDocumentReplacesItWhole) {
    env.fixture.config().usesChunks = 1;
    const std::string path = folder.file("song.tavdoc");
    // Far larger than what replaces it: the chunk shrinks from 100000 bytes to 3.
    writeDocumentFile(path, encodeDocument(withChunk(exampleWindow(), std::vector<char>(100000, 'o'))));
    ASSERT_TRUE(app.openDocument(path));
    CMainFrame* opened = app.windows.back();
    char smaller[] = "new";
    // The size 3 leaves out the array's closing zero, which is not part of the state.
    engine().setChunk(opened->slot, smaller, 3);
    DialogScript script;
    opened->onFileSave();
    EXPECT_EQ(0, script.runs);
    const auto saved = decodeDocument(readDocumentFile(path).value_or(""));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ((std::vector<char>{'n', 'e', 'w'}), saved->chunk);
}

}  // namespace
