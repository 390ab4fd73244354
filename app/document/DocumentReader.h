#pragma once
// Reads the items of a standalone document from its bytes, the way a text input stream reads
// them: leading white space skipped, an optional sign and the number, stopping before the first
// byte that cannot continue it. An item that cannot be read leaves its field alone and makes every
// later item unreadable too, as a stream in its failed state would.
//
// A count that no file of this size can satisfy (negative, or more bytes than are left) marks the
// document malformed instead: it is refused as a whole and nothing of the claimed size is ever
// allocated.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class DocumentReader {
public:
    explicit DocumentReader(std::string_view bytes) : bytes_(bytes) {}

    // Integer item; `field` keeps its value when none can be read.
    bool readInteger(int& field);
    // Float item; `value` keeps its value when none can be read.
    bool readFloat(float& value);
    // Exactly one byte, whatever it is (the separator after a count).
    bool skipByte();
    // The next `count` bytes; the caller has checked that they are there.
    std::string_view takeBytes(std::size_t count);

    std::size_t remaining() const { return bytes_.size() - position_; }
    bool failed() const { return failed_; }
    bool malformed() const { return malformed_; }
    // Nothing after a malformed count is read.
    void markMalformed() {
        malformed_ = true;
        failed_ = true;
    }

private:
    void skipWhiteSpace();
    // Where the number's text starts once white space and a plus sign are passed.
    const char* numberStart();

    std::string_view bytes_;
    std::size_t position_ = 0;
    bool failed_ = false;
    bool malformed_ = false;
};

// One counted-bytes item as raw bytes: the count, one separator byte, then exactly that many
// bytes. Empty when the count cannot be read.
std::vector<char> readCountedBytes(DocumentReader& reader);

// One counted-bytes item as text: what precedes its first zero byte.
std::string readCountedString(DocumentReader& reader);
