/*
 * Keeps an integer position within a range and mirrors it as text in an attached edit box. Arrow
 * clicks and the box's Up and Down keys both go through stepBy to setPosition, which clamps the
 * value and rewrites the text. The keys arrive through an event filter that setBuddy installs on
 * the box.
 */
#include "ui/SpinControl.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

SpinControl::SpinControl(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton* button : {up_, down_}) {
        // Holding an arrow down repeats its clicked signal, so the position keeps moving.
        button->setAutoRepeat(true);
        // Clicking an arrow leaves the keyboard focus where it was, for instance in the edit box.
        button->setFocusPolicy(Qt::NoFocus);
        // Half the control's height each, however small: the pair is as tall as its edit box.
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
        button->setMinimumSize(0, 0);
        layout->addWidget(button);
    }
    setFixedHeight(22);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    connect(up_, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(down_, &QToolButton::clicked, this, [this] { stepBy(-1); });
}

void SpinControl::setBuddy(QLineEdit* buddy) {
    if (buddy_ != nullptr) buddy_->removeEventFilter(this);
    buddy_ = buddy;
    if (buddy_ != nullptr) {
        buddy_->installEventFilter(this);
        buddy_->setText(QString::number(position_));
    }
}

void SpinControl::setRange(int minimum, int maximum) {
    // Ends given in reverse are swapped, so (10, 2) becomes 2 to 10; std::clamp needs its lower
    // bound first.
    minimum_ = std::min(minimum, maximum);
    maximum_ = std::max(minimum, maximum);
    position_ = std::clamp(position_, minimum_, maximum_);
}

void SpinControl::setPosition(int position) {
    position_ = std::clamp(position, minimum_, maximum_);
    if (buddy_ != nullptr) buddy_->setText(QString::number(position_));
}

void SpinControl::stepBy(int steps) {
    if (!isEnabled()) return;
    setPosition(position_ + steps);
}

bool SpinControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == buddy_ && event->type() == QEvent::KeyPress && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            stepBy(key == Qt::Key_Up ? 1 : -1);
            // Returning true consumes the key, so the edit box never sees it; other events go on
            // to it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ui
