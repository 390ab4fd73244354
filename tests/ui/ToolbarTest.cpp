// The toolbar's controls: lists filled from the engine once, accessors, spins and the signals the
// window's handlers hang on.
#include "tests/ui/UiTestSupport.h"
#include "ui/CCpuMeter.h"
#include "ui/CStandAloneToolBar.h"
#include "ui/OutputPairLabel.h"
#include "ui/SpinControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Checks the toolbar on its own, with no window around it: createControls fills it from an engine
// whose test driver and MIDI devices are fakes. The tests then move the controls either through
// the toolbar's setters and spins or with simulated keys and clicks, and count the toolbar's
// signals with spies. Setting a list or the range box from code must stay silent, while the key
// and octave signals follow changes of the text shown, whatever caused them. Further cases cover a
// toolbar with no ports, one not yet created, and the text that names an output pair.
QStringList entries(const QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
    return texts;
}

class ToolbarTest : public ::testing::Test {
protected:
    // TEST_F builds the fixture without arguments, so each test gets 2 inputs and 7 outputs.
    // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
    explicit ToolbarTest(uitest::DriverShape shape = {2, 7}) : engine(shape) {
        EXPECT_TRUE(toolBar.createControls(engine.engine()));
    }
    // Declared before the toolbar so that it is destroyed after it: members go in reverse order.
    uitest::UiTestEngine engine;
    CStandAloneToolBar toolBar;
};

TEST_F(ToolbarTest, ListsHoldAllThenPortsChannelsAndOutputPairsWithTheFirstSelected) {
    EXPECT_EQ(entries(toolBar.midiInList()), (QStringList{"All", "Keys A", "Keys B"}));
    EXPECT_TRUE(toolBar.midiInList()->isEnabled());
    // The port is the list index minus one: "All" at index 0 reads -1, "Keys A" reads 0 and "Keys
    // B" reads 1.
    EXPECT_EQ(toolBar.getMidiPort(), -1);

    QStringList channels{"All"};
    for (int c = 1; c <= 16; ++c) channels << QString::number(c);
    EXPECT_EQ(entries(toolBar.channelList()), channels);
    // Here the index is the channel itself, with 0 standing for "All", so no offset applies.
    EXPECT_EQ(toolBar.getMidiChannel(), 0);

    // Seven outputs: three pairs, the seventh not offered.
    EXPECT_EQ(entries(toolBar.outputList()), (QStringList{"Test Out 1 / 2", "Test Out 3 / 4", "Test Out 5 / 6"}));
    EXPECT_EQ(toolBar.getOutputPair(), 0);
}

TEST_F(ToolbarTest, ControlsHaveTheirIdsWidthsAndInitialStates) {
    // Each pair is a control id and its width in pixels. Equal minimum and maximum widths mean
    // that a layout can neither stretch nor shrink the control.
    const std::pair<int, int> widths[] = {{141, 40}, {142, 130}, {143, 35}, {144, 40}, {145, 55},
                                          {146, 24}, {147, 20},  {148, 24}, {149, 20}, {150, 44},
                                          {151, 15}, {152, 20},  {153, 28}, {154, 130}};
    for (auto [id, width] : widths) {
        QWidget* control = toolBar.control(id);
        ASSERT_NE(control, nullptr) << id;
        EXPECT_EQ(control->minimumWidth(), width) << id;
        EXPECT_EQ(control->maximumWidth(), width) << id;
    }
    EXPECT_EQ(toolBar.cpuMeter()->width(), 40);
    EXPECT_FALSE(toolBar.isKeyRangeEnabled());
    // The four key controls follow the range box, which starts unchecked; the octave controls, 151
    // and 152, do not depend on it.
    for (int id : {146, 147, 148, 149}) EXPECT_FALSE(toolBar.control(id)->isEnabled()) << id;
    for (int id : {151, 152}) EXPECT_TRUE(toolBar.control(id)->isEnabled()) << id;
    EXPECT_EQ(toolBar.lowKeyEdit()->text(), "0");
    EXPECT_EQ(toolBar.highKeyEdit()->text(), "127");
    EXPECT_EQ(toolBar.octaveEdit()->text(), "0");
    for (QLineEdit* edit : {toolBar.lowKeyEdit(), toolBar.highKeyEdit(), toolBar.octaveEdit()})
        EXPECT_TRUE(edit->isReadOnly());
    EXPECT_FALSE(toolBar.panicButton()->icon().isNull());
}

