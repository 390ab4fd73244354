#include "ui/CStandAloneToolBar.h"

#include "engine/Application.h"
#include "resources/StringTable.h"
#include "ui/CCpuMeter.h"
#include "ui/OutputPairLabel.h"
#include "ui/PanicIcon.h"
#include "ui/SpinControl.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

// The list setters follow one rule: an entry the list does not have leaves no entry selected,
// so a stored setting this machine cannot offer is not shown as a different one.
void selectOrClear(QComboBox* list, int entry) {
    if (list != nullptr) list->setCurrentIndex(entry >= 0 && entry < list->count() ? entry : -1);
}

constexpr int kKeyMinimum = 0;
constexpr int kKeyMaximum = 127;
constexpr int kOctaveMinimum = -3;
constexpr int kOctaveMaximum = 3;
constexpr int kChannelCount = 16;

// Widths of the items the controls cover, in pixels.
constexpr int kMidiInLabelWidth = 40;
constexpr int kMidiInListWidth = 130;
constexpr int kChannelLabelWidth = 35;
constexpr int kChannelListWidth = 40;
constexpr int kRangeCheckWidth = 55;
constexpr int kKeyEditWidth = 24;
constexpr int kSpinWidth = 20;
constexpr int kOctaveLabelWidth = 44;
constexpr int kOctaveEditWidth = 15;
constexpr int kOutputLabelWidth = 28;
constexpr int kOutputListWidth = 130;
// Heights of the open lists.
constexpr int kMidiInOpenHeight = 200;
constexpr int kChannelOpenHeight = 300;
constexpr int kOutputOpenHeight = 200;

QString objectNameFor(int id) { return QStringLiteral("control%1").arg(id); }

// The toolbar's font: "MS Sans Serif", normal weight, a proportional Swiss face. That face is a
// bitmap font whose smallest size, 11 pixels, is what an 8-pixel request gets; where it is not
// installed, a narrow sans-serif face of the same size stands in, so the labels fit the widths
// their items were made for.
QFont toolbarFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    font.setFixedPitch(false);
    return font;
}

// Spin positions are 16-bit: a value's low 16 bits, read as signed.
int lowSixteenBits(int value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF)); }

}  // namespace

CStandAloneToolBar::CStandAloneToolBar(QWidget* parent) : QToolBar(parent) {
    setObjectName(QStringLiteral("CStandAloneToolBar"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(16, 16));
    setContextMenuPolicy(Qt::PreventContextMenu);
    // The controls sit edge to edge as on a toolbar whose items are exactly their widths.
    setContentsMargins(0, 0, 0, 0);
    if (layout() != nullptr) {
        layout()->setSpacing(0);
        layout()->setContentsMargins(1, 1, 1, 1);
    }
}

CStandAloneToolBar::~CStandAloneToolBar() = default;

bool CStandAloneToolBar::createControls() { return createControls(Application::instance()); }

QLabel* CStandAloneToolBar::addLabel(int id, int width, const QString& text) {
    auto* label = new QLabel(text, this);
    label->setObjectName(objectNameFor(id));
    label->setAlignment(Qt::AlignCenter);
    label->setFixedWidth(width);
    label->setFont(font_);
    addWidget(label);
    return label;
}

QComboBox* CStandAloneToolBar::addList(int id, int width, int openListHeight) {
    auto* list = new QComboBox(this);
    list->setObjectName(objectNameFor(id));
    list->setEditable(false);
    list->setFixedWidth(width);
    list->setFont(font_);
    const int rowHeight = QFontMetrics(font_).height() + 4;
    list->setMaxVisibleItems(std::max(1, openListHeight / rowHeight));
    // Not focused by the wheel: a list the pointer merely passes over leaves it to the editor.
    list->setFocusPolicy(Qt::StrongFocus);
    list->installEventFilter(this);
    addWidget(list);
    return list;
}

QLineEdit* CStandAloneToolBar::addEdit(int id, int width, const QString& text) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(objectNameFor(id));
    edit->setReadOnly(true);
    edit->setFrame(false);
    edit->setFixedWidth(width);
    edit->setFont(font_);
    edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    edit->setTextMargins(0, 0, 0, 0);
    addWidget(edit);
    edit->setText(text);
    return edit;
}

