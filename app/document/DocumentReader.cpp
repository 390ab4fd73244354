#include "app/document/DocumentReader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

namespace {

// The white space of the "C" locale: the document's encoding does not depend on the user's.
bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The count of a counted item, once it is known to fit: nullopt when the document is malformed.
std::optional<std::size_t> readCount(DocumentReader& reader) {
    int count = 0;
    reader.readInteger(count);
    reader.skipByte();
    if (count < 0 || static_cast<std::size_t>(count) > reader.remaining()) {
        reader.markMalformed();
        return std::nullopt;
    }
    return reader.failed() ? 0 : static_cast<std::size_t>(count);
}

}  // namespace

void DocumentReader::skipWhiteSpace() {
    while (position_ < bytes_.size() && isWhiteSpace(bytes_[position_])) ++position_;
}

const char* DocumentReader::numberStart() {
    skipWhiteSpace();
    const char* first = bytes_.data() + position_;
    const char* last = bytes_.data() + bytes_.size();
    // from_chars takes a minus sign but not a plus sign; a stream takes both.
    if (first != last && *first == '+' && last - first > 1 && *(first + 1) != '-') ++first;
    return first;
}

bool DocumentReader::readInteger(int& field) {
    if (failed_) return false;
    const char* first = numberStart();
    const char* last = bytes_.data() + bytes_.size();
    int value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc()) {
        failed_ = true;
        return false;
    }
    position_ = static_cast<std::size_t>(end - bytes_.data());
    field = value;
    return true;
}

bool DocumentReader::readFloat(float& value) {
    if (failed_) return false;
    const char* first = numberStart();
    const char* last = bytes_.data() + bytes_.size();
    double parsed = 0.0;
    const auto [end, error] = std::from_chars(first, last, parsed, std::chars_format::general);
    // A number beyond a float's range is no float, and "nan" or "inf" is no number: a stream
    // refuses them, and a plug-in given one as a parameter value may compute nothing but NaN.
    if (error != std::errc() || !std::isfinite(parsed) ||
        std::fabs(parsed) > static_cast<double>(std::numeric_limits<float>::max())) {
        failed_ = true;
        return false;
    }
    position_ = static_cast<std::size_t>(end - bytes_.data());
    value = static_cast<float>(parsed);
    return true;
}

bool DocumentReader::skipByte() {
    if (failed_ || position_ >= bytes_.size()) {
        failed_ = true;
        return false;
    }
    ++position_;
    return true;
}

std::string_view DocumentReader::takeBytes(std::size_t count) {
    const std::string_view taken = bytes_.substr(position_, count);
    position_ += taken.size();
    return taken;
}

std::vector<char> readCountedBytes(DocumentReader& reader) {
    const auto count = readCount(reader);
    if (!count || *count == 0) return {};
    const std::string_view bytes = reader.takeBytes(*count);
    return {bytes.begin(), bytes.end()};
}

std::string readCountedString(DocumentReader& reader) {
    const auto count = readCount(reader);
    if (!count || *count == 0) return {};
    const std::string_view bytes = reader.takeBytes(*count);
    return std::string(bytes.substr(0, bytes.find('\0')));
}
