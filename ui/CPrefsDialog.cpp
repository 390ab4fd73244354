/*
 * Shows the audio settings held by a PrefsEngine and passes each choice to it as it is made, so OK
 * has no separate apply step. The engine holds the state: the fill and update functions read it
 * into the widgets, while the handlers write to it and then reread the controls that depend on the
 * choice. A new protocol refills the drivers, a new driver refills the sample rates, and both
 * refresh the latency row and then call the configuration callback.
 */
#include "ui/CPrefsDialog.h"

#include "engine/Application.h"
#include "platform/MessageBox.h"
#include "platform/jack/JackMessages.h"
#include "resources/StringTable.h"
#include "resources/Translations.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A slider that reports the end of every mouse interaction (a drag or a click on its groove):
// the latency is applied then, not at every step of a drag or of the keyboard.
class ReleaseReportingSlider : public QSlider {
public:
    using QSlider::QSlider;
    std::function<void()> onMouseRelease;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The base class goes first, so the slider has finished its own release handling and holds
        // its final value when the callback reads it.
        QSlider::mouseReleaseEvent(event);
        if (onMouseRelease) onMouseRelease();
    }
};

// Width of the lists' column and the Control Panel button's place in it, from the dialog's
// template in dialog units (a quarter of the font's average character width each).
constexpr int kListColumnUnits = 99;
constexpr int kButtonOffsetUnits = 22;
constexpr int kButtonWidthUnits = 50;

QString objectNameFor(int id) { return QStringLiteral("control%1").arg(id); }

QLabel* makeLabel(QWidget* parent, int id, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectNameFor(id));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QComboBox* makeList(QWidget* parent, int id, int width) {
    auto* list = new QComboBox(parent);
    list->setObjectName(objectNameFor(id));
    list->setEditable(false);
    list->setMinimumWidth(width);
    return list;
}

// The column is at least the template's width and grows to the longest entry ("Default ALSA
// Output", a sound card's long name) whenever a list is filled again. (The list's own
// AdjustToContents would resize it behind the layout's back, narrower than its column.)
void fitToEntries(QComboBox* list, int columnWidth) {
    // Measures the widest entry in pixels; an empty list leaves 0. The style then adds its frame
    // and arrow to that text size. As the minimum is worked out afresh on each call, a column
    // widened to 260 by a long name can return to its template width of 198 when the list is
    // refilled with short ones.
    int text = 0;
    for (int i = 0; i < list->count(); ++i)
        text = std::max(text, list->fontMetrics().horizontalAdvance(list->itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = false;
    option.frame = true;
    const QSize needed =
        list->style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(text, list->fontMetrics().height()), list);
    list->setMinimumWidth(std::max(columnWidth, needed.width()));
}

// An average character width of 8 gives 99 * 8 / 4 = 198 pixels. The lower bound of 1 keeps the
// width above zero if the font reports no character width.
int columnWidthOf(const QWidget& widget) {
    return kListColumnUnits * std::max(1, widget.fontMetrics().averageCharWidth()) / 4;
}

}  // namespace

// In ascending order, which is also the order in the list, since fillSampleRateList appends the
// supported ones as it goes.
const std::array<int, 9>& CPrefsDialog::offeredRates() {
    static const std::array<int, 9> rates{11025, 22050, 24000, 32000, 33075, 36000, 44100, 48000, 96000};
    return rates;
}

// Turns a buffer length into whole milliseconds, truncated: 512 frames at 44100 Hz last 11.6 ms
// and show as 11. A zero or negative frame count shows 0. The translated format marks the number's
// place with %d, which is replaced as text rather than through a printf call.
QString CPrefsDialog::latencyText(int frames, float sampleRate) {
    int milliseconds = 0;
    // Without a rate (no driver) there is no duration to show.
    if (frames > 0 && sampleRate > 0.0f && std::isfinite(sampleRate))
        milliseconds = static_cast<int>(frames * 1000.0 / static_cast<double>(sampleRate));
    return strings::load(strings::PrefsLatencyFormat).replace(QStringLiteral("%d"), QString::number(milliseconds));
}

CPrefsDialog::CPrefsDialog(Application& engine, QWidget* parent, std::function<void()> configChanged)
    : CPrefsDialog(makeApplicationPrefsEngine(engine), nullptr, parent, std::move(configChanged)) {}

CPrefsDialog::CPrefsDialog(PrefsEngine& engine, QWidget* parent, std::function<void()> configChanged)
    : CPrefsDialog(nullptr, &engine, parent, std::move(configChanged)) {}