ui::SpinControl* CStandAloneToolBar::addSpin(int id, QLineEdit* buddy, int minimum, int maximum) {
    auto* spin = new ui::SpinControl(this);
    spin->setObjectName(objectNameFor(id));
    spin->setFixedWidth(kSpinWidth);
    spin->setFont(font_);
    addWidget(spin);
    // The edit box already shows the initial text; the spin takes its position from it.
    spin->setRange(minimum, maximum);
    spin->setPosition(buddy->text().toInt());
    spin->setBuddy(buddy);
    return spin;
}

bool CStandAloneToolBar::createControls(Application& engine) {
    if (engine_ != nullptr) return false;  // the controls exist already
    engine_ = &engine;
    font_ = toolbarFont();
    setFont(font_);

    addLabel(MidiInLabelId, kMidiInLabelWidth, strings::load(strings::ToolbarMidiIn));
    midiInList_ = addList(MidiInListId, kMidiInListWidth, kMidiInOpenHeight);
    fillMidiInList();
    addSeparator();

    addLabel(ChannelLabelId, kChannelLabelWidth, strings::load(strings::ToolbarChannel));
    channelList_ = addList(ChannelListId, kChannelListWidth, kChannelOpenHeight);
    fillChannelList();
    addSeparator();

    rangeCheck_ = new QCheckBox(strings::load(strings::ToolbarRange), this);
    rangeCheck_->setObjectName(objectNameFor(RangeCheckId));
    rangeCheck_->setLayoutDirection(Qt::RightToLeft);  // the text left of the box
    rangeCheck_->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
    rangeCheck_->setFixedWidth(kRangeCheckWidth);
    rangeCheck_->setFont(font_);
    addWidget(rangeCheck_);
    addSeparator();

    lowKeyEdit_ = addEdit(LowKeyEditId, kKeyEditWidth, QStringLiteral("0"));
    lowKeySpin_ = addSpin(LowKeySpinId, lowKeyEdit_, kKeyMinimum, kKeyMaximum);
    highKeyEdit_ = addEdit(HighKeyEditId, kKeyEditWidth, QStringLiteral("127"));
    highKeySpin_ = addSpin(HighKeySpinId, highKeyEdit_, kKeyMinimum, kKeyMaximum);
    for (QWidget* control : {static_cast<QWidget*>(lowKeyEdit_), static_cast<QWidget*>(lowKeySpin_),
                             static_cast<QWidget*>(highKeyEdit_), static_cast<QWidget*>(highKeySpin_)})
        control->setEnabled(false);
    addSeparator();

    addLabel(OctaveLabelId, kOctaveLabelWidth, strings::load(strings::ToolbarOctave));
    octaveEdit_ = addEdit(OctaveEditId, kOctaveEditWidth, QStringLiteral("0"));
    octaveSpin_ = addSpin(OctaveSpinId, octaveEdit_, kOctaveMinimum, kOctaveMaximum);
    addSeparator();

    addLabel(OutputLabelId, kOutputLabelWidth, strings::load(strings::ToolbarOut));
    outputList_ = addList(OutputListId, kOutputListWidth, kOutputOpenHeight);
    fillOutputList();
    addSeparator();

    cpuMeter_ = new CCpuMeter(engine, this);
    addWidget(cpuMeter_);
    addSeparator();

    // Escape silences from anywhere in the window, whichever control has the keys.
    panicAction_ = new QAction(QIcon(ui::panicImage()), tr("Panic"), this);
    panicAction_->setObjectName(QStringLiteral("panicAction"));
    panicAction_->setShortcut(QKeySequence(Qt::Key_Escape));
    panicAction_->setShortcutContext(Qt::WindowShortcut);
    panicButton_ = new QToolButton(this);
    panicButton_->setObjectName(objectNameFor(PanicButtonId));
    panicButton_->setDefaultAction(panicAction_);
    panicButton_->setAutoRaise(true);
    panicButton_->setFocusPolicy(Qt::NoFocus);
    panicButton_->setAccessibleName(QStringLiteral("Panic"));
    addWidget(panicButton_);
    addToolTips();

    // User events only: list selections made through the setters stay silent.
    connect(midiInList_, &QComboBox::activated, this, &CStandAloneToolBar::midiInSelectionChanged);
    connect(channelList_, &QComboBox::activated, this, &CStandAloneToolBar::channelSelectionChanged);
    connect(rangeCheck_, &QCheckBox::clicked, this, &CStandAloneToolBar::rangeClicked);
    connect(lowKeyEdit_, &QLineEdit::textChanged, this, &CStandAloneToolBar::lowKeyTextChanged);
    connect(highKeyEdit_, &QLineEdit::textChanged, this, &CStandAloneToolBar::highKeyTextChanged);
    connect(octaveEdit_, &QLineEdit::textChanged, this, &CStandAloneToolBar::octaveTextChanged);
    connect(outputList_, &QComboBox::activated, this, &CStandAloneToolBar::outputSelectionChanged);
    connect(panicAction_, &QAction::triggered, this, &CStandAloneToolBar::panicClicked);
    // Queued: a list gives the focus back to itself as its popup closes, after `activated`.
    for (QComboBox* list : {midiInList_, channelList_, outputList_})
        connect(list, &QComboBox::activated, this, &CStandAloneToolBar::choiceMade, Qt::QueuedConnection);
    connect(rangeCheck_, &QCheckBox::clicked, this, &CStandAloneToolBar::choiceMade, Qt::QueuedConnection);
    return true;
}

