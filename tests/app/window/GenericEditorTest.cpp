// The generic editor and the Program menu with real windows under Xvfb, the Debian instruments
// and a private JACK server: Kars (no editor of its own) gets a slider per parameter in a window
// fitted around them, a moved slider changes what Kars plays, and values changed elsewhere show;
// amsynth's Program menu lists its banks of programs and choosing one makes it report that one.
// The Kars window's screenshot is kept in the build's artifacts folder.

#include "tests/app/window/ShellTestSupport.h"

#include "app/window/ChildView.h"
#include "app/window/MainFrame.h"
#include "app/window/ProgramMenu.h"
#include "app/window/StandaloneApp.h"
#include "audio/Audio.h"
#include "audio/DriverIndex.h"
#include "instrument/VstInstrument.h"
#include "instrument/vst/VstAbi.h"
#include "tests/support/jack/JackRecorder.h"
#include "tests/support/jack/JackServer.h"
#include "ui/CGenericEditor.h"

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

namespace {

using shelltest::Installed;
using shelltest::ShellEnvironment;

const std::string kArtifacts = TARVESSA_ARTIFACTS_DIR;
const std::string kDebianVst = "/usr/lib/vst";
constexpr std::uint32_t kNoteOnA4 = 0x7F4590;
constexpr std::uint32_t kNoteOffA4 = 0x004580;

bool installed(const std::string& instrument) { return std::filesystem::exists(kDebianVst + "/" + instrument + ".so"); }

// The window opened for `instrument`, alone: the bundled instrument's first window is closed, so
// every note the engine fans out reaches this one only.
class GenericEditorTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (started) app.exitInstance();
    }

    CMainFrame* openAlone(const std::string& instrument) {
        env.catalogue.add(instrument, kDebianVst);
        started = app.initInstance({});
        if (!started || app.windows.size() != 1) return nullptr;
        CMainFrame* first = app.windows.front();
        CMainFrame* window = app.newInstrumentWindow(instrument);
        first->onCloseWindow();
        return window;
    }

    bool playThroughJack() {
        Application& engine = env.engine;
        if (engine.setProtocol(Audio::kAsioProtocol) != 0) return false;
        const auto jackDriver = driverIndexByName(engine, "Asio JACK");
        return jackDriver && engine.setDriver(*jackDriver) == 0;
    }

    testsupport::JackServer& jack = testsupport::sharedJackServer();
    ShellEnvironment env{Installed::BundledTarvessa};
    CStandaloneApp app{env.engine};
    bool started = false;
};

// The loudest sample of a second of what the server heard from the engine while A4 was played.
float peakOfANote(Application& engine, JackRecorder& recorder) {
    recorder.start();
    engine.dispatchMidi(0, kNoteOnA4);
    const auto second = static_cast<std::size_t>(recorder.sampleRate());
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.frames() >= second; }, 30000));
    recorder.stop();
    engine.dispatchMidi(0, kNoteOffA4);
    float peak = 0.0f;
    for (const float sample : recorder.channel(0)) peak = std::max(peak, std::fabs(sample));
    return peak;
}

// The pixels of a native window as the X server has them: more than one colour once drawn.
bool showsAPicture(WId window, const std::string& file) {
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
    std::filesystem::create_directories(kArtifacts);
    image.save(QString::fromStdString(kArtifacts + "/" + file));
    std::set<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < 3; y += 2)
        for (int x = 0; x < image.width() && colours.size() < 3; x += 2) colours.insert(image.pixel(x, y));
    return colours.size() >= 3;
}

int rowNamed(const CGenericEditor& editor, const QString& name) {
    for (int i = 0; i < editor.rowCount(); ++i)
        if (editor.nameLabel(i)->text() == name) return i;
    return -1;
}