// Both public constructors end here, and exactly one of owned and engine is set. Members are
// initialised in the order of their declaration, so ownedEngine_ has to be declared before
// engine_, which may refer to the object it holds.
CPrefsDialog::CPrefsDialog(std::unique_ptr<PrefsEngine> owned, PrefsEngine* engine, QWidget* parent,
                           std::function<void()> configChanged)
    : QDialog(parent),
      ownedEngine_(std::move(owned)),
      engine_(engine != nullptr ? *engine : *ownedEngine_),
      configChanged_(std::move(configChanged)) {
    setObjectName(QStringLiteral("CPrefsDialog"));
    setWindowTitle(strings::load(strings::PrefsTitle));
    setModal(true);

    const int unit = std::max(1, fontMetrics().averageCharWidth());
    const int columnWidth = columnWidthOf(*this);

    protocolList_ = makeList(this, ProtocolListId, columnWidth);
    driverList_ = makeList(this, DriverListId, columnWidth);
    sampleRateList_ = makeList(this, SampleRateListId, columnWidth);
    knobModeList_ = makeList(this, KnobModeListId, columnWidth);

    auto* slider = new ReleaseReportingSlider(Qt::Horizontal, this);
    slider->setObjectName(objectNameFor(LatencySliderId));
    slider->setTickPosition(QSlider::TicksBelow);
    slider->onMouseRelease = [this] { onLatencyReleased(); };
    latencySlider_ = slider;
    // updateLatencyControls leaves the label alone for a driver with a single latency: until it
    // writes it, the label shows the engine's current latency rather than a placeholder.
    latencyLabel_ = makeLabel(this, LatencyLabelId, latencyText(engine_.getLatency(), engine_.getSampleRate()));

    controlPanelButton_ = new QPushButton(tr("Control Panel"), this);
    controlPanelButton_->setObjectName(objectNameFor(ControlPanelButtonId));

    // The slider and the Control Panel button share the fourth row; one of them shows at a time.
    // The French button ("Panneau de configuration") spans the whole column.
    auto* buttonPlace = new QWidget(this);
    auto* buttonLayout = new QHBoxLayout(buttonPlace);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    if (translationLanguage() == QStringLiteral("fr")) {
        buttonLayout->addWidget(controlPanelButton_, 1);
    } else {
        // With an average character width of 8 the button starts 44 pixels in and is at least 100
        // wide.
        buttonLayout->addSpacing(kButtonOffsetUnits * unit / 4);
        controlPanelButton_->setMinimumWidth(kButtonWidthUnits * unit / 4);
        buttonLayout->addWidget(controlPanelButton_);
        buttonLayout->addStretch(1);
    }
    // Page 0 is the slider and page 1 the button; updateLatencyControls selects them by these
    // numbers, so the order of the two calls matters.
    latencyRow_ = new QStackedWidget(this);
    latencyRow_->addWidget(latencySlider_);
    latencyRow_->addWidget(buttonPlace);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(7 * unit / 4);
    grid->addWidget(makeLabel(this, ProtocolLabelId, strings::load(strings::PrefsProtocolLabel)), 0, 0);
    grid->addWidget(protocolList_, 0, 1);
    grid->addWidget(makeLabel(this, DriverLabelId, strings::load(strings::PrefsDriverLabel)), 1, 0);
    grid->addWidget(driverList_, 1, 1);
    grid->addWidget(makeLabel(this, SampleRateLabelId, strings::load(strings::PrefsSampleRateLabel)), 2, 0);
    grid->addWidget(sampleRateList_, 2, 1);
    grid->addWidget(latencyLabel_, 3, 0);
    grid->addWidget(latencyRow_, 3, 1);
    grid->addWidget(makeLabel(this, KnobModeLabelId, strings::load(strings::PrefsKnobModeLabel)), 4, 0);
    grid->addWidget(knobModeList_, 4, 1);

    auto* okButton = new QPushButton(tr("OK"), this);
    okButton->setObjectName(objectNameFor(OkButtonId));
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton);

    auto* layout = new QVBoxLayout(this);
    // The dialog follows its lists' widths.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttons);

    // The activated signal comes only from the user's choice in a list, not from setCurrentIndex
    // or a refill. The fill functions can therefore change these lists without running the
    // handlers and setting the engine again.
    connect(protocolList_, &QComboBox::activated, this, &CPrefsDialog::onProtocolChanged);
    connect(driverList_, &QComboBox::activated, this, &CPrefsDialog::onDriverChanged);
    connect(sampleRateList_, &QComboBox::activated, this, &CPrefsDialog::onSampleRateChanged);
    connect(knobModeList_, &QComboBox::activated, this, &CPrefsDialog::onKnobModeChanged);
    connect(controlPanelButton_, &QPushButton::clicked, this, &CPrefsDialog::onControlPanel);

    // The first fill comes after all widgets exist, because these functions write to them
    // directly.
    fillProtocolList();
    fillDriverList();
    updateLatencyControls();
    fillSampleRateList();
    fillKnobModeList();
}

