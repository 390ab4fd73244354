// The preferences dialog against a real engine: lists from the engine's state, every choice
// applied at once, messages on failures, the latency row.
#include "tests/ui/UiTestSupport.h"
#include "ui/CAboutDlg.h"
#include "ui/CPrefsDialog.h"

#include "audio/Audio.h"
#include "resources/DriverReasons.h"
#include "resources/StringTable.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using uitest::DriverShape;

// Collects the texts in row order, so comparing with a QStringList checks order and count along
// with the words. A list without entries gives an empty QStringList, which the first RateCase
// below relies on.
QStringList entries(const QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
    return texts;
}

// A point near the far end of the slider's groove, in the slider's own coordinates, for a
// simulated mouse click. QSlider keeps initStyleOption() protected, so the option is filled by
// hand from the public getters. The style then computes the groove from it, which keeps the point
// right whatever style the test runs under. The 2 pixels taken off the right edge keep the point
// inside the groove.
QPoint grooveEndOf(const QSlider* slider) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    option.pageStep = slider->pageStep();
    option.singleStep = slider->singleStep();
    option.subControls = QStyle::SC_All;
    const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    return {groove.right() - 2, groove.center().y()};
}

// The user picks an entry: the list's selection changes and it reports the choice.
void choose(QComboBox* list, int index) {
    // Setting the index from code never emits activated(), which Qt reserves for a user's choice,
    // so the signal is emitted by hand afterwards. The selection comes first because a handler
    // that reads currentIndex() must already find the new entry.
    list->setCurrentIndex(index);
    emit list->activated(index);
}

// Must match the listed name exactly: findText() compares the whole text by default and returns -1
// when nothing matches.
const QString kTestDriver = QStringLiteral("Asio Engine Test Driver");

// The test driver's entry in the driver list (after "none" and any real drivers of the machine).
int testDriverEntry(const QComboBox* list) { return list->findText(kTestDriver); }

// Opens the dialog on a real Application whose audio driver is a test double of a given shape.
// Message boxes are recorded instead of shown, and configChanges counts how often the dialog runs
// the callback it was given. That callback captures the fixture, so a dialog must not outlive the
// test body that opened it.
class PrefsDialogTest : public ::testing::Test {
protected:
    explicit PrefsDialogTest(const DriverShape& shape = {}) : engine(shape) {}
    Application& app() { return engine.engine(); }
    std::unique_ptr<CPrefsDialog> open() {
        return std::make_unique<CPrefsDialog>(app(), nullptr, [this] { ++configChanges; });
    }
    uitest::UiTestEngine engine;
    uitest::RecordedMessageBoxes messages;
    int configChanges = 0;
};

TEST_F(PrefsDialogTest, OpensShowingTheEngineState) {
    // Set before the dialog is opened, and to a mode other than the first, so that a list merely
    // left at its first row would fail the check.
    app().setKnobMode(1);
    auto dialog = open();
    EXPECT_EQ(dialog->windowTitle(), "Configuration");
    EXPECT_EQ(entries(dialog->protocolList()), (QStringList{"Direct X", "Asio"}));
    EXPECT_EQ(dialog->protocolList()->currentIndex(), Audio::kAsioProtocol);
    EXPECT_EQ(dialog->driverList()->itemText(0), "none");
    EXPECT_EQ(dialog->driverList()->count(), app().getDriverCount() + 1);
    EXPECT_EQ(dialog->driverList()->currentIndex(), testDriverEntry(dialog->driverList()));
    // Row 0 is "none", so driver d sits in row d + 1, and the engine's -1 for no driver falls on
    // row 0. The same shift explains the count, which is one more than the engine's drivers.
    EXPECT_EQ(dialog->driverList()->currentIndex(), app().getDriver() + 1);
    EXPECT_EQ(entries(dialog->sampleRateList()), (QStringList{"44100", "48000"}));
    EXPECT_EQ(dialog->sampleRateList()->currentText(), "44100");
    // Each row carries its rate as a number beside the text.
    EXPECT_EQ(dialog->sampleRateList()->itemData(1).toInt(), 48000);
    EXPECT_EQ(entries(dialog->knobModeList()), (QStringList{"Circular", "Circular relative", "Linear"}));
    EXPECT_EQ(dialog->knobModeList()->currentIndex(), 1);
    // An ASIO driver has its own control panel: the button takes the latency row.
    EXPECT_FALSE(dialog->controlPanelButton()->isHidden());
    EXPECT_TRUE(dialog->latencySlider()->isHidden());
    EXPECT_TRUE(dialog->latencyLabel()->isHidden());
    // Each control is found by the object name "control" followed by its id. The id is streamed
    // into the failure message, so a missing control is named at once.
    for (int id : {129, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 1})
        EXPECT_NE(dialog->findChild<QWidget*>(QStringLiteral("control%1").arg(id)), nullptr) << id;
}

