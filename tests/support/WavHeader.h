#pragma once
// What a WAV file's own header says it holds, read straight from its bytes: the frames its
// "data" chunk declares. libsndfile, reading a file whose header was never brought up to date,
// guesses its length from the file's size; other programs trust the header, so a test of "the
// file stays right as it grows" must look at the header itself.

#include <cstdint>
#include <fstream>
#include <string>

namespace testsupport {

struct WavHeader {
    bool valid = false;
    int channels = 0;
    int rate = 0;
    int bitsPerSample = 0;
    std::int64_t dataFrames = -1;  // as the data chunk's size declares
};

inline WavHeader readWavHeader(const std::string& path) {
    WavHeader header;
    std::ifstream in(path, std::ios::binary);
    auto u32 = [&in] {
        unsigned char b[4] = {};
        in.read(reinterpret_cast<char*>(b), 4);
        return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
    };
    auto u16 = [&in] {
        unsigned char b[2] = {};
        in.read(reinterpret_cast<char*>(b), 2);
        return static_cast<std::uint16_t>(b[0] | b[1] << 8);
    };
    char tag[4] = {};
    in.read(tag, 4);
    if (!in || std::string(tag, 4) != "RIFF") return header;
    u32();
    in.read(tag, 4);
    if (!in || std::string(tag, 4) != "WAVE") return header;
    int frameBytes = 0;
    while (in.read(tag, 4)) {
        const std::uint32_t size = u32();
        if (!in) return header;
        const std::string id(tag, 4);
        if (id == "fmt ") {
            u16();  // format tag
            header.channels = u16();
            header.rate = static_cast<int>(u32());
            u32();  // bytes a second
            frameBytes = u16();
            header.bitsPerSample = u16();
            in.seekg(static_cast<std::streamoff>(size) - 16, std::ios::cur);
        } else if (id == "data") {
            if (frameBytes == 0) return header;
            header.dataFrames = size / static_cast<std::uint32_t>(frameBytes);
            header.valid = true;
            return header;
        } else {
            in.seekg(static_cast<std::streamoff>(size + (size & 1u)), std::ios::cur);
        }
    }
    return header;
}

}  // namespace testsupport
