/*
 * Shows the panel in an X11 child window on a connection of its own and turns mouse input into
 * calls on the host. The host drives it through idle, which drains the waiting events and repaints
 * when something visible has changed. A press on a knob or key opens a gesture, motion continues
 * it and release ends it, with dragParameter_ and mouseNote_ remembering which one is open. Pixels
 * pass through toLogical before the layout is asked what lies under them, so hit tests do not
 * depend on the panel's size.
 */
#include "plugins/tarvessa/editor/Editor.h"

#include <cairo-xcb.h>
#include <cairo.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tarvessa {
namespace {

constexpr std::uint32_t kEventMask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                     XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                                     XCB_EVENT_MASK_STRUCTURE_NOTIFY;
// Fifty whole notches take a continuous knob from one end to the other.
constexpr float kWheelStep = 0.02f;
constexpr std::uint32_t kDoubleClickMilliseconds = 350;

// Struck near its front, a key plays loud; near its back, soft.
int velocityAt(double depth) { return static_cast<int>(std::lround(30.0 + 97.0 * std::clamp(depth, 0.0, 1.0))); }

// The result points into the setup data owned by the connection, so it must not be used after that
// connection is closed.
xcb_visualtype_t* findVisual(xcb_connection_t* connection, xcb_visualid_t id) {
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection)); screens.rem; xcb_screen_next(&screens))
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths))
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
                if (visuals.data->visual_id == id) return visuals.data;
    return nullptr;
}

// The panel's background colour as a pixel of a true-colour visual, shown before the first paint.
std::uint32_t backgroundPixel(const xcb_visualtype_t& visual) {
    auto channel = [](std::uint32_t mask, double level) -> std::uint32_t {
        // A zero mask has no set bit for the loop below to stop at.
        if (mask == 0) return 0;
        int shift = 0;
        while (((mask >> shift) & 1u) == 0) ++shift;
        const std::uint32_t maximum = mask >> shift;
        // For a red mask of 0xFF0000 and level 0.125, shift is 16 and maximum 255; 31.875 rounds
        // to 32, which gives 0x200000.
        return (static_cast<std::uint32_t>(std::lround(level * maximum)) << shift) & mask;
    };
    const std::uint32_t colour =
        channel(visual.red_mask, 0.125) | channel(visual.green_mask, 0.133) | channel(visual.blue_mask, 0.149);
    // Visuals with an alpha channel keep it in the bits no colour uses.
    return colour | ~(visual.red_mask | visual.green_mask | visual.blue_mask);
}

}  // namespace

Editor::Editor(EditorHost& host) : host_(host) {}

// close may still call the host to end a gesture, so the host has to outlive the editor.
Editor::~Editor() { close(); }

// Each way out with false leaves the connection closed and its pointer null, so open can be tried
// again and idle does nothing in the meantime.
bool Editor::open(std::uintptr_t parent) {
    close();
    // X window ids are 32-bit; a larger value would be cut to the id of some other window by the
    // cast below.
    if (parent == 0 || parent > 0xFFFFFFFFu) return false;
    connection_ = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when it fails, and that object still has to be
    // disconnected.
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return false;
    }
    const auto parentWindow = static_cast<xcb_window_t>(parent);
    // Our window copies the parent's visual and depth, and cairo must be told which visual that is.
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, parentWindow), &error);
    std::free(error);
    // close has set visual_ to null, so it stays null if the parent cannot be queried, and the
    // test below covers both failures.
    if (attributes != nullptr) visual_ = findVisual(connection_, attributes->visual);
    std::free(attributes);
    if (visual_ == nullptr) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return false;
    }

    const xcb_window_t window = xcb_generate_id(connection_);
    // X reads these values in the order of their mask bits, so the background pixel must come
    // before the event mask.
    const std::uint32_t values[] = {backgroundPixel(*visual_), kEventMask};
    const xcb_void_cookie_t created = xcb_create_window_checked(
        connection_, XCB_COPY_FROM_PARENT, window, parentWindow, 0, 0, static_cast<std::uint16_t>(width()),
        static_cast<std::uint16_t>(height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
        XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    // Waits for the server's answer, so a refused window is noticed here and not as a stray error
    // event later.
    if (xcb_generic_error_t* failed = xcb_request_check(connection_, created)) {
        std::free(failed);
        xcb_disconnect(connection_);
        connection_ = nullptr;
        visual_ = nullptr;
        return false;
    }
    window_ = window;
    xcb_map_window(connection_, window_);
    surface_ = cairo_xcb_surface_create(connection_, window_, visual_, width(), height());
    needsRedraw_ = true;
    // XCB buffers its requests; without the flush the window might not appear until something else
    // sends them.
    xcb_flush(connection_);
    return true;
}

void Editor::close() {
    // Ends an open gesture first, so the host gets its endEdit or note-off even when the window
    // closes in the middle of a drag.
    release();
    programListOpen_ = false;
    if (surface_ != nullptr) {
        // cairo keeps a device per X connection; it must let go of ours before the connection
        // closes, or a later connection at the same address would meet its stale screen data.
        cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(surface_));
        cairo_surface_finish(surface_);
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        // The extra reference taken above keeps the device alive after its surface is gone; it is
        // finished and then given back here.
        if (device != nullptr) {
            cairo_device_finish(device);
            cairo_device_destroy(device);
        }
    }
    if (connection_ != nullptr) {
        if (window_ != 0) {
            xcb_destroy_window(connection_, window_);
            // A round trip: the window is gone when the host gets control back, so it may reuse or
            // destroy the parent at once.
            std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        }
        // Comes last, since the surface, the window and the visual all depend on the connection.
        xcb_disconnect(connection_);
    }
    connection_ = nullptr;
    window_ = 0;
    visual_ = nullptr;
}