TEST_F(PrefsDialogTest, ChoosingNoneClosesTheDriverWithoutAMessageAndRebuildsTheRates) {
    auto dialog = open();
    // Changed only after the dialog has filled its lists: rates kept from opening would still read
    // 44100 and 48000, so 22050 proves that the engine was asked again.
    engine.driver().rates = {22050.0};
    choose(dialog->driverList(), 0);
    // Row 0 minus one: "none" reaches the engine as driver -1.
    EXPECT_EQ(app().getDriver(), -1);
    EXPECT_FALSE(engine.driver().started);
    EXPECT_TRUE(messages.shown.empty());
    // Rebuilt from what the engine now reports.
    EXPECT_EQ(entries(dialog->sampleRateList()), (QStringList{"22050"}));
    // One choice, one callback, although it changed both the driver and the list of rates.
    EXPECT_EQ(configChanges, 1);
}

TEST_F(PrefsDialogTest, ChoosingTheCurrentProtocolKeepsTheDriverAndRebuildsItsList) {
    auto dialog = open();
    // Counts how often the driver has been created so far. The same count after the choice shows
    // that picking the current protocol did not load the driver again, which would interrupt the
    // sound.
    const int loads = engine.driver().created;
    // Emptied on purpose: only a real refill can bring the entries and the selection back.
    dialog->driverList()->clear();
    choose(dialog->protocolList(), Audio::kAsioProtocol);
    EXPECT_EQ(app().getDriver() + 1, testDriverEntry(dialog->driverList()));
    EXPECT_EQ(engine.driver().created, loads);
    EXPECT_EQ(dialog->driverList()->count(), app().getDriverCount() + 1);
    EXPECT_EQ(dialog->driverList()->currentIndex(), testDriverEntry(dialog->driverList()));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(configChanges, 1);
}

TEST_F(PrefsDialogTest, DirectXShowsTheLatencySliderOverItsRangeAndOnlyItsOneRate) {
    auto dialog = open();
    choose(dialog->protocolList(), Audio::kDirectXProtocol);
    // The protocol change leaves no driver open, so the list stands at "none" until the next
    // choice. Row 1 then opens driver 0.
    EXPECT_EQ(entries(dialog->driverList()), (QStringList{"none", "Speakers"}));
    EXPECT_EQ(dialog->driverList()->currentIndex(), 0);
    choose(dialog->driverList(), 1);
    ASSERT_EQ(app().getDriver(), 0);
    EXPECT_TRUE(dialog->controlPanelButton()->isHidden());
    EXPECT_FALSE(dialog->latencySlider()->isHidden());
    EXPECT_TRUE(dialog->latencySlider()->isEnabled());
    EXPECT_EQ(dialog->latencySlider()->minimum(), 220);
    EXPECT_EQ(dialog->latencySlider()->maximum(), 4400);
    // A tenth of the range: (4400 - 220) / 10 = 418 frames between ticks.
    EXPECT_EQ(dialog->latencySlider()->tickInterval(), (4400 - 220) / 10);
    EXPECT_EQ(dialog->latencySlider()->value(), 4400);
    // 4400 * 1000 / 44100 is 99.8, and the label cuts the fraction off instead of rounding.
    EXPECT_EQ(dialog->latencyLabel()->text(), "Audio latency: 99 ms");
    // 44100 alone is supported: one entry, selected.
    EXPECT_EQ(entries(dialog->sampleRateList()), (QStringList{"44100"}));
    EXPECT_EQ(dialog->sampleRateList()->currentIndex(), 0);
    // The protocol choice and the driver choice count once each.
    EXPECT_EQ(configChanges, 2);
}

