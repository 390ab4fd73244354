#include "ui/OutputPairLabel.h"

#include <algorithm>

namespace ui {
namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

}  // namespace

std::string outputPairLabel(std::string_view left, std::string_view right) {
    std::string label(left);
    if (left == right) return label;
    const std::size_t shorter = std::min(left.size(), right.size());
    std::size_t shared = 0;
    while (shared < shorter && left[shared] == right[shared]) ++shared;
    // Two names that differ inside a multi-byte character share only the bytes before it.
    while (shared > 0 && shared < right.size() && isContinuationByte(right[shared])) --shared;
    label += " / ";
    label += right.substr(shared);
    return label;
}

}  // namespace ui
