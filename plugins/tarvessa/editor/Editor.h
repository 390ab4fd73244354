#pragma once
// The instrument's editor: a child window inside the one the host gives, on a connection to the X
// server of its own, drawn with cairo. It needs no thread: the host's idle calls read its events
// and redraw what changed. XCB is used rather than Xlib because an X error on our connection (a
// host that destroys the parent window before closing the editor, say) then stays an ignored
// event, where Xlib's default handler would end the host's process.

#include "plugins/tarvessa/editor/EditorHost.h"
#include "plugins/tarvessa/editor/EditorLayout.h"
#include "plugins/tarvessa/editor/EditorPainter.h"
#include "plugins/tarvessa/editor/KnobGesture.h"

#include <cstdint>

typedef struct xcb_connection_t xcb_connection_t;
typedef struct xcb_visualtype_t xcb_visualtype_t;
typedef struct _cairo_surface cairo_surface_t;

namespace tarvessa {

class Editor {
public:
    explicit Editor(EditorHost& host);
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // `parent` is the X11 window id the host gives. False when the window cannot be made.
    bool open(std::uintptr_t parent);
    void close();
    bool isOpen() const { return window_ != 0; }
    void idle();

    int width() const { return EditorLayout::pixelWidth(scaleIndex_); }
    int height() const { return EditorLayout::pixelHeight(scaleIndex_); }
    int scaleIndex() const { return scaleIndex_; }

    // The host's mouse wheel: turns the knob under the pointer. True when something turned.
    bool wheel(float notches);

private:
    void handleEvent(const void* event);
    void press(Point pixel, std::uint32_t time);
    void motion(Point pixel);
    void release();
    bool turn(Hit hit, float notches);
    void setScale(int scaleIndex);
    Point toLogical(Point pixel) const;
    EditorView currentView() const;
    void redraw(const EditorView& view);

    EditorHost& host_;
    EditorLayout layout_;
    int scaleIndex_ = 0;

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t window_ = 0;
    xcb_visualtype_t* visual_ = nullptr;
    cairo_surface_t* surface_ = nullptr;

    EditorView drawn_{};
    bool needsRedraw_ = true;

    int dragParameter_ = -1;
    KnobGesture gesture_;
    int mouseNote_ = -1;
    bool programListOpen_ = false;
    // For double clicks, which set a knob back to its default.
    int lastPressedKnob_ = -1;
    std::uint32_t lastPressTime_ = 0;
};

}  // namespace tarvessa
