/*
 * Builds a scrollable sheet of slider rows from a parameter model and keeps it in step with the
 * plug-in in both directions. A slider movement goes through onSliderMoved to the model and is
 * read back through showValue; changes from elsewhere are found by idle, which compares each value
 * with the one its row last showed. The timer that drives idle runs only between the show and hide
 * events.
 */
#include "ui/CGenericEditor.h"

#include "engine/Application.h"
#include "engine/SlotParameters.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSliderWidth = 220;

// Rounds to the nearest step, so 0.1234 becomes position 123 and 0.9996 becomes 1000.
int positionOf(float value) {
    return static_cast<int>(std::lround(static_cast<double>(value) * CGenericEditor::kSliderSteps));
}

QString textOf(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

CGenericEditor::CGenericEditor(Application& engine, int slot, int minimumWidth, QWidget* parent)
    : QScrollArea(parent), engine_(engine), slot_(slot), model_(parameterModelOf(engine, slot)) {
    setObjectName(QStringLiteral("genericEditor"));
    // An X11 window inside the view, where a plug-in's own editor would be.
    setAttribute(Qt::WA_NativeWindow);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundRole(QPalette::Window);
    verticalScrollBar()->setFocusPolicy(Qt::NoFocus);

    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("parameters"));
    buildRows(*sheet);
    // The sheet has its layout before it is handed over, as QScrollArea requires, and fitToRows
    // needs it installed because it fetches it through widget().
    setWidget(sheet);
    fitToRows(minimumWidth);

    idleTimer_ = new QTimer(this);
    idleTimer_->setInterval(kIdleMilliseconds);
    connect(idleTimer_, &QTimer::timeout, this, &CGenericEditor::idle);
}

void CGenericEditor::buildRows(QWidget& sheet) {
    auto* grid = new QGridLayout(&sheet);
    grid->setContentsMargins(10, 8, 10, 8);
    grid->setHorizontalSpacing(10);
    grid->setColumnStretch(1, 1);
    const int count = model_.parameterCount();
    if (count == 0) {
        grid->addWidget(new QLabel(tr("This instrument has no parameters.")), 0, 0);
        return;
    }
    // Sized once, before the loop, because showValue looks the row up by index. With no parameters
    // rows_ stays empty and idle has nothing to visit.
    rows_.resize(static_cast<std::size_t>(count));
    // Wide enough for a usual value and unit, so the rows keep still while values change.
    const int valueWidth = sheet.fontMetrics().horizontalAdvance(QStringLiteral("-00000.000 msec")) + 4;
    for (int i = 0; i < count; ++i) {
        Row& row = rows_[static_cast<std::size_t>(i)];
        const QString name = textOf(model_.parameterName(i));
        row.name = new QLabel(name.isEmpty() ? tr("Parameter %1").arg(i + 1) : name);
        row.slider = new QSlider(Qt::Horizontal);
        row.slider->setObjectName(QStringLiteral("parameter%1").arg(i));
        row.slider->setRange(0, kSliderSteps);
        row.slider->setMinimumWidth(kSliderWidth);
        row.slider->setFocusPolicy(Qt::NoFocus);
        row.value = new QLabel;
        row.value->setMinimumWidth(valueWidth);
        grid->addWidget(row.name, i, 0);
        grid->addWidget(row.slider, i, 1);
        grid->addWidget(row.value, i, 2);
        showValue(i, model_.value(i));
        connect(row.slider, &QSlider::valueChanged, this, [this, i](int position) { onSliderMoved(i, position); });
    }
}

// Fixes the editor's size from the rows. Rows of 300 by 900 with a 15 pixel scroll bar and a
// minimum of 400 give an editor of 400 by 480 around a sheet of 385 by 900.
void CGenericEditor::fitToRows(int minimumWidth) {
    QWidget* sheet = widget();
    const QSize rows = sheet->sizeHint();
    const bool scrolls = rows.height() > kMaxVisibleHeight;
    const int scrollBar = scrolls ? verticalScrollBar()->sizeHint().width() : 0;
    const int width = std::max(rows.width() + scrollBar, minimumWidth);
    sheet->resize(width - scrollBar, rows.height());
    setFixedSize(width, std::min(rows.height(), kMaxVisibleHeight));
    setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void CGenericEditor::onSliderMoved(int index, int position) {
    const float value = static_cast<float>(position) / static_cast<float>(kSliderSteps);
    model_.setValue(index, value);
    // A change the document keeps, as a routing change is: closing asks first.
    engine_.setModified(slot_, true);
    // The plug-in's own reading of what it was given (it may round or step it).
    showValue(index, model_.value(index));
}

// Records the exact value for idle to compare, then updates the slider and text. A slider held by
// the mouse is not moved under the user's hand. Signals are blocked because setValue would
// otherwise reach onSliderMoved, which would write the rounded position back (0.1234 as 0.123) and
// mark the instrument modified.
void CGenericEditor::showValue(int index, float value) {
    Row& row = rows_.at(static_cast<std::size_t>(index));
    row.shown = value;
    if (!row.slider->isSliderDown()) {
        const QSignalBlocker quiet(row.slider);
        row.slider->setValue(positionOf(value));
    }
    const std::string display = model_.parameterDisplay(index);
    const std::string unit = model_.parameterLabel(index);
    row.value->setText(unit.empty() ? textOf(display) : textOf(display) + QLatin1Char(' ') + textOf(unit));
}

// The comparison is exact and uses the stored float, not the slider position, so changes smaller
// than one step still refresh the text. Unchanged rows cost one value read and no text calls.
void CGenericEditor::idle() {
    for (int i = 0; i < rowCount(); ++i) {
        const float value = model_.value(i);
        if (value != rows_[static_cast<std::size_t>(i)].shown) showValue(i, value);
    }
}

void CGenericEditor::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // Catches up at once with changes made while the timer was stopped, rather than one tick
    // later.
    idle();
    idleTimer_->start();
}

void CGenericEditor::hideEvent(QHideEvent* event) {
    // A window that closes hides first, before its instance goes: nothing reads it after.
    idleTimer_->stop();
    QScrollArea::hideEvent(event);
}