TEST_F(ToolbarTest, ListSettersSelectWithoutSignallingAndUserChoicesSignal) {
    QSignalSpy midiIn(&toolBar, &CStandAloneToolBar::midiInSelectionChanged);
    QSignalSpy channel(&toolBar, &CStandAloneToolBar::channelSelectionChanged);
    QSignalSpy output(&toolBar, &CStandAloneToolBar::outputSelectionChanged);
    toolBar.setMidiPort(1);
    toolBar.setMidiChannel(16);
    toolBar.setOutputPair(2);
    EXPECT_EQ(toolBar.getMidiPort(), 1);
    EXPECT_EQ(toolBar.getMidiChannel(), 16);
    EXPECT_EQ(toolBar.getOutputPair(), 2);
    // One sum covers the three spies, since none of the setters may signal. A setter that did
    // would look like a user's choice to the handlers.
    EXPECT_EQ(midiIn.count() + channel.count() + output.count(), 0);

    // The user picks with the keyboard in the focused list.
    toolBar.show();
    // Home goes from "Keys B", index 2, to index 0, a real change and so one signal.
    QTest::keyClick(toolBar.midiInList(), Qt::Key_Home);
    QTest::keyClick(toolBar.channelList(), Qt::Key_Down);
    EXPECT_EQ(midiIn.count(), 1);
    EXPECT_EQ(toolBar.getMidiPort(), -1);  // "All"
    EXPECT_EQ(channel.count(), 0);         // already on the last entry, 16
    QTest::keyClick(toolBar.channelList(), Qt::Key_Up);
    EXPECT_EQ(channel.count(), 1);
    EXPECT_EQ(toolBar.getMidiChannel(), 15);
}

