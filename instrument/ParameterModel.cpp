/*
 * Answers questions about a plug-in's parameters and programs by asking the plug-in anew through
 * calls_, so no answer is stored and two calls may differ. All texts take one path, readText,
 * while counts and values are forced into range on their way out. Both setters check the index
 * against a freshly asked count before anything reaches the plug-in.
 */
#include "instrument/ParameterModel.h"

#include "instrument/vst/VstAbi.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// A negative count becomes 0, so -3 gives an empty list, and 5000 parameters become 2048.
int bounded(int count, int maximum) { return std::clamp(count, 0, maximum); }

}  // namespace

ParameterModel::ParameterModel(Calls calls) : calls_(std::move(calls)) {}

std::string ParameterModel::readText(std::int32_t opcode, std::int32_t index, std::intptr_t value) const {
    // The published lengths are 8 and 24 characters; plug-ins write far more. Room for that, and
    // a terminator of ours for a text that has none.
    std::array<char, 1024> room{};
    // The call's result is ignored: a plug-in that writes nothing leaves the zeroed room, which
    // reads as an empty text.
    calls_.dispatch(opcode, index, value, room.data(), 0.0f);
    room.back() = '\0';
    const std::size_t length = std::min(std::strlen(room.data()), kMaxTextLength);
    return std::string(room.data(), length);
}

int ParameterModel::parameterCount() const { return bounded(calls_.parameterCount(), kMaxParameters); }

std::string ParameterModel::parameterName(int index) const { return readText(vst::effGetParamName, index); }

std::string ParameterModel::parameterDisplay(int index) const { return readText(vst::effGetParamDisplay, index); }

std::string ParameterModel::parameterLabel(int index) const { return readText(vst::effGetParamLabel, index); }

float ParameterModel::value(int index) const {
    const float value = calls_.getParameter(index);
    // Tested before the clamp, since comparisons with NaN are false and std::clamp would hand it
    // back unchanged.
    if (std::isnan(value)) return 0.0f;
    return std::clamp(value, 0.0f, 1.0f);
}

void ParameterModel::setValue(int index, float value) {
    if (index < 0 || index >= parameterCount()) return;
    calls_.setParameter(index, std::clamp(value, 0.0f, 1.0f));
}

int ParameterModel::programCount() const { return bounded(calls_.programCount(), kMaxPrograms); }

std::string ParameterModel::programName(int index) const {
    // The value is the category: -1 for none.
    return readText(vst::effGetProgramNameIndexed, index, -1);
}

int ParameterModel::currentProgram() const {
    const std::intptr_t current = calls_.dispatch(vst::effGetProgram, 0, 0, nullptr, 0.0f);
    // Compared at full pointer width before the cast, so a huge answer cannot be narrowed into a
    // valid index.
    return current >= 0 && current < programCount() ? static_cast<int>(current) : -1;
}

std::string ParameterModel::currentProgramName() const { return readText(vst::effGetProgramName, 0); }

void ParameterModel::setProgram(int index) {
    if (index < 0 || index >= programCount()) return;
    calls_.dispatch(vst::effBeginSetProgram, 0, 0, nullptr, 0.0f);
    // The program number travels in the value argument; the index argument stays 0.
    calls_.dispatch(vst::effSetProgram, 0, index, nullptr, 0.0f);
    calls_.dispatch(vst::effEndSetProgram, 0, 0, nullptr, 0.0f);
}
