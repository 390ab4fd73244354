#pragma once
// The preferences dialog: audio protocol, driver, sample rate, latency (or the driver's own
// control panel) and the knob mode of the instruments' editors. Every choice goes to the engine
// at once; the dialog holds no settings of its own, so there is nothing to confirm or cancel.
//
// After a protocol or driver change the dialog calls `configChanged`; the instrument window
// passes its broadcastConfigChange there, which tells every window inside it (the instrument
// editor's too) that the audio configuration changed.

#include <QDialog>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "resources/DriverReasons.h"
#include "ui/PrefsEngine.h"

class Application;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;

class CPrefsDialog : public QDialog {
    Q_OBJECT

public:
    enum ControlId : int {
        ProtocolLabelId = 129,
        DriverLabelId = 131,
        SampleRateLabelId = 132,
        LatencyLabelId = 133,
        KnobModeLabelId = 134,
        ProtocolListId = 135,
        DriverListId = 136,
        SampleRateListId = 137,
        KnobModeListId = 138,
        LatencySliderId = 139,
        ControlPanelButtonId = 140,
        OkButtonId = 1,
    };

    // `engine` must outlive the dialog. The dialog fills its lists from the engine at once.
    CPrefsDialog(Application& engine, QWidget* parent = nullptr, std::function<void()> configChanged = {});
    CPrefsDialog(PrefsEngine& engine, QWidget* parent = nullptr, std::function<void()> configChanged = {});
    ~CPrefsDialog() override;

    void fillProtocolList();
    // "none" first, then the current protocol's drivers; the open driver selected.
    void fillDriverList();
    // The Control Panel button for a driver that has one; else the latency label and slider.
    void updateLatencyControls();
    // The offered rates that the driver supports, each with the rate as item data.
    void fillSampleRateList();
    // Adds `text` at `index` when the driver supports `rate`, selected when it equals `current`.
    bool addSampleRate(int rate, const QString& text, int index, float current);
    void fillKnobModeList();

    // The user's choices, as the controls report them.
    void onProtocolChanged();
    void onDriverChanged();
    void onSampleRateChanged();
    void onKnobModeChanged();
    void onLatencyReleased();
    void onControlPanel();

    // The rates offered, in list order.
    static const std::array<int, 9>& offeredRates();
    // "Audio latency: %d ms" for `frames` at `sampleRate`, truncated; 0 when frames <= 0.
    static QString latencyText(int frames, float sampleRate);
    // The error box of a protocol or driver that failed: "<what> <name>\n(Error <error>)", and on
    // a line of its own why and what to do, when that is known.
    static void showInitError(const QString& what, const std::string& name, int error,
                              driverreasons::Reason reason = driverreasons::Reason::None);
    static std::string initErrorText(const QString& what, const std::string& name, int error,
                                     driverreasons::Reason reason);
    // Why opening driver `name` failed with `error` (asks a JACK server for a JACK driver).
    static driverreasons::Reason openingReason(const std::string& name, int error);

    QComboBox* protocolList() const { return protocolList_; }
    QComboBox* driverList() const { return driverList_; }
    QComboBox* sampleRateList() const { return sampleRateList_; }
    QComboBox* knobModeList() const { return knobModeList_; }
    QSlider* latencySlider() const { return latencySlider_; }
    QLabel* latencyLabel() const { return latencyLabel_; }
    QPushButton* controlPanelButton() const { return controlPanelButton_; }

private:
    void notifyConfigChanged();

    // Talks to `engine`, or to `owned` when `engine` is null.
    CPrefsDialog(std::unique_ptr<PrefsEngine> owned, PrefsEngine* engine, QWidget* parent,
                 std::function<void()> configChanged);

    std::unique_ptr<PrefsEngine> ownedEngine_;  // the Application's adapter, when given one
    PrefsEngine& engine_;
    std::function<void()> configChanged_;
    QComboBox* protocolList_;
    QComboBox* driverList_;
    QComboBox* sampleRateList_;
    QComboBox* knobModeList_;
    QSlider* latencySlider_;
    QLabel* latencyLabel_;
    QPushButton* controlPanelButton_;
    QStackedWidget* latencyRow_;
};