TEST_F(ToolbarTest, RangeCheckEnablesTheFourKeyControlsAndSignalsOnlyOnClicks) {
    QSignalSpy clicks(&toolBar, &CStandAloneToolBar::rangeClicked);
    // Set from code, the box enables its controls without rangeClicked; only the click further
    // down may raise the count.
    toolBar.setKeyRangeEnabled(true);
    EXPECT_TRUE(toolBar.isKeyRangeEnabled());
    for (int id : {146, 147, 148, 149}) EXPECT_TRUE(toolBar.control(id)->isEnabled()) << id;
    EXPECT_EQ(clicks.count(), 0);

    toolBar.show();
    QTest::mouseClick(toolBar.rangeCheck(), Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_FALSE(toolBar.isKeyRangeEnabled());  // the click itself toggles the box
}

TEST_F(ToolbarTest, KeySpinsStayWithinTheirRangeAndRewriteTheirEditBoxes) {
    QSignalSpy low(&toolBar, &CStandAloneToolBar::lowKeyTextChanged);
    QSignalSpy high(&toolBar, &CStandAloneToolBar::highKeyTextChanged);
    toolBar.setLowKey(60);
    EXPECT_EQ(toolBar.getLowKey(), 60);
    EXPECT_EQ(toolBar.lowKeyEdit()->text(), "60");
    // The edit went from "0" to "60", one change of text and one signal.
    EXPECT_EQ(low.count(), 1);
    // 200 is above the top of the range and is held at 127.
    toolBar.setHighKey(200);
    EXPECT_EQ(toolBar.getHighKey(), 127);
    // 0x10000 + 64 is 65600; without its upper bits 64 is left, which is within the range and is
    // not clamped.
    toolBar.setHighKey(0x10000 + 64);  // only the low 16 bits count
    EXPECT_EQ(toolBar.getHighKey(), 64);
    EXPECT_EQ(high.count(), 1);  // 127 was already shown, then 64

    // A disabled widget ignores key presses, so the range must be on before the arrow key below
    // can work.
    toolBar.setKeyRangeEnabled(true);
    toolBar.lowKeySpin()->setPosition(127);
    // A step past the top stays at 127 and does not wrap round to 0.
    toolBar.lowKeySpin()->stepBy(1);
    EXPECT_EQ(toolBar.getLowKey(), 127);
    toolBar.lowKeyEdit()->setFocus();
    QTest::keyClick(toolBar.lowKeyEdit(), Qt::Key_Down);  // the arrow keys move the spin
    EXPECT_EQ(toolBar.getLowKey(), 126);
}

TEST_F(ToolbarTest, OctaveSpinStopsAtMinusAndPlusThreeAndReadsSigned) {
    QSignalSpy octave(&toolBar, &CStandAloneToolBar::octaveTextChanged);
    // From 0, ten steps down would give -10; the spin stops at -3. The next call would give 97 and
    // stops at 3.
    toolBar.octaveSpin()->stepBy(-10);
    EXPECT_EQ(toolBar.getOctaveShift(), -3);
    EXPECT_EQ(toolBar.octaveEdit()->text(), "-3");
    toolBar.octaveSpin()->stepBy(100);
    EXPECT_EQ(toolBar.getOctaveShift(), 3);
    // 0xFFFE is 65534, and 65534 - 65536 = -2 when read as a signed 16-bit number.
    toolBar.setOctaveShift(0xFFFE);  // -2 as a 16-bit position
    EXPECT_EQ(toolBar.getOctaveShift(), -2);
    // The text went from "0" to "-3", "3" and "-2": three changes, one signal for each.
    EXPECT_EQ(octave.count(), 3);
}

TEST_F(ToolbarTest, PanicButtonSignals) {
    QSignalSpy panic(&toolBar, &CStandAloneToolBar::panicClicked);
    toolBar.show();
    QTest::mouseClick(toolBar.panicButton(), Qt::LeftButton);
    EXPECT_EQ(panic.count(), 1);
}

TEST_F(ToolbarTest, DriverChangeLeavesTheOutputListAlone) {
    ASSERT_EQ(engine.engine().setProtocol(0), 0);  // "Direct X", no driver
    EXPECT_EQ(engine.engine().getOutputCount(), 0);
    // The engine now reports no outputs, yet the three pairs remain: the list is filled when the
    // controls are created and is not refreshed by a driver change.
    EXPECT_EQ(toolBar.outputList()->count(), 3);
    EXPECT_EQ(toolBar.getOutputPair(), 0);
}

TEST(ToolbarWithoutPorts, MidiListIsEmptyAndDisabledAndOneOutputGivesNoPair) {
    // Two inputs, one output and no MIDI devices at all.
    uitest::UiTestEngine engine({2, 1}, {});
    CStandAloneToolBar toolBar;
    ASSERT_TRUE(toolBar.createControls(engine.engine()));
    EXPECT_EQ(toolBar.midiInList()->count(), 0);
    EXPECT_FALSE(toolBar.midiInList()->isEnabled());
    // The same -1 as for "All", so the port alone does not tell an empty list from that choice;
    // the entry count does.
    EXPECT_EQ(toolBar.getMidiPort(), -1);
    EXPECT_EQ(toolBar.outputList()->count(), 0);
    EXPECT_EQ(toolBar.getOutputPair(), -1);
}

TEST(ToolbarBeforeCreation, KeyAccessorsReadMinusOne) {
    CStandAloneToolBar toolBar;
    EXPECT_EQ(toolBar.getLowKey(), -1);
    EXPECT_EQ(toolBar.getHighKey(), -1);
    // Before createControls the setter has no effect and does not fail, and the value is not kept
    // for later.
    toolBar.setLowKey(5);  // nothing to set yet
    EXPECT_EQ(toolBar.getLowKey(), -1);
}

TEST(OutputPairLabel, NamesSharingAPrefixShowTheRestOfTheRightName) {
    struct Case {
        const char* left;
        const char* right;
        const char* label;
    };
    // "Out 1" and "Out 2" share "Out ", so only "2" follows the slash. Equal names leave no rest
    // and are shown once. In the accented case the shared bytes end inside a character, after C3,
    // so the cut moves back to the space before it.
    const Case cases[] = {
        {"Out 1", "Out 2", "Out 1 / 2"},
        {"Left", "Right", "Left / Right"},
        {"Main", "Main", "Main"},
        {"system:playback_9", "system:playback_10", "system:playback_9 / 10"},
        {"", "R", " / R"},
        // "é" (C3 A9) and "è" (C3 A8) share their first byte: the label keeps whole characters.
        {"Sortie \xC3\xA9", "Sortie \xC3\xA8", "Sortie \xC3\xA9 / \xC3\xA8"},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::outputPairLabel(c.left, c.right), c.label) << c.left;
}

}  // namespace