// Needs to be called regularly by the host, as nothing else reads the connection's events.
void Editor::idle() {
    if (connection_ == nullptr || window_ == 0) return;
    if (xcb_connection_has_error(connection_)) return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        handleEvent(event);
        std::free(event);
    }
    // Comparing a fresh snapshot with the one last painted catches changes made outside the
    // editor, such as a new program or a moved parameter, without any notification.
    const EditorView view = currentView();
    if (needsRedraw_ || !(view == drawn_)) redraw(view);
}

void Editor::handleEvent(const void* raw) {
    const auto* event = static_cast<const xcb_generic_event_t*>(raw);
    // The top bit only marks events sent by another client, so it is masked off before the type is
    // compared.
    switch (event->response_type & 0x7F) {
    // Only sets a flag, so a burst of expose events costs one repaint at the end of idle.
    case XCB_EXPOSE: needsRedraw_ = true; break;
    case XCB_BUTTON_PRESS: {
        const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event);
        const Point pixel{static_cast<double>(press->event_x), static_cast<double>(press->event_y)};
        if (press->detail == 1)
            this->press(pixel, press->time);
        else if (press->detail == 4 || press->detail == 5)
            turn(layout_.hitTest(toLogical(pixel), programListOpen_), press->detail == 4 ? 1.0f : -1.0f);
        break;
    }
    case XCB_BUTTON_RELEASE:
        if (reinterpret_cast<const xcb_button_release_event_t*>(event)->detail == 1) release();
        break;
    case XCB_MOTION_NOTIFY: {
        const auto* moved = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
        motion({static_cast<double>(moved->event_x), static_cast<double>(moved->event_y)});
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* configured = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        // Cairo does not notice a resize by itself; with the old size it would clip the drawing to
        // the former area.
        if (configured->window == window_ && surface_ != nullptr)
            cairo_xcb_surface_set_size(surface_, configured->width, configured->height);
        needsRedraw_ = true;
        break;
    }
    default: break;  // errors (response type 0) and everything else we do not use
    }
}

Point Editor::toLogical(Point pixel) const {
    const double scale = EditorLayout::kScales[static_cast<std::size_t>(scaleIndex_)];
    return {pixel.x / scale, pixel.y / scale};
}