void CStandAloneToolBar::addToolTips() {
    const QString midiIn = tr("The MIDI input this instrument listens to");
    const QString channel = tr("The MIDI channel this instrument listens to (All: every channel)");
    const QString range = tr("Play only the keys from the low key to the high key");
    const QString lowKey = tr("The lowest key this instrument plays");
    const QString highKey = tr("The highest key this instrument plays");
    const QString octave = tr("Octave transposition of what this instrument hears");
    const QString output = tr("The pair of driver outputs this instrument plays into");
    const QString load = tr("Audio processing load");
    // The shortcut's own text, so the tooltip names the key the user presses in this language.
    const QString panic =
        tr("Panic: silence every note (%1)").arg(panicAction_->shortcut().toString(QKeySequence::NativeText));
    const std::pair<int, QString> tips[] = {
        {MidiInLabelId, midiIn},  {MidiInListId, midiIn},  {ChannelLabelId, channel}, {ChannelListId, channel},
        {RangeCheckId, range},    {LowKeyEditId, lowKey},  {LowKeySpinId, lowKey},    {HighKeyEditId, highKey},
        {HighKeySpinId, highKey}, {OctaveLabelId, octave}, {OctaveEditId, octave},    {OctaveSpinId, octave},
        {OutputLabelId, output},  {OutputListId, output},  {PanicButtonId, panic},
    };
    for (const auto& [id, text] : tips)
        if (QWidget* widget = control(id)) widget->setToolTip(text);
    cpuMeter_->setToolTip(load);  // the meter keeps a control id of its own
    panicAction_->setToolTip(panic);
}

void CStandAloneToolBar::fillMidiInList() {
    if (midiInList_ == nullptr || engine_ == nullptr) return;
    midiInList_->clear();
    const int count = engine_->getMidiInCount();
    if (count <= 0) {
        midiInList_->setEnabled(false);
        return;
    }
    midiInList_->insertItem(0, QStringLiteral("All"));
    for (int port = 0; port < count; ++port)
        midiInList_->insertItem(port + 1, QString::fromStdString(engine_->getMidiInName(port)));
    midiInList_->setCurrentIndex(0);
}

void CStandAloneToolBar::appendMidiInPorts() {
    if (midiInList_ == nullptr || engine_ == nullptr) return;
    if (midiInList_->count() == 0) {
        fillMidiInList();  // no port before: nothing was chosen
        midiInList_->setEnabled(midiInList_->count() > 0);
        return;
    }
    for (int port = midiInList_->count() - 1; port < engine_->getMidiInCount(); ++port)
        midiInList_->addItem(QString::fromStdString(engine_->getMidiInName(port)));
}