TEST_F(PrefsDialogTest, LatencyIsAppliedWhenTheSliderReleasesTheMouseOnly) {
    // The engine is prepared directly, without the dialog, so that it opens on a known latency:
    // 2205 frames at 44100 are exactly 50 ms.
    ASSERT_EQ(app().setProtocol(Audio::kDirectXProtocol), 0);
    ASSERT_EQ(app().setDriver(0), 0);
    ASSERT_EQ(app().setLatency(2205), 0);
    auto dialog = open();
    QSlider* slider = dialog->latencySlider();
    dialog->show();
    // The mouse events and the groove's position need a window that is laid out and on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    EXPECT_EQ(dialog->latencyLabel()->text(), "Audio latency: 50 ms");

    QTest::keyClick(slider, Qt::Key_Home);
    EXPECT_EQ(slider->value(), 220);
    EXPECT_EQ(app().getLatency(), 2205);  // the keyboard moves the slider only

    // A click on the groove's far end pages the slider up, then releases the mouse.
    const QPoint grooveEnd = grooveEndOf(slider);
    // Press and release are sent apart so that the engine can be checked in between: the press
    // already pages the slider, yet the latency must still be 2205.
    QTest::mousePress(slider, Qt::LeftButton, {}, grooveEnd);
    EXPECT_EQ(app().getLatency(), 2205);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, grooveEnd);
    // How far a page moves the slider is left open. The test only requires that it moved up from
    // 220, and that engine and label agree with wherever it landed.
    EXPECT_GT(slider->value(), 220);
    EXPECT_EQ(app().getLatency(), slider->value());
    EXPECT_EQ(dialog->latencyLabel()->text(),
              QStringLiteral("Audio latency: %1 ms").arg(slider->value() * 1000 / 44100));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(PrefsDialogTest, DriverThatFailsToStartIsReportedWithItsNameAndError) {
    // The driver is closed first, so that the choice below has to open it anew and runs into the
    // failure that `gone` causes.
    ASSERT_EQ(app().setDriver(-1), 0);
    engine.driver().gone = true;
    auto dialog = open();
    const int entryCount = dialog->driverList()->count();
    choose(dialog->driverList(), testDriverEntry(dialog->driverList()));
    ASSERT_EQ(messages.shown.size(), 1u);
    const std::string& text = messages.shown[0].text;
    // rfind() with position 0 matches only at the start of the text, so this is a prefix check.
    // The error's number is left open except for its minus sign, and the closing bracket is
    // checked separately.
    EXPECT_EQ(text.rfind("Error while initializing driver Asio Engine Test Driver\n(Error -", 0), 0u) << text;
    EXPECT_EQ(text.back(), ')');
    EXPECT_EQ(messages.shown[0].icon, platform::MessageBoxIcon::Error);
    EXPECT_EQ(messages.shown[0].buttons, platform::MessageBoxButtons::Ok);
    EXPECT_EQ(messages.shown[0].caption, "Tarvessa");
    // The failed driver stays in the list, so the user can choose it again.
    EXPECT_EQ(dialog->driverList()->count(), entryCount);
    // The callback runs for a failed choice too, since the engine's driver may have changed all
    // the same.
    EXPECT_EQ(configChanges, 1);
}

