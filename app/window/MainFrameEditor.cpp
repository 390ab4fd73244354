// The editor in the window's view: the plug-in's own, or the generic one for a plug-in without.

#include "app/window/ChildView.h"
#include "app/window/EditorNudge.h"
#include "app/window/MainFrame.h"
#include "engine/Application.h"
#include "ui/CGenericEditor.h"
#include "ui/CStandAloneToolBar.h"

void CMainFrame::openEditor() {
    engine().openEditor(slot, view_->editorParent());
    if (slot >= 0 && engine().hasEditor(slot)) EditorNudge::schedule(*this);
    if (slot < 0 || engine().hasEditor(slot)) return;
    // In the view, where the plug-in's editor would be, and reporting its size as one would.
    const int toolBarWidth = toolBar_ != nullptr ? toolBar_->sizeHint().width() : 0;
    auto* editor = new CGenericEditor(engine(), slot, toolBarWidth, view_);
    editor->move(0, 0);
    editor->show();
    resizeToEditor(editor->width(), editor->height());
}
