#pragma once
// Draws the whole editor panel with cairo, in logical units (the caller sets the scale).

#include "plugins/tarvessa/editor/EditorLayout.h"
#include "plugins/tarvessa/state/Parameters.h"
#include "plugins/tarvessa/state/Programs.h"

#include <array>
#include <cstdint>

typedef struct _cairo cairo_t;

namespace tarvessa {

// Everything the picture depends on: the editor redraws when this changes.
struct EditorView {
    ParameterArray values{};
    int program = 0;
    std::array<char, kProgramNameMax + 1> programName{};
    int scaleIndex = 0;
    std::array<std::uint64_t, 2> heldNotes{};
    int keyboardLowestNote = 60;
    int activeParameter = -1;
    bool programListOpen = false;
    std::array<std::array<char, kProgramNameMax + 1>, kProgramCount> programNames{};  // while the list is open

    bool operator==(const EditorView&) const = default;
};

void paintEditor(cairo_t* cr, const EditorLayout& layout, const EditorView& view);

}  // namespace tarvessa