// The box's first two lines are the program's own; a third says why in words, and what to do,
// where that is known.
TEST(DriverErrorBox, SaysWhyInWordsWhereTheReasonIsKnown) {
    using driverreasons::Reason;
    // One failure and the reason expected for it. `lost` selects which lookup is asked: a loss is
    // judged by the driver's name alone, so `error` then only appears in the box's text, and
    // `jackAnswers` matters only when opening.
    struct Case {
        const char* driver;
        int error;
        bool jackAnswers;
        bool lost;  // it played, and stopped
        Reason reason;
    };
    // The same code means different things by driver and circumstance. -303 gives a reason for the
    // JACK driver only while no server answers, and none for the test driver. -302 is a missing
    // server when opening JACK, a lost server once JACK had played, and a lost device for ALSA.
    const Case cases[] = {
        {"Asio JACK", -303, false, false, Reason::NoJackServer},
        {"Asio JACK", -302, false, false, Reason::NoJackServer},
        {"Asio JACK", -303, true, false, Reason::None},  // a server answers: nothing more is known
        {"Asio JACK", -302, false, true, Reason::JackServerLost},
        {"Default ALSA Output", -201, false, false, Reason::DeviceUnavailable},
        {"Default ALSA Output", -203, false, false, Reason::None},
        {"Default ALSA Output", -302, false, true, Reason::DeviceLost},
        {"Asio Engine Test Driver", -303, false, false, Reason::None},
    };
    for (const Case& c : cases) {
        const Reason reason = c.lost ? driverreasons::reasonForLoss(c.driver)
                                     : driverreasons::reasonForOpening(c.driver, c.error, c.jackAnswers);
        EXPECT_EQ(reason, c.reason) << c.driver << " " << c.error;
        // Built here by hand, so the box's layout is checked independently of initErrorText().
        // With error -203 the text ends after "(Error -203)". A known reason adds a line break and
        // one more line.
        std::string expected =
            std::string("Error while initializing driver ") + c.driver + "\n(Error " + std::to_string(c.error) + ")";
        if (c.reason != Reason::None) expected += "\n" + driverreasons::englishWindowText(c.reason).toStdString();
        EXPECT_EQ(CPrefsDialog::initErrorText(strings::load(strings::DriverInitError), c.driver, c.error, reason),
                  expected);
    }
    // The wording itself is pinned once here, because the loop above takes the sentence from the
    // same function as the box and would not notice a change in it.
    EXPECT_EQ(driverreasons::englishWindowText(Reason::NoJackServer).toStdString(),
              "No JACK server is running: start one (for example with QjackCtl) or choose Direct X in File > "
              "Preferences.");
    // The player without windows says the same reasons.
    EXPECT_EQ(driverreasons::playerText(Reason::NoJackServer),
              "no JACK server is running, so the JACK driver and JACK MIDI cannot be used");
}

TEST_F(PrefsDialogTest, ChosenRateGoesToTheDriverAndTheInstruments) {
    // Opened before the rate is chosen, so there is an instrument to receive the new rate.
    const int slot = engine.openInstrument();
    ASSERT_GE(slot, 0);
    auto dialog = open();
    choose(dialog->sampleRateList(), 1);
    EXPECT_EQ(app().getSampleRate(), 48000.0f);
    const auto& rates = engine.driver().setRates;
    // Searched for anywhere in the record, because the driver may have been given other rates
    // before this one.
    EXPECT_NE(std::find(rates.begin(), rates.end(), 48000.0), rates.end());
    const auto calls = engine.test.fixture.calls();
    // Instruments get the rate as a dispatcher call whose float argument `opt` holds it. The
    // fixture plugin records its calls, which shows that the rate came all the way through to the
    // instrument.
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const FixtureCall& call) {
        return call.kind == FixtureCallDispatcher && call.opcode == 10 /* effSetSampleRate */ && call.opt == 48000.0f;
    }));
    // Unlike a driver or protocol choice, a rate choice does not run the callback.
    EXPECT_EQ(configChanges, 0);
}

TEST_F(PrefsDialogTest, ChosenKnobModeGoesToTheEngine) {
    auto dialog = open();
    // The row number is the engine's mode: row 2, "Linear", arrives as 2.
    choose(dialog->knobModeList(), 2);
    EXPECT_EQ(app().getKnobMode(), 2);
}

