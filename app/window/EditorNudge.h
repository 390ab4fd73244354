#pragma once
// Once an editor is in a window: the window one pixel wider and back, once it is on screen.
// Editors wrapped for Wine learn where their window sits only from the host window's configure
// events; without one after they attach, their clicks land offset from the pointer.

#include <QObject>

class CMainFrame;

class EditorNudge final : public QObject {
    Q_OBJECT
public:
    // How long after the window shows the nudge comes: the window manager has mapped it by then.
    static constexpr int kDelayMilliseconds = 100;

    // Nudges `window` once, now if it is shown, else when it first shows.
    static void schedule(CMainFrame& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit EditorNudge(CMainFrame& window);
    void nudgeSoon();

    CMainFrame& window_;
    bool scheduled_ = false;
};
