#pragma once
// Copies text into a buffer the host owns, never beyond the size that buffer is agreed to have.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tarvessa {

// Writes at most maxCharacters characters and a terminator.
inline void copyText(void* destination, std::string_view text, std::size_t maxCharacters) {
    if (destination == nullptr) return;
    const std::size_t length = text.size() < maxCharacters ? text.size() : maxCharacters;
    char* out = static_cast<char*>(destination);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

}  // namespace tarvessa
