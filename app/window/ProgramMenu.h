#pragma once
// The window's Program menu: the instrument's programs by the names the plug-in gives them, the
// current one checked, and the choice of another. Read afresh each time the menu opens, so it
// follows program changes made elsewhere. Many programs come in submenus of 128 (a MIDI bank's
// worth), each read when it opens.

#include <QList>
#include <QObject>

class CMainFrame;
class QMenu;
class ParameterModel;

class ProgramMenu final : public QObject {
    Q_OBJECT
public:
    static constexpr int kProgramsPerMenu = 128;

    // Adds the menu to `window`'s menu bar; lives as the window's child.
    explicit ProgramMenu(CMainFrame& window);

    QMenu* menu() const { return menu_; }
    // Makes `index` the current program (the menu's command).
    void choose(int index);

private:
    void rebuild();
    void fill(QMenu& menu, const ParameterModel& model, int first, int end, int current);

    CMainFrame& window_;
    QMenu* menu_ = nullptr;
    QList<QMenu*> banks_;
};