TEST_F(PrefsDialogTest, ControlPanelButtonOpensTheDriversPanel) {
    auto dialog = open();
    dialog->show();
    QTest::mouseClick(dialog->controlPanelButton(), Qt::LeftButton);
    EXPECT_EQ(engine.driver().controlPanelCalls, 1);
}

// What a driver supports, the rate in use, and the list the dialog should make of them. `selected`
// is a row of `listed`, or -1 for no selection.
struct RateCase {
    std::vector<double> supported;
    double current;
    QStringList listed;
    int selected;
};

class SampleRateListTest : public ::testing::TestWithParam<RateCase> {};

// Builds an engine of its own for each case, because the supported rates have to be in the
// driver's shape before the engine is made.
TEST_P(SampleRateListTest, ListsTheOfferedRatesTheDriverSupports) {
    DriverShape shape;
    shape.rates = GetParam().supported;
    shape.rate = GetParam().current;
    uitest::UiTestEngine engine(shape);
    // The engine's own rate decides the selected row, so it is set to the case's current rate
    // before the dialog reads it.
    engine.engine().setSampleRate(static_cast<float>(GetParam().current));
    CPrefsDialog dialog(engine.engine());
    EXPECT_EQ(entries(dialog.sampleRateList()), GetParam().listed);
    EXPECT_EQ(dialog.sampleRateList()->currentIndex(), GetParam().selected);
}

// The third case gives its rates out of order: the list still comes out ascending, so 96000 is
// selected in row 2. Without any supported rate the list is empty and the selection is -1.
INSTANTIATE_TEST_SUITE_P(Rates, SampleRateListTest,
                         ::testing::Values(RateCase{{}, 44100.0, {}, -1}, RateCase{{44100.0}, 44100.0, {"44100"}, 0},
                                           RateCase{
                                               {22050.0, 96000.0, 44100.0}, 96000.0, {"22050", "44100", "96000"}, 2},
                                           // A current rate that is not offered leaves the list without a selection.
                                           RateCase{{22050.0, 44100.0, 88200.0}, 88200.0, {"22050", "44100"}, -1}));

// The fraction is cut off: 512 frames at 44100 are 11.6 ms and show as 11, and 256 at 48000 are
// 5.3 and show as 5. Negative frames and a rate of 0 both give 0 ms, so a missing rate never
// becomes a division by zero.
TEST(LatencyLabel, ShowsWholeMillisecondsOfTheFramesAtTheRate) {
    struct Case {
        int frames;
        float rate;
        const char* text;
    };
    const Case cases[] = {{512, 44100.0f, "Audio latency: 11 ms"}, {0, 44100.0f, "Audio latency: 0 ms"},
                          {-64, 44100.0f, "Audio latency: 0 ms"},  {4400, 44100.0f, "Audio latency: 99 ms"},
                          {256, 48000.0f, "Audio latency: 5 ms"},  {512, 0.0f, "Audio latency: 0 ms"}};
    for (const Case& c : cases) EXPECT_EQ(CPrefsDialog::latencyText(c.frames, c.rate), c.text) << c.frames;
}

TEST(AboutBox, ShowsTheProductAndClosesWithOk) {
    CAboutDlg about;
    auto* name = about.findChild<QLabel*>(QStringLiteral("productName"));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->text().contains(QStringLiteral(TARVESSA_VERSION_FOR_TESTS)));
    auto* ok = about.findChild<QPushButton*>(QStringLiteral("control1"));
    ASSERT_NE(ok, nullptr);
    about.show();
    // A real click on the button, so the test covers its connection to accept() as well: the box
    // must both close and report Accepted.
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

}  // namespace

