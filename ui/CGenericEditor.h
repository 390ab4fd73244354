#pragma once
// The editor a window shows for a plug-in that has none of its own: one row per parameter with
// its name, a slider for its value and the plug-in's text for that value with its unit, read
// through the plug-in's own parameter calls. It takes the editor's place: a native child window
// of the view, of a fixed size the window is fitted around; many parameters scroll.
//
// Moving a slider sets the parameter and marks the instrument modified. While shown, the editor
// reads the values again every tick, so a change made elsewhere (a program chosen, a document
// read) shows. UI thread only. Keys stay the window's, for the instrument: nothing here takes the
// keyboard focus.

#include "instrument/ParameterModel.h"

#include <QScrollArea>

#include <cstddef>
#include <vector>

class Application;
class QLabel;
class QSlider;
class QTimer;

class CGenericEditor final : public QScrollArea {
    Q_OBJECT
public:
    // A slider's positions: 0 is the parameter's 0.0, kSliderSteps its 1.0.
    static constexpr int kSliderSteps = 1000;
    // The editor ticks as often as the engine idles editors.
    static constexpr int kIdleMilliseconds = 50;
    // Taller than this, the rows scroll.
    static constexpr int kMaxVisibleHeight = 480;

    // At least `minimumWidth` wide (the toolbar's width, so the window never cuts it off); the
    // sliders take what the rows do not need.
    CGenericEditor(Application& engine, int slot, int minimumWidth, QWidget* parent);

    // Shows every value that changed since it was last shown.
    void idle();

    int rowCount() const { return static_cast<int>(rows_.size()); }
    QSlider* slider(int index) const { return rows_.at(static_cast<std::size_t>(index)).slider; }
    QLabel* nameLabel(int index) const { return rows_.at(static_cast<std::size_t>(index)).name; }
    QLabel* valueLabel(int index) const { return rows_.at(static_cast<std::size_t>(index)).value; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Row {
        QLabel* name = nullptr;
        QSlider* slider = nullptr;
        QLabel* value = nullptr;
        float shown = 0.0f;
    };

    void buildRows(QWidget& sheet);
    void onSliderMoved(int index, int position);
    void showValue(int index, float value);
    void fitToRows(int minimumWidth);

    Application& engine_;
    const int slot_;
    ParameterModel model_;
    std::vector<Row> rows_;
    QTimer* idleTimer_ = nullptr;
};