CPrefsDialog::~CPrefsDialog() = default;

void CPrefsDialog::fillProtocolList() {
    protocolList_->clear();
    const int count = engine_.getProtocolCount();
    // Row numbers equal the engine's protocol indices, and onProtocolChanged passes the row back
    // unchanged.
    for (int i = 0; i < count; ++i) protocolList_->insertItem(i, QString::fromStdString(engine_.getProtocolName(i)));
    protocolList_->setCurrentIndex(engine_.getProtocol());
    fitToEntries(protocolList_, columnWidthOf(*this));
}

// Row 0 stands for no driver, so rows are one ahead of the engine's indices: driver 0 is in row 1,
// and an engine index of -1 selects "none". onDriverChanged subtracts the 1 again.
void CPrefsDialog::fillDriverList() {
    driverList_->clear();
    driverList_->insertItem(0, QStringLiteral("none"));
    const int count = engine_.getDriverCount();
    for (int i = 0; i < count; ++i) driverList_->insertItem(i + 1, QString::fromStdString(engine_.getDriverName(i)));
    driverList_->setCurrentIndex(engine_.getDriver() + 1);
    fitToEntries(driverList_, columnWidthOf(*this));
}

// Chooses between the slider and the Control Panel button, then fits the slider to the current
// driver. The label belongs to the slider and is hidden with it. Called after every protocol or
// driver change, since both the choice and the range may differ.
void CPrefsDialog::updateLatencyControls() {
    if (engine_.hasControlPanel()) {
        latencyRow_->setCurrentIndex(1);
        latencySlider_->hide();
        latencyLabel_->hide();
        controlPanelButton_->show();
        return;
    }
    latencyRow_->setCurrentIndex(0);
    latencySlider_->show();
    latencyLabel_->show();
    controlPanelButton_->hide();

    int minimum = 0;
    int maximum = 0;
    int granularity = 0;
    engine_.getLatencyRange(minimum, maximum, granularity);
    if (minimum == maximum) {
        latencySlider_->setEnabled(false);
        return;
    }
    latencySlider_->setEnabled(true);
    // Gives about ten tick marks and five page steps: a range of 64 to 4096 has ticks every 403
    // frames and pages of 806. In a range shorter than 5 the page step would come to 0, hence the
    // minimum of 1.
    latencySlider_->setTickInterval((maximum - minimum) / 10);
    latencySlider_->setPageStep(std::max(1, (maximum - minimum) / 5));
    latencySlider_->setRange(minimum, maximum);
    const int latency = engine_.getLatency();
    // Follows setRange because a slider clamps its value to the range it has at that moment. A
    // latency of zero or less is not a usable position and leaves the slider where it is.
    if (latency > 0) latencySlider_->setValue(latency);
    latencyLabel_->setText(latencyText(latency, engine_.getSampleRate()));
}

void CPrefsDialog::fillSampleRateList() {
    sampleRateList_->clear();
    const float current = engine_.getSampleRate();
    int index = 0;
    // The index advances only when a rate was added, so refused rates leave no gaps: if 11025 is
    // refused, 22050 takes row 0.
    for (int rate : offeredRates())
        if (addSampleRate(rate, QString::number(rate), index, current)) ++index;
    // A current rate that is not offered, or not supported, leaves the list without a selection.
    bool selected = false;
    for (int i = 0; i < sampleRateList_->count(); ++i)
        if (static_cast<float>(sampleRateList_->itemData(i).toInt()) == current) selected = true;
    // Qt selects the first entry by itself when an empty list receives one, so the selection has
    // to be cleared explicitly or the list would show a rate that is not in use.
    if (!selected) sampleRateList_->setCurrentIndex(-1);
    fitToEntries(sampleRateList_, columnWidthOf(*this));
}

// Adds the rate only if the engine's answer is 0, which here means supported; any other answer is
// treated as a refusal. The rate is also stored as item data, from which onSampleRateChanged reads
// it without parsing the text.
bool CPrefsDialog::addSampleRate(int rate, const QString& text, int index, float current) {
    if (engine_.isSampleRateSupported(static_cast<float>(rate)) != 0) return false;
    sampleRateList_->insertItem(index, text, rate);
    if (static_cast<float>(rate) == current) sampleRateList_->setCurrentIndex(index);
    return true;
}

