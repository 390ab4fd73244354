#include "app/window/ChildView.h"

#include <QPaintEvent>

CChildView::CChildView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("view"));
    // A window of its own that the X server knows, so another client (the editor) can be its child.
    setAttribute(Qt::WA_NativeWindow);
    // Qt must not paint over what the editor draws.
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Keys go to the frame window, which passes them to the editor.
    setFocusPolicy(Qt::NoFocus);
}

void* CChildView::editorParent() { return reinterpret_cast<void*>(winId()); }

void CChildView::paintEvent(QPaintEvent* event) { event->accept(); }
