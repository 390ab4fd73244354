#pragma once
// An up-down control with a buddy edit box: the arrows (and the Up and Down keys in the edit box)
// move a position within a range, and every position set is written into the buddy as decimal
// text. The buddy is read-only, so its text changes only through the spin.

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace ui {

class SpinControl : public QWidget {
    Q_OBJECT

public:
    explicit SpinControl(QWidget* parent = nullptr);

    // Attaches the edit box and writes the current position into it.
    void setBuddy(QLineEdit* buddy);
    QLineEdit* buddy() const { return buddy_; }
    void setRange(int minimum, int maximum);
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    int position() const { return position_; }
    // Kept within the range; the buddy's text is rewritten.
    void setPosition(int position);
    // One step up or down, as the arrows and the arrow keys do; stops at the range's ends.
    void stepBy(int steps);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* up_;
    QToolButton* down_;
    QLineEdit* buddy_ = nullptr;
    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
};

}  // namespace ui