namespace {

// An engine whose audio side a test writes down: drivers the machine does not have (a latency
// range of 64 to 2048 frames without a control panel, a driver that refuses a latency, a protocol
// that fails to start).
class ScriptedPrefsEngine final : public PrefsEngine {
public:
    int getProtocolCount() override { return 2; }
    std::string getProtocolName(int index) override { return index == 0 ? "Direct X" : "Asio"; }
    int getProtocol() override { return protocol; }
    // A scripted error is returned before `protocol` is touched, so after a failure the engine
    // still reports the old protocol.
    int setProtocol(int p) override {
        ++setProtocolCalls;
        if (protocolError != 0) return protocolError;
        protocol = p;
        return 0;
    }
    int getDriverCount() override { return static_cast<int>(drivers.size()); }
    // Any index outside the list, including -1 for no driver, gives an empty name instead of
    // reading past the vector.
    std::string getDriverName(int d) override { return d >= 0 && d < getDriverCount() ? drivers[d] : ""; }
    int getDriver() override { return driver; }
    int setDriver(int d) override {
        driver = d;
        return 0;
    }
    // Without a control panel the dialog shows the latency slider, which the tests on this engine
    // are about.
    bool hasControlPanel() override { return false; }
    void openControlPanel() override {}
    // Reads the members at each call, so a test can change the range while the dialog is open and
    // then call updateLatencyControls().
    void getLatencyRange(int& minimum, int& maximum, int& granularity) override {
        minimum = latencyMinimum;
        maximum = latencyMaximum;
        granularity = 1;
    }
    int getLatency() override { return latency; }
    // A refused latency leaves the old one in force, as the test of the refusal checks.
    int setLatency(int frames) override {
        if (latencyError != 0) return latencyError;
        latency = frames;
        return 0;
    }
    float getSampleRate() override { return 44100.0f; }
    // 0 means supported and any other value is an error code, so only 44100 gets into the list of
    // rates.
    int isSampleRateSupported(float rate) override { return rate == 44100.0f ? 0 : -350; }
    int setSampleRate(float) override { return 0; }
    int setInstrumentSampleRate(float) override { return 0; }
    int getKnobMode() override { return 0; }
    int setKnobMode(int) override { return 0; }

    // The tests write these directly, before or after opening the dialog. An error of 0 lets the
    // call succeed. `driver` follows the engine's convention of -1 for none, and latencies are in
    // frames.
    int protocol = 0;
    int protocolError = 0;
    int setProtocolCalls = 0;
    std::vector<std::string> drivers{"Speakers"};
    int driver = 0;
    int latencyMinimum = 64;
    int latencyMaximum = 2048;
    int latency = 512;
    int latencyError = 0;
};

// Like the fixture above, but on the scripted engine, which needs no audio system and whose state
// a test can change behind the dialog's back.
class ScriptedPrefsDialogTest : public ::testing::Test {
protected:
    std::unique_ptr<CPrefsDialog> open() {
        return std::make_unique<CPrefsDialog>(engine, nullptr, [this] { ++configChanges; });
    }
    ScriptedPrefsEngine engine;
    uitest::RecordedMessageBoxes messages;
    int configChanges = 0;
};

TEST_F(ScriptedPrefsDialogTest, LatencyRowShowsTheRangeWithATickEveryTenthAndTheLatencyInMilliseconds) {
    auto dialog = open();
    EXPECT_TRUE(dialog->latencySlider()->isEnabled());
    // (2048 - 64) / 10 is 198.4, cut to whole frames.
    EXPECT_EQ(dialog->latencySlider()->tickInterval(), 198);
    EXPECT_EQ(dialog->latencySlider()->value(), 512);
    EXPECT_EQ(dialog->latencyLabel()->text(), "Audio latency: 11 ms");

    engine.latency = 0;  // no latency yet: the slider stays where it was, the label says 0 ms
    dialog->updateLatencyControls();
    EXPECT_EQ(dialog->latencySlider()->value(), 512);
    EXPECT_EQ(dialog->latencyLabel()->text(), "Audio latency: 0 ms");
}

TEST_F(ScriptedPrefsDialogTest, SingleLatencyDisablesTheSliderAndKeepsTheLabel) {
    auto dialog = open();
    // With both ends of the range equal there is nothing to choose, so the slider is disabled.
    engine.latencyMinimum = engine.latencyMaximum = 256;
    engine.latency = 256;
    dialog->updateLatencyControls();
    EXPECT_FALSE(dialog->latencySlider()->isEnabled());
    // Still the text from opening, for 512 frames: 256 frames would read 5 ms, so this shows that
    // the label was not written again.
    EXPECT_EQ(dialog->latencyLabel()->text(), "Audio latency: 11 ms");
}

TEST_F(ScriptedPrefsDialogTest, RefusedLatencyIsReportedAndTheLabelShowsTheRequest) {
    auto dialog = open();
    engine.latencyError = -301;
    // Moving the slider from code applies nothing, so the release handler is called directly in
    // place of a mouse.
    dialog->latencySlider()->setValue(1024);
    dialog->onLatencyReleased();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Error setting latency");
    EXPECT_EQ(messages.shown[0].caption, "Tarvessa");
    EXPECT_EQ(messages.shown[0].icon, platform::MessageBoxIcon::None);
    // The engine keeps 512 frames while the label shows the 1024 that were asked for: 1024 * 1000
    // / 44100 is 23.2, cut to 23.
    EXPECT_EQ(engine.latency, 512);
    EXPECT_EQ(dialog->latencyLabel()->text(), "Audio latency: 23 ms");
}

// The width of the text a list shows: its field, inside the frame and beside the arrow.
int fieldWidth(const QComboBox* list) {
    // initFrom() copies only what all widgets share, such as size, font and state. The fields
    // particular to a combo box are set by hand, or the style would compute the edit field for
    // another kind of box.
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = false;
    option.frame = true;
    option.subControls = QStyle::SC_All;
    return list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list).width();
}