// The rows are the engine's knob mode numbers, 0 to 2, and onKnobModeChanged passes them on
// unchanged, so the order must stay. A mode outside that range selects nothing.
void CPrefsDialog::fillKnobModeList() {
    knobModeList_->clear();
    knobModeList_->insertItem(0, strings::load(strings::KnobCircular));
    knobModeList_->insertItem(1, strings::load(strings::KnobCircularRelative));
    knobModeList_->insertItem(2, strings::load(strings::KnobLinear));
    const int mode = engine_.getKnobMode();
    knobModeList_->setCurrentIndex(mode >= 0 && mode < knobModeList_->count() ? mode : -1);
    fitToEntries(knobModeList_, columnWidthOf(*this));
}

std::string CPrefsDialog::initErrorText(const QString& what, const std::string& name, int error,
                                        driverreasons::Reason reason) {
    // The three arguments go in through one arg call, which substitutes in a single pass, so a
    // device name that itself contains %1 or %3 is left as it is. The reason, when it has a text,
    // follows on a line of its own.
    QString text = QStringLiteral("%1 %2\n(Error %3)").arg(what, QString::fromStdString(name), QString::number(error));
    if (const QString why = driverreasons::windowText(reason); !why.isEmpty()) text += QLatin1Char('\n') + why;
    return text.toStdString();
}

driverreasons::Reason CPrefsDialog::openingReason(const std::string& name, int error) {
    // The checks run from left to right, so the JACK server is contacted only after a JACK driver
    // has failed to open.
    const bool answers = error != 0 && driverreasons::isJackDriver(name) && platform::jackServerAnswers();
    return driverreasons::reasonForOpening(name, error, answers);
}

void CPrefsDialog::showInitError(const QString& what, const std::string& name, int error,
                                 driverreasons::Reason reason) {
    platform::MessageBoxRequest request;
    request.text = initErrorText(what, name, error, reason);
    request.caption = strings::load(strings::AppName).toStdString();
    request.buttons = platform::MessageBoxButtons::Ok;
    request.icon = platform::MessageBoxIcon::Error;
    platform::showMessageBox(request);
}

void CPrefsDialog::notifyConfigChanged() {
    // The callback is optional; an empty std::function would throw if it were called.
    if (configChanged_) configChanged_();
}

// The controls are reread after a failure too, so they show what the engine holds now rather than
// what was asked for. The driver list comes first because it belongs to the protocol, and the
// callback last, when the dialog is up to date.
void CPrefsDialog::onProtocolChanged() {
    const int protocol = protocolList_->currentIndex();
    const int error = engine_.setProtocol(protocol);
    if (error != 0) showInitError(strings::load(strings::ProtocolInitError), engine_.getProtocolName(protocol), error);
    fillDriverList();
    updateLatencyControls();
    notifyConfigChanged();
}

void CPrefsDialog::onDriverChanged() {
    const int driver = driverList_->currentIndex() - 1;
    const int error = engine_.setDriver(driver);
    if (error != 0) {
        const std::string name = engine_.getDriverName(driver);
        showInitError(strings::load(strings::DriverInitError), name, error, openingReason(name, error));
    }
    // Latency range and supported rates depend on the driver, so both are read again whether or
    // not it opened.
    updateLatencyControls();
    fillSampleRateList();
    notifyConfigChanged();
}

void CPrefsDialog::onSampleRateChanged() {
    const int index = sampleRateList_->currentIndex();
    // Without a selection there is no item data to read, and the missing value would convert to a
    // rate of 0.
    if (index < 0) return;
    const auto rate = static_cast<float>(sampleRateList_->itemData(index).toInt());
    engine_.setSampleRate(rate);
    engine_.setInstrumentSampleRate(rate);
}

void CPrefsDialog::onKnobModeChanged() { engine_.setKnobMode(knobModeList_->currentIndex()); }

// Runs once per mouse release rather than during the drag, when neither the engine nor the label
// is updated. Any result other than 0 counts as a refusal and brings up a message.
void CPrefsDialog::onLatencyReleased() {
    const int frames = latencySlider_->value();
    if (engine_.setLatency(frames) != 0) {
        platform::MessageBoxRequest request;
        request.text = strings::load(strings::LatencyError).toStdString();
        request.caption = strings::load(strings::AppName).toStdString();
        platform::showMessageBox(request);
    }
    // The requested value, whether or not the driver took it.
    latencyLabel_->setText(latencyText(frames, engine_.getSampleRate()));
}

void CPrefsDialog::onControlPanel() {
    // Asked again at the click, so that openControlPanel is reached only while the engine reports
    // a panel.
    if (engine_.hasControlPanel()) engine_.openControlPanel();
}