void Editor::press(Point pixel, std::uint32_t time) {
    release();  // a release the window never saw (the pointer grabbed elsewhere) ends the last gesture
    const Point logical = toLogical(pixel);
    const Hit hit = layout_.hitTest(logical, programListOpen_);
    if (programListOpen_) {
        // The open list takes the click: a program chosen, or the list dismissed.
        programListOpen_ = false;
        if (hit.kind == Hit::Kind::ProgramEntry) host_.selectProgram(hit.index);
        return;
    }
    // Unsigned subtraction stays right when the server's millisecond clock wraps: from 0xFFFFFF00
    // to 0x40 it gives 320, still a double click.
    const bool doubleClick = hit.kind == Hit::Kind::Knob && hit.index == lastPressedKnob_ &&
                             time - lastPressTime_ <= kDoubleClickMilliseconds;
    // Forgotten after a double click, so a third quick press starts a normal drag instead of a
    // second reset.
    lastPressedKnob_ = hit.kind == Hit::Kind::Knob && !doubleClick ? hit.index : -1;
    lastPressTime_ = time;
    switch (hit.kind) {
    case Hit::Kind::Knob: {
        const int parameter = hit.index;
        host_.beginEdit(parameter);
        // A reset is a complete gesture of its own. dragParameter_ stays at -1, so the button's
        // release does not send a second endEdit.
        if (doubleClick) {
            host_.editParameter(parameter, parameterInfo(parameter).defaultValue);
            host_.endEdit(parameter);
            break;
        }
        // From here on the gesture is open, and release owes the host an endEdit.
        dragParameter_ = parameter;
        const float current = host_.parameterValues()[static_cast<std::size_t>(parameter)];
        const KnobMode mode = knobModeFrom(host_.knobMode());
        float value = gesture_.begin(mode, layout_.knob(parameter).centre, logical, current);
        // Stepped knobs snap to the nearest setting that stepIndex finds, so the comparison below
        // sends an edit only when the setting itself changes.
        if (parameterInfo(parameter).steps > 1) value = stepValue(parameter, stepIndex(parameter, value));
        if (value != current) host_.editParameter(parameter, value);
        break;
    }
    case Hit::Kind::ProgramPrevious:
        // Adding the count before subtracting 1 keeps the remainder from going negative: program 0
        // wraps to the last one.
        host_.selectProgram((host_.currentProgram() + kProgramCount - 1) % kProgramCount);
        break;
    case Hit::Kind::ProgramNext: host_.selectProgram((host_.currentProgram() + 1) % kProgramCount); break;
    case Hit::Kind::ProgramName: programListOpen_ = true; break;
    case Hit::Kind::ProgramEntry: break;
    case Hit::Kind::SizeSwitch: setScale(scaleIndex_ == 0 ? 1 : 0); break;
    case Hit::Kind::Key:
        // Remembered so that release can end the same note wherever the pointer is by then.
        mouseNote_ = hit.index;
        host_.playNote(mouseNote_, velocityAt(hit.depth));
        break;
    case Hit::Kind::None: break;
    }
}

void Editor::motion(Point pixel) {
    const Point logical = toLogical(pixel);
    // A knob drag has priority and goes on wherever the pointer moves; keys are looked at only
    // when no knob is held.
    if (dragParameter_ >= 0) {
        const float current = host_.parameterValues()[static_cast<std::size_t>(dragParameter_)];
        float value = gesture_.drag(logical);
        if (parameterInfo(dragParameter_).steps > 1)
            value = stepValue(dragParameter_, stepIndex(dragParameter_, value));
        if (value != current) host_.editParameter(dragParameter_, value);
    } else if (mouseNote_ >= 0) {
        // Sliding along the keys plays each key the mouse reaches.
        const Hit hit = layout_.hitTest(logical);
        if (hit.kind == Hit::Kind::Key && hit.index != mouseNote_) {
            // The old note ends before the new one starts. Leaving the keys altogether changes
            // nothing, so the last note sounds until the button is let go.
            host_.playNote(mouseNote_, 0);
            mouseNote_ = hit.index;
            host_.playNote(mouseNote_, velocityAt(hit.depth));
        }
    }
}

// Can be called at any time and more than once: both markers are cleared, so a second call tells
// the host nothing. Press and close rely on this.
void Editor::release() {
    if (dragParameter_ >= 0) host_.endEdit(dragParameter_);
    dragParameter_ = -1;
    if (mouseNote_ >= 0) host_.playNote(mouseNote_, 0);
    mouseNote_ = -1;
}

