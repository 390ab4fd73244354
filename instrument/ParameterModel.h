#pragma once
// A plug-in's parameters and programs as its own calls describe them: the parameter's name, the
// text of its value and its unit, its value, and the programs' names, the current one and the
// choice of another. What the generic editor and the Program menu show.
//
// Every answer is outside input. Texts are read into zeroed room far larger than the interface
// allows (plug-ins write past the published lengths) with a terminator of our own at its end, and
// cut to a length a window can show; counts are kept within bounds, so a plug-in that claims
// millions of parameters or programs gets a list of bounded length.
//
// UI thread only, like the instance's own parameter calls.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class ParameterModel {
public:
    // The instance's calls the model is made of: one dispatcher call, and the effect's counts and
    // parameter calls. A call with no instance behind it answers 0.
    struct Calls {
        std::function<std::intptr_t(std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr, float opt)>
            dispatch;
        std::function<int()> parameterCount;
        std::function<int()> programCount;
        std::function<float(int index)> getParameter;
        std::function<void(int index, float value)> setParameter;
    };

    // More than any instrument shows in a window; a larger count is a broken answer.
    static constexpr int kMaxParameters = 2048;
    // 128 banks of 128 programs.
    static constexpr int kMaxPrograms = 16384;
    // The longest text shown, in bytes.
    static constexpr std::size_t kMaxTextLength = 64;

    explicit ParameterModel(Calls calls);

    int parameterCount() const;
    std::string parameterName(int index) const;     // effGetParamName
    std::string parameterDisplay(int index) const;  // effGetParamDisplay
    std::string parameterLabel(int index) const;    // effGetParamLabel: the unit
    // The normalised value, within [0, 1]; a value that is no number reads as 0.
    float value(int index) const;
    void setValue(int index, float value);

    int programCount() const;
    // The name effGetProgramNameIndexed gives; empty when the plug-in names none.
    std::string programName(int index) const;
    // effGetProgram; -1 when the answer is no program of the plug-in.
    int currentProgram() const;
    // The current program's own name (effGetProgramName), for plug-ins that name no other.
    std::string currentProgramName() const;
    // effSetProgram, between effBeginSetProgram and effEndSetProgram; nothing for an index the
    // plug-in does not have.
    void setProgram(int index);

private:
    std::string readText(std::int32_t opcode, std::int32_t index, std::intptr_t value = 0) const;

    Calls calls_;
};
