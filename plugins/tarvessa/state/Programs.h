#pragma once
// The bank of programs: a name (at most 24 characters) and a full set of parameter values each.
// The bank belongs to the user-interface side; the sound engine only ever sees the live values.

#include "plugins/tarvessa/state/Parameters.h"

#include <array>
#include <string_view>

namespace tarvessa {

constexpr int kProgramCount = 16;
constexpr std::size_t kProgramNameMax = 24;

struct Program {
    std::array<char, kProgramNameMax + 1> name{};  // always terminated
    ParameterArray values{};

    void setName(std::string_view text);
    std::string_view nameView() const;
};

using ProgramBank = std::array<Program, kProgramCount>;

// The bank a new instance starts with.
ProgramBank factoryBank();

}  // namespace tarvessa