// Shared by wheel events from X and by those the host passes on. True means that the position
// takes the wheel, even if the knob was already at its end and nothing changed.
bool Editor::turn(Hit hit, float notches) {
    if (!std::isfinite(notches) || notches == 0.0f) return false;
    if (hit.kind == Hit::Kind::ProgramName || hit.kind == Hit::Kind::ProgramPrevious ||
        hit.kind == Hit::Kind::ProgramNext || hit.kind == Hit::Kind::ProgramEntry) {
        // One step back is written as count - 1 steps forward, which keeps the remainder positive.
        // However large the turn, the program moves by one.
        const int step = notches > 0.0f ? 1 : kProgramCount - 1;
        host_.selectProgram((host_.currentProgram() + step) % kProgramCount);
        return true;
    }
    if (hit.kind != Hit::Kind::Knob) return false;
    const int parameter = hit.index;
    const float current = host_.parameterValues()[static_cast<std::size_t>(parameter)];
    float value = 0.0f;
    if (parameterInfo(parameter).steps > 1) {
        // Every notch, however fine the wheel, moves a stepped knob by at least one setting.
        const int steps = static_cast<int>(notches > 0.0f ? std::ceil(notches) : std::floor(notches));
        value = stepValue(parameter, stepIndex(parameter, current) + steps);
    } else {
        // From 0.99 one notch up would give 1.01, which is held at 1.
        value = std::clamp(current + notches * kWheelStep, 0.0f, 1.0f);
    }
    // A knob already at its limit sends no empty gesture to the host. Otherwise each turn is a
    // whole gesture, with begin and end around the edit.
    if (value != current) {
        host_.beginEdit(parameter);
        host_.editParameter(parameter, value);
        host_.endEdit(parameter);
    }
    return true;
}

// Takes a wheel turn without a position, so it asks the X server where the pointer is. False tells
// the caller that the turn was not used.
bool Editor::wheel(float notches) {
    if (connection_ == nullptr || window_ == 0) return false;
    xcb_query_pointer_reply_t* pointer =
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, window_), nullptr);
    if (pointer == nullptr) return false;
    // The reply's coordinates are relative to our window and can lie outside it, even below zero;
    // they mean something only if the pointer is on the same screen.
    const bool inside = pointer->same_screen && pointer->win_x >= 0 && pointer->win_y >= 0 &&
                        pointer->win_x < width() && pointer->win_y < height();
    const Point pixel{static_cast<double>(pointer->win_x), static_cast<double>(pointer->win_y)};
    std::free(pointer);
    return inside && turn(layout_.hitTest(toLogical(pixel), programListOpen_), notches);
}

// The index changes first, because width() and height() are read after it for the window, the
// surface and the host. With no window open, only the index, the redraw flag and the host are
// updated.
void Editor::setScale(int scaleIndex) {
    scaleIndex_ = scaleIndex;
    if (connection_ != nullptr && window_ != 0) {
        const std::uint32_t size[] = {static_cast<std::uint32_t>(width()), static_cast<std::uint32_t>(height())};
        xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        // Set at once rather than on the configure event, so that a repaint before that event
        // already uses the new size.
        if (surface_ != nullptr) cairo_xcb_surface_set_size(surface_, width(), height());
        xcb_flush(connection_);
    }
    needsRedraw_ = true;
    host_.editorResized(width(), height());
}

// Gathers what the painter gets to see. Something drawn from outside this snapshot would not
// trigger a repaint when it changes, because idle compares nothing else.
EditorView Editor::currentView() const {
    EditorView view;
    view.values = host_.parameterValues();
    view.program = host_.currentProgram();
    view.programName = host_.program(view.program).name;
    view.scaleIndex = scaleIndex_;
    view.heldNotes = host_.heldNotes();
    view.keyboardLowestNote = host_.computerKeyboardLowestNote();
    view.activeParameter = dragParameter_;
    view.programListOpen = programListOpen_;
    // The names are fetched only while the list is open; closed, they stay at their defaults and
    // cost nothing in the comparison of views.
    if (programListOpen_)
        for (int program = 0; program < kProgramCount; ++program)
            view.programNames[static_cast<std::size_t>(program)] = host_.program(program).name;
    return view;
}

void Editor::redraw(const EditorView& view) {
    if (surface_ == nullptr) return;
    cairo_t* cr = cairo_create(surface_);
    // Painted off screen first, so a redraw never flickers.
    cairo_push_group(cr);
    const double scale = EditorLayout::kScales[static_cast<std::size_t>(scaleIndex_)];
    cairo_scale(cr, scale, scale);
    paintEditor(cr, layout_, view);
    cairo_identity_matrix(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The order matters: the first flush makes cairo hand its pending drawing to XCB, the second
    // sends XCB's buffer to the server.
    cairo_surface_flush(surface_);
    xcb_flush(connection_);
    // Recorded only after painting, so a call that returned early for want of a surface leaves the
    // redraw still due.
    drawn_ = view;
    needsRedraw_ = false;
}

}  // namespace tarvessa