// A list filled again after the dialog showed (another protocol's drivers) grows to its longest
// entry, and the dialog with it.
TEST_F(ScriptedPrefsDialogTest, EveryListIsWideEnoughForItsLongestEntry) {
    // Opens with one short name, so the dialog is first laid out narrow and has to grow later.
    engine.protocol = 1;
    engine.drivers = {"Asio JACK"};
    auto dialog = open();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    engine.drivers = {"Default ALSA Output", "HDA Intel PCH, ALC892 Analog (hw:0,0) playback"};
    // No driver is selected after the refill, so the current entry is the short "none" and the
    // width has to come from the longest entry.
    engine.driver = -1;
    choose(dialog->protocolList(), 0);
    // Qt posts layout changes as events, so they must be processed before the widths are measured.
    QCoreApplication::processEvents();
    for (const QComboBox* list :
         {dialog->protocolList(), dialog->driverList(), dialog->sampleRateList(), dialog->knobModeList()}) {
        for (const QString& entry : entries(list))
            EXPECT_GE(fieldWidth(list), list->fontMetrics().horizontalAdvance(entry)) << entry.toStdString();
        // Growing the list alone is not enough: the dialog must widen too, or the arrow would be
        // cut off at its edge.
        EXPECT_LE(list->geometry().right(), dialog->width()) << "inside the dialog";
    }
}

TEST_F(ScriptedPrefsDialogTest, ProtocolThatFailsIsReportedAndTheListsShowWhatTheEngineThenHas) {
    auto dialog = open();
    // Scripted after opening, so the dialog starts with "Speakers" and the failed choice has to
    // replace it. With no drivers left, "none" alone remains.
    engine.protocolError = -1;
    engine.drivers = {};
    engine.driver = -1;
    choose(dialog->protocolList(), 1);
    ASSERT_EQ(messages.shown.size(), 1u);
    // Names the protocol that was asked for, "Asio", although the engine stays on "Direct X".
    EXPECT_EQ(messages.shown[0].text, "Error while initializing protocol Asio\n(Error -1)");
    EXPECT_EQ(messages.shown[0].icon, platform::MessageBoxIcon::Error);
    EXPECT_EQ(entries(dialog->driverList()), (QStringList{"none"}));
    EXPECT_EQ(dialog->driverList()->currentIndex(), 0);
    EXPECT_EQ(configChanges, 1);
}

}  // namespace