TEST_F(GenericEditorTest, KarsGetsSlidersThatChangeWhatItPlays) {
    if (!installed("Kars-vst")) GTEST_SKIP() << "Kars-vst is not installed";
    ASSERT_TRUE(jack.running()) << jack.failure();
    CMainFrame* window = openAlone("Kars-vst");
    ASSERT_NE(window, nullptr);
    Application& engine = env.engine;
    ASSERT_FALSE(engine.hasEditor(window->slot));

    auto* editor = window->view()->findChild<CGenericEditor*>();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->rowCount(), 3);
    const int volume = rowNamed(*editor, QStringLiteral("Volume"));
    ASSERT_GE(volume, 0);
    EXPECT_EQ(rowNamed(*editor, QStringLiteral("Sustain")), 0);
    EXPECT_EQ(editor->valueLabel(volume)->text(), QStringLiteral("75.000000 %"));
    EXPECT_EQ(editor->slider(volume)->value(), 750);

    // Fitted as around any editor: the view is the editor's size, under the toolbar.
    EXPECT_EQ(QSize(window->editorWidth, window->editorHeight), editor->size());
    EXPECT_EQ(window->view()->size(), editor->size());
    const int t = window->view()->y();
    EXPECT_GT(t, 0);
    // An instrument window keeps at least 80 pixels below its toolbar, however short the editor.
    EXPECT_EQ(window->clientArea()->size(), QSize(editor->width(), t + std::max(editor->height(), 80)));
    EXPECT_GT(editor->height(), 3 * editor->slider(volume)->height()) << "every row shows without scrolling";
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->effectiveWinId(), editor->winId()) << "an X11 window of its own, as an editor's is";
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsAPicture(editor->winId(), "generic-editor-kars.png"); }, 10000));
    EXPECT_TRUE(showsAPicture(window->winId(), "generic-editor-kars-window.png"));

    ASSERT_TRUE(playThroughJack());
    JackRecorder recorder("recorder", 1, 2.0);
    ASSERT_TRUE(recorder.ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.connectFrom("Tarvessa:out_1", 0); }, 10000));

    // The volume slider all the way down: Kars takes it and is silent.
    EXPECT_FALSE(engine.isModified(window->slot));
    editor->slider(volume)->setValue(0);
    EXPECT_EQ(engine.getParameter(window->slot, volume), 0.0f);
    EXPECT_TRUE(engine.isModified(window->slot)) << "a moved slider is a change the document keeps";
    EXPECT_EQ(editor->valueLabel(volume)->text(), QStringLiteral("0.000000 %"));
    EXPECT_LT(peakOfANote(engine, recorder), 1e-4f);

    // All the way up: the note sounds.
    editor->slider(volume)->setValue(CGenericEditor::kSliderSteps);
    EXPECT_EQ(engine.getParameter(window->slot, volume), 1.0f);
    EXPECT_EQ(editor->valueLabel(volume)->text(), QStringLiteral("100.000000 %"));
    EXPECT_GT(peakOfANote(engine, recorder), 0.01f);

    // Changed elsewhere, as a program change or a document would: the editor follows on its tick.
    engine.setParameter(window->slot, volume, 0.25f);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return editor->slider(volume)->value() == 250 && editor->valueLabel(volume)->text() == "25.000000 %"; },
        5000));

    // Its one program, checked.
    auto* programs = window->findChild<QMenu*>(QStringLiteral("programMenu"));
    ASSERT_NE(programs, nullptr);
    emit programs->aboutToShow();
    ASSERT_EQ(programs->actions().size(), 1);
    EXPECT_EQ(programs->actions().front()->text(), QStringLiteral("1: Default"));
    EXPECT_TRUE(programs->actions().front()->isChecked());
}

std::intptr_t currentProgramOf(Application& engine, int slot) {
    return engine.sendEditorEvent(slot, vst::effGetProgram, 0, 0, nullptr, 0.0f);
}

QAction* programAction(QMenu& menu, int index) {
    return menu.findChild<QAction*>(QStringLiteral("program%1").arg(index));
}

TEST_F(GenericEditorTest, AmsynthsProgramMenuChoosesItsPrograms) {
    if (!installed("amsynth_vst")) GTEST_SKIP() << "amsynth is not installed";
    CMainFrame* window = openAlone("amsynth_vst");
    ASSERT_NE(window, nullptr);
    Application& engine = env.engine;
    EXPECT_TRUE(engine.hasEditor(window->slot));
    EXPECT_EQ(window->view()->findChild<CGenericEditor*>(), nullptr) << "amsynth draws its own editor";

    const int count = engine.getProgramCount(window->slot);
    ASSERT_GT(count, ProgramMenu::kProgramsPerMenu);
    auto* programs = window->findChild<QMenu*>(QStringLiteral("programMenu"));
    ASSERT_NE(programs, nullptr);
    emit programs->aboutToShow();
    // A submenu per 128 programs, the last one holding the rest.
    const int banks = (count + ProgramMenu::kProgramsPerMenu - 1) / ProgramMenu::kProgramsPerMenu;
    ASSERT_EQ(programs->actions().size(), banks);
    EXPECT_EQ(programs->actions().front()->text(), QStringLiteral("1-128"));
    EXPECT_EQ(programs->actions().back()->text(),
              QStringLiteral("%1-%2").arg((banks - 1) * ProgramMenu::kProgramsPerMenu + 1).arg(count));
    EXPECT_TRUE(programs->actions().front()->isChecked()) << "the bank of the current program";

    struct Choice {
        int bank;
        int program;
    };
    for (const Choice choice : {Choice{0, 3}, Choice{2, 300}}) {
        auto* bank =
            programs->findChild<QMenu*>(QStringLiteral("programs%1").arg(choice.bank * ProgramMenu::kProgramsPerMenu));
        ASSERT_NE(bank, nullptr) << choice.bank;
        emit bank->aboutToShow();
        EXPECT_EQ(bank->actions().size(), ProgramMenu::kProgramsPerMenu);
        QAction* action = programAction(*bank, choice.program);
        ASSERT_NE(action, nullptr) << choice.program;
        EXPECT_FALSE(action->isChecked());
        action->trigger();
        EXPECT_EQ(currentProgramOf(engine, window->slot), choice.program);

        // Opened again, the menu checks the new one, by the name the plug-in gives it.
        emit programs->aboutToShow();
        bank =
            programs->findChild<QMenu*>(QStringLiteral("programs%1").arg(choice.bank * ProgramMenu::kProgramsPerMenu));
        ASSERT_NE(bank, nullptr);
        EXPECT_TRUE(bank->menuAction()->isChecked());
        emit bank->aboutToShow();
        action = programAction(*bank, choice.program);
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->isChecked());
        char name[VstInstrument::kProgramNameBufferSize] = {};
        engine.getProgramName(window->slot, name);
        ASSERT_NE(name[0], '\0');
        EXPECT_EQ(action->text(), QStringLiteral("%1: %2").arg(choice.program + 1).arg(QString::fromUtf8(name)));
    }
    EXPECT_TRUE(engine.isModified(window->slot)) << "a program chosen is a change the document keeps";
}

}  // namespace
