// The toolbar in a real instrument window: what the user does with its controls reaches the
// engine's instance and the window's stored settings.
#include "tests/app/window/ShellTestSupport.h"

#include "app/window/MainFrame.h"
#include "app/window/StandaloneApp.h"
#include "audio/Audio.h"
#include "audio/DriverIndex.h"
#include "instrument/VstInstrument.h"
#include "ui/CCpuMeter.h"
#include "ui/CStandAloneToolBar.h"
#include "ui/SpinControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Runs the toolbar inside a real instrument window and follows each action of the user to its two
// destinations, the instrument instance in the engine and the settings kept by the window. The
// fixture sets the driver up first and opens the window after it, because the output list is
// filled at that moment. A list choice is imitated by setting the index and then emitting
// activated, which Qt does not emit for a change made from code. Effects on the sound are seen
// through the calls that the fixture instrument records, once the driver has switched buffers.
void choose(QComboBox* list, int index) {
    list->setCurrentIndex(index);
    emit list->activated(index);
}

class WindowToolbarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Seven outputs must be in place before the driver is selected below; an odd number leaves
        // one without a pair.
        env.driver.state->outputs = 7;
        ASSERT_TRUE(app.initInstance({}));
        // The driver is chosen before the window that lists its outputs is opened.
        ASSERT_EQ(env.engine.setProtocol(Audio::kAsioProtocol), 0);
        const auto driver = driverIndexByName(env.engine, shelltest::kAsioTestDriverName);
        ASSERT_TRUE(driver);
        ASSERT_EQ(env.engine.setDriver(*driver), 0);
        window = app.newInstrumentWindow("Tarvessa");
        ASSERT_NE(window, nullptr);
        bar = window->toolBar();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // Ends the application while the environment and its engine still exist; the window pointers
    // must not be used after this.
    void TearDown() override { app.exitInstance(); }

    // Looked up anew on each call through the window's slot, so no pointer to an instance is kept.
    VstInstrument& instance() { return *env.engine.getInstrument(window->slot); }

    // The application holds on to this engine, so the environment is declared first and destroyed
    // last.
    shelltest::ShellEnvironment env;
    CStandaloneApp app{env.engine};
    CMainFrame* window = nullptr;
    CStandAloneToolBar* bar = nullptr;
};

TEST_F(WindowToolbarTest, PortAndChannelChoicesReachTheInstanceAndAllIsStoredAsNone) {
    choose(bar->midiInList(), 2);
    EXPECT_EQ(instance().midiPort(), 1);
    // The window stores the port by name, while the instance gets its number: list index 2 is port
    // 1, "Keys B".
    EXPECT_EQ(window->midiInName, "Keys B");
    choose(bar->midiInList(), 0);
    EXPECT_EQ(instance().midiPort(), -1);
    EXPECT_EQ(window->midiInName, "none");

    choose(bar->channelList(), 16);
    EXPECT_EQ(instance().midiChannel(), 16);
    EXPECT_EQ(window->midiChannel, 16);
    choose(bar->channelList(), 0);
    EXPECT_EQ(instance().midiChannel(), 0);
}

TEST_F(WindowToolbarTest, RangeBoxTurnsTheKeyRangeOnAndOff) {
    QTest::mouseClick(bar->rangeCheck(), Qt::LeftButton);
    EXPECT_TRUE(instance().keyRangeEnabled());
    // The window stores "on" as -1 and "off" as 0, so a comparison with 1 would miss it.
    EXPECT_EQ(window->keyRangeEnabled, -1);
    for (int id : {146, 147, 148, 149}) EXPECT_TRUE(bar->control(id)->isEnabled()) << id;
    QTest::mouseClick(bar->rangeCheck(), Qt::LeftButton);
    EXPECT_FALSE(instance().keyRangeEnabled());
    EXPECT_EQ(window->keyRangeEnabled, 0);
    for (int id : {146, 147, 148, 149}) EXPECT_FALSE(bar->control(id)->isEnabled()) << id;
}

