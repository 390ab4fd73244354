#pragma once
// A whole text read as one number: a saved setting or a command-line value. Anything left over
// ("12ms", "1e3" for an integer), a sign std::from_chars does not take ("+1"), a value out of the
// type's range or an empty text is no number.

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}
