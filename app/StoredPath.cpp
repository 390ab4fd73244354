/*
 * Turns a path into one line of UTF-8 text and back. storablePath returns a harmless path
 * untouched and otherwise writes '%' and the escaped bytes; pathOfStored goes by that first
 * character alone to choose between copying and decoding, so the two must change together.
 */
#include "app/StoredPath.h"

namespace {

bool isUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
        } else if (lead >= 0xE0) {
            length = 3;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0x80) {
            return false;
        }
        // A sequence cut short by the end of the text fails here, which also keeps text[i + k] in
        // range.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string storablePath(const std::string& path) {
    // A leading '%' forces encoding: "%41" is stored as "%%2541", since left plain it would be
    // read back as "41".
    const bool plain = path.find_first_of("\n\r") == std::string::npos && path.rfind('%', 0) != 0 && isUtf8(path);
    if (plain) return path;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string stored = "%";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == '%' || byte >= 0x7F) {
            stored += '%';
            stored += kHex[byte >> 4];
            stored += kHex[byte & 0x0F];
        } else {
            stored += c;
        }
    }
    return stored;
}

std::string pathOfStored(const std::string& stored) {
    if (stored.rfind('%', 0) != 0) return stored;
    std::string path;
    for (std::size_t i = 1; i < stored.size(); ++i) {
        // A '%' without two hex digits after it is copied as it stands.
        if (stored[i] == '%' && i + 2 < stored.size() && hexValue(stored[i + 1]) >= 0 && hexValue(stored[i + 2]) >= 0) {
            path += static_cast<char>(hexValue(stored[i + 1]) * 16 + hexValue(stored[i + 2]));
            i += 2;
        } else {
            path += stored[i];
        }
    }
    return path;
}