void CStandAloneToolBar::fillChannelList() {
    if (channelList_ == nullptr) return;
    channelList_->clear();
    channelList_->insertItem(0, QStringLiteral("All"));
    for (int channel = 1; channel <= kChannelCount; ++channel)
        channelList_->insertItem(channel, QString::number(channel));
    channelList_->setCurrentIndex(0);
}

void CStandAloneToolBar::fillOutputList() {
    if (outputList_ == nullptr || engine_ == nullptr) return;
    outputList_->clear();
    const int pairs = engine_->getOutputCount() / 2;  // a last unpaired output is not offered
    for (int pair = 0; pair < pairs; ++pair) {
        const std::string label =
            ui::outputPairLabel(engine_->getOutputName(2 * pair), engine_->getOutputName(2 * pair + 1));
        outputList_->insertItem(pair, QString::fromStdString(label));
    }
    outputList_->setCurrentIndex(pairs > 0 ? 0 : -1);
}

// A list takes the wheel only while it has the focus. Otherwise the wheel goes to the window,
// which turns the editor's knob, and never changes the routing behind the user's back.
bool CStandAloneToolBar::eventFilter(QObject* watched, QEvent* event) {
    auto* list = qobject_cast<QComboBox*>(watched);
    if (event->type() != QEvent::Wheel || list == nullptr || list->hasFocus())
        return QToolBar::eventFilter(watched, event);
    auto* wheel = static_cast<QWheelEvent*>(event);
    QWidget* target = window();
    if (target != this && target != nullptr) {
        QWheelEvent forwarded(target->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                              wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                              wheel->phase(), wheel->inverted(), Qt::MouseEventNotSynthesized, wheel->pointingDevice());
        QCoreApplication::sendEvent(target, &forwarded);
    }
    // Handled here: the list never sees it, and Qt does not pass it up a second time.
    wheel->accept();
    return true;
}

int CStandAloneToolBar::getMidiPort() const {
    return midiInList_ != nullptr ? std::max(-1, midiInList_->currentIndex() - 1) : -1;
}

void CStandAloneToolBar::setMidiPort(int port) { selectOrClear(midiInList_, port + 1); }

int CStandAloneToolBar::getMidiChannel() const { return channelList_ != nullptr ? channelList_->currentIndex() : 0; }

void CStandAloneToolBar::setMidiChannel(int index) { selectOrClear(channelList_, index); }

bool CStandAloneToolBar::isKeyRangeEnabled() const { return rangeCheck_ != nullptr && rangeCheck_->isChecked(); }

void CStandAloneToolBar::setKeyRangeEnabled(bool on) {
    if (rangeCheck_ == nullptr) return;
    rangeCheck_->setChecked(on);
    for (QWidget* control : {static_cast<QWidget*>(lowKeyEdit_), static_cast<QWidget*>(lowKeySpin_),
                             static_cast<QWidget*>(highKeyEdit_), static_cast<QWidget*>(highKeySpin_)})
        control->setEnabled(on);
}

int CStandAloneToolBar::getLowKey() const { return lowKeySpin_ != nullptr ? lowKeySpin_->position() : -1; }

int CStandAloneToolBar::getHighKey() const { return highKeySpin_ != nullptr ? highKeySpin_->position() : -1; }

void CStandAloneToolBar::setLowKey(int value) {
    if (lowKeySpin_ != nullptr) lowKeySpin_->setPosition(lowSixteenBits(value));
}

void CStandAloneToolBar::setHighKey(int value) {
    if (highKeySpin_ != nullptr) highKeySpin_->setPosition(lowSixteenBits(value));
}

int CStandAloneToolBar::getOctaveShift() const { return octaveSpin_ != nullptr ? octaveSpin_->position() : 0; }

void CStandAloneToolBar::setOctaveShift(int value) {
    if (octaveSpin_ != nullptr) octaveSpin_->setPosition(lowSixteenBits(value));
}

int CStandAloneToolBar::getOutputPair() const { return outputList_ != nullptr ? outputList_->currentIndex() : -1; }

void CStandAloneToolBar::setOutputPair(int index) { selectOrClear(outputList_, index); }

QWidget* CStandAloneToolBar::control(int id) const { return findChild<QWidget*>(objectNameFor(id)); }