TEST_F(WindowToolbarTest, KeysDragEachOtherSoTheRangeNeverInverts) {
    QTest::mouseClick(bar->rangeCheck(), Qt::LeftButton);
    bar->highKeySpin()->setPosition(70);
    // The range is 0 to 70 at this point. Moving the low key to 100 would invert it, so the high
    // key is taken along and both end at 100, in the toolbar, the instance and the window.
    bar->lowKeySpin()->setPosition(100);  // above the high key: the high key follows
    EXPECT_EQ(bar->getHighKey(), 100);
    EXPECT_EQ(instance().keyLow(), 100);
    EXPECT_EQ(instance().keyHigh(), 100);
    EXPECT_EQ(window->lowKey, 100);
    EXPECT_EQ(window->highKey, 100);

    bar->highKeySpin()->setPosition(20);  // below the low key: the low key follows
    EXPECT_EQ(bar->getLowKey(), 20);
    EXPECT_EQ(instance().keyLow(), 20);
    EXPECT_EQ(instance().keyHigh(), 20);
    EXPECT_EQ(window->lowKey, window->highKey);

    bar->highKeyEdit()->setFocus();
    // From 20 to 20, one key up gives 20 to 21: the range is still in order, so the low key is not
    // dragged along.
    QTest::keyClick(bar->highKeyEdit(), Qt::Key_Up);
    EXPECT_EQ(instance().keyHigh(), 21);
    EXPECT_EQ(instance().keyLow(), 20);
}

TEST_F(WindowToolbarTest, OctaveSpinStopsAtMinusThreeAndTheEngineGetsMinusThree) {
    bar->octaveSpin()->stepBy(-5);
    EXPECT_EQ(bar->octaveEdit()->text(), "-3");
    EXPECT_EQ(instance().octaveShift(), -3);
    EXPECT_EQ(window->octaveShift, -3);
    // -3 + 9 would be 6; the engine gets the spin's limit, 3, and not the number of steps asked
    // for.
    bar->octaveSpin()->stepBy(9);
    EXPECT_EQ(instance().octaveShift(), 3);
}

TEST_F(WindowToolbarTest, OutputPairsOfSevenOutputsAndTheChosenPairReachesTheInstance) {
    ASSERT_EQ(bar->outputList()->count(), 3);
    choose(bar->outputList(), 2);
    // Pair p covers outputs 2p and 2p + 1, counted from 0, so pair 2 is outputs 4 and 5. The
    // window keeps the name of the first of them.
    EXPECT_EQ(instance().outputChannel(0), 4);
    EXPECT_EQ(instance().outputChannel(1), 5);
    EXPECT_EQ(window->outputName, env.engine.getOutputName(4));

    // Another driver: the open window keeps its list.
    ASSERT_EQ(env.engine.setProtocol(Audio::kDirectXProtocol), 0);
    EXPECT_EQ(bar->outputList()->count(), 3);
}

// The wheel over a list reaches the editor unless the list has the focus; only then does it
// move the list (and with it the routing).
TEST_F(WindowToolbarTest, TheWheelOverAListTurnsTheEditorUnlessTheListHasTheFocus) {
    struct WheelCase {
        const char* what;
        QComboBox* list;
        bool focused;
    };
    // The channel list appears twice, without and with the focus, so that the focus is the only
    // difference between the two cases.
    const WheelCase cases[] = {
        {"MIDI input", bar->midiInList(), false},
        {"channel", bar->channelList(), false},
        {"output", bar->outputList(), false},
        {"focused channel", bar->channelList(), true},
    };
    // A widget has the focus only inside the active window, so the hasFocus check below depends on
    // this.
    QApplication::setActiveWindow(window);
    for (const WheelCase& c : cases) {
        // Index 1 leaves room to move both ways, so a list that reacts to the wheel does change.
        c.list->setCurrentIndex(1);
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        if (c.focused) c.list->setFocus();
        ASSERT_EQ(c.list->hasFocus(), c.focused) << c.what;
        // The flag and the recorded calls are cleared after the preparation, so that what is found
        // later comes from the wheel alone.
        env.engine.setModified(window->slot, false);
        env.fixture.reset();

        // One notch down over the list, as the window system delivers it.
        const QPointF inside(c.list->width() / 2.0, c.list->height() / 2.0);
        // 120 units are one notch of a usual wheel, and the negative sign means down, which in a
        // list is the next entry: from 1 to 2.
        QWheelEvent notch(inside, c.list->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(c.list, &notch);

        // Either the editor gets the notch, seen as one call with this opcode, or the list does,
        // never both.
        EXPECT_EQ(shelltest::dispatcherCalls(env.fixture, 50 /* effVendorSpecific */).size(), c.focused ? 0u : 1u)
            << c.what;
        EXPECT_EQ(c.list->currentIndex(), c.focused ? 2 : 1) << c.what;
        // A moved list changes the routing and marks the instrument as modified; a notch that goes
        // to the editor must not.
        EXPECT_EQ(env.engine.isModified(window->slot), c.focused) << c.what;
    }
}

TEST_F(WindowToolbarTest, PanicInAWindowWithoutInstrumentSilencesTheOthers) {
    CMainFrame* empty = app.newInstrumentWindow("Tarvessa");
    ASSERT_NE(empty, nullptr);
    // Only the second window loses its instrument. The first window's one stays open and is the
    // one that must hear the panic.
    env.engine.closeInstrument(empty->slot);
    empty->slot = -1;  // as a window whose instrument is gone
    empty->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(empty));
    env.fixture.reset();
    QTest::mouseClick(empty->toolBar()->panicButton(), Qt::LeftButton);
    // The click alone is not enough: the instrument gets its events when the driver asks for the
    // next buffer.
    env.driver.state->switchBuffers(0);
    const auto calls = env.fixture.calls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const FixtureCall& call) {
        // The mask drops the channel from the status byte, so 0xB0 and 0xB5 both count as a
        // control change. Controller 123 is All Notes Off.
        return call.kind == FixtureCallDispatcher && call.opcode == 25 /* effProcessEvents */ &&
               (call.midi[0] & 0xF0) == 0xB0 && call.midi[1] == 123;
    }));
}

