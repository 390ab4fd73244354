/*
 * Draws the whole panel with cairo from a layout and a view of the instrument's values, and
 * changes neither. paintEditor works from back to front: background, header, sections, knobs,
 * keyboard, and last the program list if it is open. The helpers share the cairo context's state,
 * so the font face chosen in paintEditor carries into them. Coordinates are logical and no scale
 * is applied here, so the context must already carry the one for the window.
 */
#include "plugins/tarvessa/editor/EditorPainter.h"

#include "plugins/tarvessa/editor/KnobGesture.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>

namespace tarvessa {
namespace {

struct Colour {
    double r, g, b;
};
constexpr Colour kBackground{0.125, 0.133, 0.149};
constexpr Colour kPanel{0.176, 0.188, 0.208};
constexpr Colour kTrack{0.302, 0.318, 0.349};
constexpr Colour kAccent{0.949, 0.600, 0.220};
constexpr Colour kText{0.878, 0.886, 0.902};
constexpr Colour kDimText{0.600, 0.620, 0.650};

void setColour(cairo_t* cr, Colour c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// Cairo joins each arc to the end of the one before with a straight line, so four quarter turns
// and the closing line give the outline. The path is left in place for the caller to fill or
// stroke.
void roundedRectangle(cairo_t* cr, const Rect& r, double radius) {
    const double degrees = 3.14159265 / 180.0;
    cairo_new_path(cr);
    cairo_arc(cr, r.x + r.width - radius, r.y + radius, radius, -90 * degrees, 0);
    cairo_arc(cr, r.x + r.width - radius, r.y + r.height - radius, radius, 0, 90 * degrees);
    cairo_arc(cr, r.x + radius, r.y + r.height - radius, radius, 90 * degrees, 180 * degrees);
    cairo_arc(cr, r.x + radius, r.y + radius, radius, 180 * degrees, 270 * degrees);
    cairo_close_path(cr);
}

void centredText(cairo_t* cr, const char* text, double centreX, double baseline, double size) {
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    // x_bearing is the gap between the text's origin and its ink. With centre 100, width 40 and
    // bearing 2 the origin is 78, and the ink runs from 80 to 120.
    cairo_move_to(cr, centreX - extents.width / 2.0 - extents.x_bearing, baseline);
    cairo_show_text(cr, text);
}

void paintButton(cairo_t* cr, const Rect& r, const char* label) {
    setColour(cr, kPanel);
    roundedRectangle(cr, r, 4);
    cairo_fill_preserve(cr);
    setColour(cr, kTrack);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    setColour(cr, kText);
    centredText(cr, label, r.centre().x, r.y + r.height / 2.0 + 4.5, 12);
}

void paintKnob(cairo_t* cr, const KnobPlace& place, int parameter, const EditorView& view) {
    const float value = view.values[static_cast<std::size_t>(parameter)];
    // Cairo counts angles from the positive x axis, clockwise on screen; taking off a quarter turn
    // makes an angleOfValue of zero point straight up.
    const double start = angleOfValue(0.0f) - 3.14159265 / 2.0;
    const double end = angleOfValue(1.0f) - 3.14159265 / 2.0;
    const double at = angleOfValue(value) - 3.14159265 / 2.0;
    const Point c = place.centre;

    // Text leaves a current point behind; an arc would otherwise start with a line from there.
    cairo_new_path(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 4.0);
    setColour(cr, kTrack);
    cairo_arc(cr, c.x, c.y, place.radius, start, end);
    cairo_stroke(cr);
    setColour(cr, kAccent);
    // For these two the arc starts at the middle: 0.75 lights the part from 0.5 to 0.75, and 0.25
    // the part from 0.25 to 0.5.
    const bool bipolar = parameter == kFilterEnvAmount || parameter == kOsc2Semitones;
    const double from = bipolar ? angleOfValue(0.5f) - 3.14159265 / 2.0 : start;
    // cairo_arc adds full turns to an end angle below its start, so the smaller angle must come
    // first or the arc would run the long way round.
    if (at >= from)
        cairo_arc(cr, c.x, c.y, place.radius, from, at);
    else
        cairo_arc(cr, c.x, c.y, place.radius, at, from);
    cairo_stroke(cr);

    // The disc has a radius of 13, clear of the arc, whose inner edge is at 16. The pointer runs
    // from 4 to 12 units from the centre.
    setColour(cr, parameter == view.activeParameter ? kTrack : kPanel);
    cairo_new_path(cr);
    cairo_arc(cr, c.x, c.y, place.radius - 5.0, 0, 2 * 3.14159265);
    cairo_fill(cr);
    setColour(cr, kText);
    cairo_set_line_width(cr, 2.5);
    cairo_move_to(cr, c.x + (place.radius - 14.0) * std::cos(at), c.y + (place.radius - 14.0) * std::sin(at));
    cairo_line_to(cr, c.x + (place.radius - 6.0) * std::cos(at), c.y + (place.radius - 6.0) * std::sin(at));
    cairo_stroke(cr);

    const std::string_view name = parameterInfo(parameter).name;
    char nameText[16];
    // A string_view need not end in a zero byte, which cairo's text calls require; the copy adds
    // one and cuts the name at 15 bytes.
    std::snprintf(nameText, sizeof nameText, "%.*s", static_cast<int>(name.size()), name.data());
    setColour(cr, kText);
    centredText(cr, nameText, c.x, place.cell.y + 66.0, 10.5);

    char valueText[32];
    std::snprintf(valueText, sizeof valueText, "%s %s", parameterDisplay(parameter, view.values).text,
                  parameterLabel(parameter, view.values).text);
    setColour(cr, kDimText);
    centredText(cr, valueText, c.x, place.cell.y + 80.0, 9.5);
}

// Each word holds 64 notes: note 60 is bit 60 of the first, note 64 is bit 0 of the second. The
// note must not be negative.
bool noteHeld(const EditorView& view, int note) {
    return (view.heldNotes[static_cast<std::size_t>(note / 64)] >> (note % 64)) & 1u;
}

void paintKeyboard(cairo_t* cr, const EditorLayout& layout, const EditorView& view) {
    cairo_set_line_width(cr, 1.0);
    // White keys first, then the black ones over them, which is the reverse of the order hitTest
    // asks in.
    for (int pass = 0; pass < 2; ++pass) {
        for (int note = EditorLayout::kLowestKey; note < EditorLayout::kLowestKey + EditorLayout::kKeyCount; ++note) {
            const bool black = EditorLayout::isBlackKey(note);
            if (black != (pass == 1)) continue;
            const Rect key = layout.keyRect(note);
            cairo_new_path(cr);
            // Half a unit in from the edge, the one-unit stroke stays inside the key: on a key at
            // 16 it covers 16 to 17.
            cairo_rectangle(cr, key.x + 0.5, key.y + 0.5, key.width - 1.0, key.height - 1.0);
            if (noteHeld(view, note))
                setColour(cr, kAccent);
            else if (black)
                cairo_set_source_rgb(cr, 0.08, 0.08, 0.09);
            else
                cairo_set_source_rgb(cr, 0.93, 0.93, 0.91);
            cairo_fill_preserve(cr);
            setColour(cr, kBackground);
            cairo_stroke(cr);
        }
    }
    // Marks the key that A on the computer keyboard plays.
    const int marked = view.keyboardLowestNote;
    // keyRect holds only for keys on the board, so a lowest note outside 36 to 83 gets no dot.
    if (marked >= EditorLayout::kLowestKey && marked < EditorLayout::kLowestKey + EditorLayout::kKeyCount) {
        const Rect key = layout.keyRect(marked);
        setColour(cr, kAccent);
        cairo_new_path(cr);
        cairo_arc(cr, key.centre().x, key.y + key.height - 9.0, 3.0, 0, 2 * 3.14159265);
        cairo_fill(cr);
    }
}

void paintProgramList(cairo_t* cr, const EditorLayout& layout, const EditorView& view) {
    const Rect list = layout.programList();
    // Darkens what is already drawn, so the list has to be painted after the rest of the panel.
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.35);
    cairo_paint(cr);
    setColour(cr, kPanel);
    roundedRectangle(cr, list, 8);
    cairo_fill_preserve(cr);
    setColour(cr, kAccent);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    cairo_set_font_size(cr, 12);
    for (int program = 0; program < kProgramCount; ++program) {
        const Rect entry = layout.programEntry(program);
        if (program == view.program) {
            setColour(cr, kTrack);
            roundedRectangle(cr, {entry.x + 2, entry.y + 2, entry.width - 4, entry.height - 4}, 4);
            cairo_fill(cr);
        }
        char text[48];
        // Programs are indexed from 0 and shown from 1. The name must end in a zero byte, because
        // %s reads until it meets one.
        std::snprintf(text, sizeof text, "%2d  %s", program + 1,
                      view.programNames[static_cast<std::size_t>(program)].data());
        setColour(cr, program == view.program ? kAccent : kText);
        cairo_move_to(cr, entry.x + 12, entry.y + entry.height / 2.0 + 4.5);
        cairo_show_text(cr, text);
    }
}

}  // namespace

void paintEditor(cairo_t* cr, const EditorLayout& layout, const EditorView& view) {
    setColour(cr, kBackground);
    cairo_paint(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);

    setColour(cr, kAccent);
    cairo_set_font_size(cr, 20);
    cairo_move_to(cr, 16, 28);
    cairo_show_text(cr, "TARVESSA");

    paintButton(cr, layout.programPrevious(), "<");
    paintButton(cr, layout.programNext(), ">");
    char programText[48];
    std::snprintf(programText, sizeof programText, "%d  %s", view.program + 1, view.programName.data());
    paintButton(cr, layout.programName(), programText);
    paintButton(cr, layout.sizeSwitch(), view.scaleIndex == 0 ? "Size: S" : "Size: L");

    for (const SectionPlace& section : layout.sections()) {
        setColour(cr, kPanel);
        roundedRectangle(cr, section.area, 6);
        cairo_fill(cr);
        char title[32];
        std::snprintf(title, sizeof title, "%.*s", static_cast<int>(section.title.size()), section.title.data());
        setColour(cr, kDimText);
        cairo_set_font_size(cr, 9.5);
        cairo_move_to(cr, section.area.x + 8, section.area.y + 12);
        cairo_show_text(cr, title);
    }
    // The face stays selected for the knobs and the program list; the buttons and section titles
    // before this are bold.
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    for (int parameter = 0; parameter < kParameterCount; ++parameter)
        paintKnob(cr, layout.knob(parameter), parameter, view);

    paintKeyboard(cr, layout, view);
    if (view.programListOpen) paintProgramList(cr, layout, view);
}

}  // namespace tarvessa
