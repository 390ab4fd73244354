#pragma once
// The output list's label for a pair of driver outputs: the left name, then " / " and what the
// right name adds after the bytes the two share ("Out 1" and "Out 2" give "Out 1 / 2"; "Left" and
// "Right" give "Left / Right"; equal names give the name once).

#include <string>
#include <string_view>

namespace ui {

// Names are UTF-8; the shared part never ends inside a character, so the label is valid UTF-8.
std::string outputPairLabel(std::string_view left, std::string_view right);

}  // namespace ui
