/*
 * Turns one program or a whole bank into a checksummed byte block and back. Both write functions
 * take one path: writeHeader, then the programs, then Writer::finish, which closes the block with
 * the hash. readChunk checks the magic, the shape, the exact size and the checksum before it
 * decodes a program, because Reader does no bounds checks of its own. Writer and Reader must keep
 * the same fields in the same order and width.
 */
#include "plugins/tarvessa/state/Chunk.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace tarvessa {
namespace {

constexpr std::uint8_t kMagic[4] = {'T', 'V', 'S', 'C'};
constexpr std::uint16_t kKindBank = 1;
constexpr std::uint16_t kKindProgram = 2;
constexpr std::size_t kHeaderSize = 4 + 2 + 2 + 4 + 4 + 4;
// With 28 parameters a program takes 24 + 4 * 28 = 136 bytes, so a program chunk is 20 + 136 + 4 =
// 160 bytes and a bank chunk 20 + 16 * 136 + 4 = 2200.
constexpr std::size_t kProgramSize = kProgramNameMax + 4 * kParameterCount;

std::uint32_t fnv1a(const std::uint8_t* data, std::size_t size) {
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 16777619u;
    }
    return hash;
}

class Writer {
public:
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        out_.insert(out_.end(), p, p + size);
    }
    void u16(std::uint16_t value) {
        for (int shift = 0; shift < 16; shift += 8) out_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    void u32(std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) out_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    void f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }
    void program(const Program& program) {
        // The name array has a 25th byte for its terminator, which is not stored.
        bytes(program.name.data(), kProgramNameMax);
        for (float value : program.values) f32(value);
    }
    std::vector<std::uint8_t> finish() {
        // The hash is computed before u32 appends it, so it covers just the bytes in front of it.
        // The buffer is then moved out, which ends the writer's use.
        u32(fnv1a(out_.data(), out_.size()));
        return std::move(out_);
    }

private:
    std::vector<std::uint8_t> out_;
};

class Reader {
public:
    // The caller has checked the size before reading.
    explicit Reader(const std::uint8_t* data) : data_(data) {}
    std::uint16_t u16() {
        std::uint16_t value = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return value;
    }
    std::uint32_t u32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(data_[pos_ + static_cast<std::size_t>(i)]) << (8 * i);
        pos_ += 4;
        return value;
    }
    float f32() { return std::bit_cast<float>(u32()); }
    bool program(Program& program) {
        char name[kProgramNameMax];
        std::memcpy(name, data_ + pos_, kProgramNameMax);
        pos_ += kProgramNameMax;
        // A name of the full 24 characters has no zero in the stored bytes, so the length search
        // has to stop at the field's end.
        program.setName({name, ::strnlen(name, kProgramNameMax)});
        for (float& value : program.values) {
            value = f32();
            // NaN would pass both range comparisons, hence the separate test for finite values.
            if (!std::isfinite(value) || value < 0.0f || value > 1.0f) return false;
        }
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t pos_ = 0;
};

void writeHeader(Writer& writer, std::uint16_t kind, std::uint32_t programs, std::uint32_t current) {
    writer.bytes(kMagic, sizeof kMagic);
    writer.u16(kChunkVersion);
    writer.u16(kind);
    writer.u32(kParameterCount);
    writer.u32(programs);
    writer.u32(current);
}

}  // namespace

std::vector<std::uint8_t> writeBankChunk(const ProgramBank& bank, int currentProgram) {
    Writer writer;
    writeHeader(writer, kKindBank, kProgramCount, static_cast<std::uint32_t>(currentProgram));
    for (const Program& program : bank) writer.program(program);
    return writer.finish();
}

std::vector<std::uint8_t> writeProgramChunk(const Program& program) {
    Writer writer;
    writeHeader(writer, kKindProgram, 1, 0);
    writer.program(program);
    return writer.finish();
}

std::optional<ChunkContents> readChunk(const void* data, std::size_t size) {
    if (data == nullptr || size < kHeaderSize + 4) return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return std::nullopt;

    Reader reader(bytes + sizeof kMagic);
    const std::uint16_t version = reader.u16();
    const std::uint16_t kind = reader.u16();
    const std::uint32_t parameters = reader.u32();
    const std::uint32_t programs = reader.u32();
    const std::uint32_t current = reader.u32();
    if (version != kChunkVersion || parameters != kParameterCount) return std::nullopt;
    const bool bank = kind == kKindBank;
    if (!bank && kind != kKindProgram) return std::nullopt;
    if (programs != (bank ? static_cast<std::uint32_t>(kProgramCount) : 1u) || current >= programs) return std::nullopt;
    // The program count is already known to be 1 or 16 here, so the product cannot overflow. An
    // exact match keeps every later read inside the block.
    if (size != kHeaderSize + programs * kProgramSize + 4) return std::nullopt;

    Reader trailer(bytes + size - 4);
    if (trailer.u32() != fnv1a(bytes, size - 4)) return std::nullopt;

    ChunkContents contents;
    contents.wholeBank = bank;
    contents.currentProgram = static_cast<int>(current);
    // The programs go into a local object, so a bad value in a late program discards the earlier
    // ones too.
    for (std::uint32_t i = 0; i < programs; ++i)
        if (!reader.program(contents.programs[i])) return std::nullopt;
    return contents;
}

}  // namespace tarvessa
