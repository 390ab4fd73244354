#pragma once
// The toolbar of an instrument window: which MIDI input port and channel the window's instrument
// hears, an optional key range, an octave transposition, the pair of driver outputs it plays
// into, the engine's CPU load and the panic button.
//
// The toolbar only shows and holds the values. Each control's user event is one Qt signal; the
// window connects its handlers to them, reads the values back through the accessors, sends them
// to the engine and keeps copies for its document. Setting a list selection through an accessor
// emits nothing; setting a spin position rewrites the spin's edit box, and that text change does
// emit the edit box's signal (as a user's change would), so the window's handlers see it.

#include <QFont>
#include <QToolBar>

class Application;
class CCpuMeter;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace ui {
class SpinControl;
}

class CStandAloneToolBar : public QToolBar {
    Q_OBJECT

public:
    // The control ids of the toolbar's items (also the widgets' object names, "control<id>").
    enum ControlId : int {
        MidiInLabelId = 141,
        MidiInListId = 142,
        ChannelLabelId = 143,
        ChannelListId = 144,
        RangeCheckId = 145,
        LowKeyEditId = 146,
        LowKeySpinId = 147,
        HighKeyEditId = 148,
        HighKeySpinId = 149,
        OctaveLabelId = 150,
        OctaveEditId = 151,
        OctaveSpinId = 152,
        OutputLabelId = 153,
        OutputListId = 154,
        CpuMeterId = 155,
        PanicButtonId = 157,
    };

    // The standard toolbar id the window gives its toolbar.
    static constexpr int StandardToolBarId = 0xE800;

    explicit CStandAloneToolBar(QWidget* parent = nullptr);
    ~CStandAloneToolBar() override;

    // Creates every control, fills the three lists from `engine` and starts the CPU meter's poll
    // of it. `engine` must outlive the toolbar. False when a control cannot be made.
    bool createControls(Application& engine);
    bool createControls();  // with the process's engine

    // Each is called by createControls; the Out list is filled again by the application when the
    // driver changes (the window then selects its own output again where the driver has it).
    void fillMidiInList();
    // Lists the ports the engine gained since (MIDI sources that appeared), keeping the choice.
    void appendMidiInPorts();
    void fillChannelList();
    void fillOutputList();

    // A list setter given an entry the list does not have leaves the list without a selection;
    // NoEntry is one no list has.
    static constexpr int NoEntry = -2;
    // MIDI input selection minus 1: "All" gives -1 (and so does an empty list).
    int getMidiPort() const;
    void setMidiPort(int port);
    // 0 for "All", 1 to 16.
    int getMidiChannel() const;
    void setMidiChannel(int index);
    bool isKeyRangeEnabled() const;
    // Checks or clears Range and enables or disables the four key-range controls with it.
    void setKeyRangeEnabled(bool on);
    // Spin positions 0 to 127, or -1 before createControls.
    int getLowKey() const;
    int getHighKey() const;
    // The low 16 bits of `value`, kept within 0 to 127.
    void setLowKey(int value);
    void setHighKey(int value);
    // The octave spin's position, -3 to +3 (signed).
    int getOctaveShift() const;
    void setOctaveShift(int value);
    // Selected output pair (pair i is driver outputs 2i and 2i + 1); -1 without a selection.
    int getOutputPair() const;
    void setOutputPair(int index);

    // The controls, for the window (focus, geometry) and for tests.
    QComboBox* midiInList() const { return midiInList_; }
    QComboBox* channelList() const { return channelList_; }
    QCheckBox* rangeCheck() const { return rangeCheck_; }
    QLineEdit* lowKeyEdit() const { return lowKeyEdit_; }
    QLineEdit* highKeyEdit() const { return highKeyEdit_; }
    QLineEdit* octaveEdit() const { return octaveEdit_; }
    ui::SpinControl* lowKeySpin() const { return lowKeySpin_; }
    ui::SpinControl* highKeySpin() const { return highKeySpin_; }
    ui::SpinControl* octaveSpin() const { return octaveSpin_; }
    QComboBox* outputList() const { return outputList_; }
    CCpuMeter* cpuMeter() const { return cpuMeter_; }
    QToolButton* panicButton() const { return panicButton_; }
    // The panic command behind the button, with its shortcut (Escape, anywhere in the window).
    QAction* panicAction() const { return panicAction_; }
    // The widget made for control `id`, or null.
    QWidget* control(int id) const;

signals:
    void midiInSelectionChanged();   // 142, chosen by the user
    void channelSelectionChanged();  // 144, chosen by the user
    void rangeClicked();             // 145
    void lowKeyTextChanged();        // 146
    void highKeyTextChanged();       // 148
    void octaveTextChanged();        // 151
    void outputSelectionChanged();   // 154, chosen by the user
    void panicClicked();             // 157, or its shortcut
    // A list choice or a click is over: the keys belong to the window again, not to the control.
    void choiceMade();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* addLabel(int id, int width, const QString& text);
    QComboBox* addList(int id, int width, int openListHeight);
    QLineEdit* addEdit(int id, int width, const QString& text);
    ui::SpinControl* addSpin(int id, QLineEdit* buddy, int minimum, int maximum);
    void addToolTips();

    Application* engine_ = nullptr;
    QFont font_;
    QComboBox* midiInList_ = nullptr;
    QComboBox* channelList_ = nullptr;
    QCheckBox* rangeCheck_ = nullptr;
    QLineEdit* lowKeyEdit_ = nullptr;
    ui::SpinControl* lowKeySpin_ = nullptr;
    QLineEdit* highKeyEdit_ = nullptr;
    ui::SpinControl* highKeySpin_ = nullptr;
    QLineEdit* octaveEdit_ = nullptr;
    ui::SpinControl* octaveSpin_ = nullptr;
    QComboBox* outputList_ = nullptr;
    CCpuMeter* cpuMeter_ = nullptr;
    QToolButton* panicButton_ = nullptr;
    QAction* panicAction_ = nullptr;
};