// What the instance heard after one driver period: whether it was All Notes Off.
bool heardAllNotesOff(shelltest::ShellEnvironment& env) {
    // Runs one driver period and then looks through all recorded calls. The caller has to reset
    // the fixture first, or an earlier message would count.
    env.driver.state->switchBuffers(0);
    const auto calls = env.fixture.calls();
    return std::any_of(calls.begin(), calls.end(), [](const FixtureCall& call) {
        return call.kind == FixtureCallDispatcher && call.opcode == 25 /* effProcessEvents */ &&
               (call.midi[0] & 0xF0) == 0xB0 && call.midi[1] == 123;
    });
}

TEST_F(WindowToolbarTest, AChoiceGivesTheKeysBackToTheWindow) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Pairs the control that gets the focus with the action performed on it.
    struct Case {
        QWidget* control;
        std::function<void()> choose;
    };
    const Case cases[] = {
        {bar->midiInList(), [&] { choose(bar->midiInList(), 1); }},
        {bar->channelList(), [&] { choose(bar->channelList(), 3); }},
        {bar->outputList(), [&] { choose(bar->outputList(), 1); }},
        {bar->rangeCheck(), [&] { QTest::mouseClick(bar->rangeCheck(), Qt::LeftButton); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        // The control must really hold the focus first; otherwise finding it on the window
        // afterwards would prove nothing.
        c.control->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(c.control->hasFocus());
        c.choose();
        // Waits up to five seconds with the event loop running, so the focus may also come back a
        // little later than the choice.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->hasFocus(); }, 5000));
    }
    // Keys then go to the editor, not to the list: the channel chosen stays.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    // "A" is a telling key: a list with the focus searches by first letter and would jump to
    // "All", index 0.
    EXPECT_EQ(bar->channelList()->currentIndex(), 3);
    EXPECT_EQ(window->midiChannel, 3);
}

TEST_F(WindowToolbarTest, EscapeIsPanicWhereverTheKeysAre) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(bar->panicAction()->shortcut(), QKeySequence(Qt::Key_Escape));
    // Tries the window itself and then a list inside it, which handles keys of its own.
    for (QWidget* focus : {static_cast<QWidget*>(window), static_cast<QWidget*>(bar->channelList())}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        focus->setFocus(Qt::OtherFocusReason);
        // Cleared on each pass, so that the second cannot succeed on the messages of the first.
        env.fixture.reset();
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_TRUE(heardAllNotesOff(env));
    }
}

TEST_F(WindowToolbarTest, EveryControlSaysWhatItIsFor) {
    // The ids are listed by name, so a control added to the toolbar is covered only once it is
    // added here as well.
    for (const int id :
         {CStandAloneToolBar::MidiInLabelId, CStandAloneToolBar::MidiInListId, CStandAloneToolBar::ChannelLabelId,
          CStandAloneToolBar::ChannelListId, CStandAloneToolBar::RangeCheckId, CStandAloneToolBar::LowKeyEditId,
          CStandAloneToolBar::LowKeySpinId, CStandAloneToolBar::HighKeyEditId, CStandAloneToolBar::HighKeySpinId,
          CStandAloneToolBar::OctaveLabelId, CStandAloneToolBar::OctaveEditId, CStandAloneToolBar::OctaveSpinId,
          CStandAloneToolBar::OutputLabelId, CStandAloneToolBar::OutputListId, CStandAloneToolBar::PanicButtonId}) {
        QWidget* control = bar->control(id);
        ASSERT_NE(control, nullptr) << id;
        EXPECT_FALSE(control->toolTip().isEmpty()) << id;
    }
    // The meter is reached through its own accessor and not by an id, so it is checked apart from
    // the loop.
    EXPECT_EQ(bar->cpuMeter()->toolTip(), QStringLiteral("Audio processing load"));
    EXPECT_EQ(bar->panicButton()->toolTip(), QStringLiteral("Panic: silence every note (Esc)"));
}

}  // namespace
