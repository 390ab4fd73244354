#pragma once
// The view that hosts an instrument's editor: a plain native child window whose X11 id is the
// parent the editor is opened in. The editor draws itself, so the view paints nothing.

#include <QWidget>

class CChildView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kControlId = 1953;

    explicit CChildView(QWidget* parent);
    // The native window the editor is opened in (created on first use).
    void* editorParent();

protected:
    void paintEvent(QPaintEvent* event) override;
    QPaintEngine* paintEngine() const override { return nullptr; }
};
