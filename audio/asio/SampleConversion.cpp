/*
 * Converts blocks of samples between the engine's floats and the layouts a driver may use.
 * formatOf turns a sample type into a sample size, a writer and a reader, each a template instance
 * fixed for one byte order and scale, so the type is examined once per call and not once per
 * sample. Words are swapped according to the host's byte order, which gives the same bytes in the
 * driver's buffer on either kind of host. Integers wider than 16 bits are read by moving them to
 * the top of a 32-bit word, so that one scale serves them all. No state is kept between calls.
 */
#include "asio/SampleConversion.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace platform;

namespace {

using Byte = unsigned char;

// Scales of the integer formats. Output scales are applied in double precision so that a
// full-scale 32-bit sample (1.0 × 2147483647) is exact; input scales are the single-precision
// values the formats have always used.
constexpr double kScale16 = 32767.0;
constexpr double kScale18 = 131071.0;
constexpr double kScale20 = 524287.0;
constexpr double kScale24 = 8388607.0;
constexpr double kScale32 = 2147483647.0;
constexpr float kInverse16 = 3.0518509447574615e-05f;  // 1 / 32767
// Converting 2147483647 to float rounds it up to 2^31, so a full-scale 32-bit sample reads back as
// exactly 1.0.
constexpr float kInverse32 = 4.656612873077393e-10f;   // 2^-31

constexpr bool kLittleHost = std::endian::native == std::endian::little;

// A 32-bit word whose memory image is the given four bytes.
constexpr std::uint32_t memoryWord(Byte b0, Byte b1, Byte b2, Byte b3) {
    // The number depends on the host while the bytes do not: FF 00 00 00 is 0x000000FF on a
    // little-endian host and 0xFF000000 on a big-endian one. Masks built this way can be applied
    // directly to words loaded from memory.
    return std::bit_cast<std::uint32_t>(std::array<Byte, 4>{b0, b1, b2, b3});
}

inline std::uint16_t swap16(std::uint16_t v) { return __builtin_bswap16(v); }
inline std::uint32_t swap32(std::uint32_t v) { return __builtin_bswap32(v); }
inline std::uint64_t swap64(std::uint64_t v) { return __builtin_bswap64(v); }

// Native words whose memory image is the value in little- or big-endian byte order.
inline std::uint16_t little16(std::uint16_t v) { return kLittleHost ? v : swap16(v); }
inline std::uint16_t big16(std::uint16_t v) { return kLittleHost ? swap16(v) : v; }
inline std::uint32_t little32(std::uint32_t v) { return kLittleHost ? v : swap32(v); }
inline std::uint32_t big32(std::uint32_t v) { return kLittleHost ? swap32(v) : v; }
inline std::uint64_t big64(std::uint64_t v) { return kLittleHost ? swap64(v) : v; }

template <typename T>
inline T load(const Byte* p) {
    T v;
    // Copying the bytes avoids any alignment demand on the pointer. Packed 24-bit data needs this:
    // a frame offset of 1 starts the words at byte 3.
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
inline void store(Byte* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Float to integer: truncation toward zero. Samples are limited to [-1, 1] first; the engine
// already does that, and it keeps a stray sample from overflowing the integer conversion.
template <double Scale>
inline std::int32_t toInteger(float sample) {
    // The order of the comparison matters for NaN: it fails the test and becomes 1.0, so the
    // integer conversion below never receives it.
    sample = sample < 1.0f ? sample : 1.0f;
    sample = sample > -1.0f ? sample : -1.0f;
    // The scale is symmetric: at 16 bits, 1.0 gives 32767 and -1.0 gives -32767, so -32768 is
    // never written. Truncation takes 0.5 from 16383.5 to 16383.
    return static_cast<std::int32_t>(static_cast<double>(sample) * Scale);
}

inline float fromInteger(std::int32_t value, float scale) { return static_cast<float>(value) * scale; }

// ---- float to driver -------------------------------------------------------------------------

template <double Scale, bool BigEndian>
void writeInt16(const float* source, Byte* out, int count) {
    for (int i = 0; i < count; ++i) {
        // The cast keeps the low 16 bits in two's complement: -32767 becomes 0x8001, stored as 80
        // 01 in big-endian order and 01 80 in little-endian order.
        const auto v = static_cast<std::uint16_t>(toInteger<Scale>(source[i]));
        store(out + 2 * i, BigEndian ? big16(v) : little16(v));
    }
}

// A 32-bit word of which only the bytes outside `keepMask` (a memory image) are written.
template <double Scale, bool BigEndian, std::uint32_t KeepMask>
void writeInt32(const float* source, Byte* out, int count) {
    for (int i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint32_t>(toInteger<Scale>(source[i]));
        std::uint32_t word = BigEndian ? big32(v) : little32(v);
        // The driver's own bytes are merged back under the mask. For a big-endian 24-bit container
        // holding 0x123456, the bytes 12 34 56 are written after an untouched first byte; for
        // negative samples this also drops the topmost sign byte. With a zero mask the buffer is
        // not read at all.
        if constexpr (KeepMask != 0) word = (load<std::uint32_t>(out + 4 * i) & KeepMask) | (word & ~KeepMask);
        store(out + 4 * i, word);
    }
}

// Packed 24-bit samples, four at a time as three 32-bit words, with a byte-wise tail.
template <bool BigEndian>
void writeInt24(const float* source, Byte* out, int count) {
    int i = 0;
    // Four samples of 3 bytes fill exactly three words, so each group ends on a sample boundary
    // and no store reaches beyond it.
    for (; i + 4 <= count; i += 4) {
        const auto a = static_cast<std::uint32_t>(toInteger<kScale24>(source[i]));
        const auto b = static_cast<std::uint32_t>(toInteger<kScale24>(source[i + 1]));
        const auto c = static_cast<std::uint32_t>(toInteger<kScale24>(source[i + 2]));
        const auto d = static_cast<std::uint32_t>(toInteger<kScale24>(source[i + 3]));
        Byte* p = out + 3 * i;
        if constexpr (BigEndian) {
            // Samples 0x112233, 0x445566, 0x778899 and 0xAABBCC become the words 0x11223344,
            // 0x55667788 and 0x99AABBCC. The masks are needed because a negative sample has its
            // sign repeated above bit 23, which would otherwise overwrite its neighbour's bits.
            store(p, big32((a << 8) | ((b >> 16) & 0xFFu)));
            store(p + 4, big32((b << 16) | ((c >> 8) & 0xFFFFu)));
            store(p + 8, big32((c << 24) | (d & 0xFFFFFFu)));
        } else {
            // The same four samples now become 0x66112233, 0x88994455 and 0xAABBCC77; stored low
            // byte first they read 33 22 11, 66 55 44, 99 88 77, CC BB AA.
            store(p, little32((a & 0xFFFFFFu) | (b << 24)));
            store(p + 4, little32(((b >> 8) & 0xFFFFu) | (c << 16)));
            store(p + 8, little32(((c >> 16) & 0xFFu) | (d << 8)));
        }
    }
    // The one to three samples left over are written byte by byte, since a four-byte store for the
    // last one would run past the end of the block.
    for (; i < count; ++i) {
        const auto v = static_cast<std::uint32_t>(toInteger<kScale24>(source[i]));
        Byte* p = out + 3 * i;
        const Byte low = static_cast<Byte>(v);
        const Byte middle = static_cast<Byte>(v >> 8);
        const Byte high = static_cast<Byte>(v >> 16);
        p[0] = BigEndian ? high : low;
        p[1] = middle;
        p[2] = BigEndian ? low : high;
    }
}

// Unlike the integer writers, the float writers neither limit nor scale: a sample of 1.5 reaches
// the driver as 1.5.
template <bool BigEndian>
void writeFloat32(const float* source, Byte* out, int count) {
    if constexpr (!BigEndian) {
        if (kLittleHost) {
            std::memcpy(out, source, static_cast<std::size_t>(count) * sizeof(float));
            return;
        }
    }
    for (int i = 0; i < count; ++i) {
        const auto bits = std::bit_cast<std::uint32_t>(source[i]);
        store(out + 4 * i, BigEndian ? big32(bits) : little32(bits));
    }
}

template <bool BigEndian>
void writeFloat64(const float* source, Byte* out, int count) {
    for (int i = 0; i < count; ++i) {
        const auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(source[i]));
        store(out + 8 * i, BigEndian ? big64(bits) : (kLittleHost ? bits : swap64(bits)));
    }
}

// Memory images of the bytes a container format leaves alone.
constexpr std::uint32_t kKeepFirstTwo = memoryWord(0xFF, 0xFF, 0, 0);
// The masks work in whole bytes. An 18-bit or 20-bit sample therefore uses this one too, and the
// spare bits of its top written byte carry the sign: -131071 is stored as FE 00 01 after the kept
// byte.
constexpr std::uint32_t kKeepFirst = memoryWord(0xFF, 0, 0, 0);
constexpr std::uint32_t kKeepLastTwo = memoryWord(0, 0, 0xFF, 0xFF);
constexpr std::uint32_t kKeepLast = memoryWord(0, 0, 0, 0xFF);

// ---- driver to float -------------------------------------------------------------------------

template <bool BigEndian>
inline std::uint32_t word32(const Byte* p) {
    const auto raw = load<std::uint32_t>(p);
    return BigEndian ? big32(raw) : little32(raw);
}

template <bool BigEndian>
void readInt16(const Byte* in, float* destination, int count) {
    for (int i = 0; i < count; ++i) {
        const auto raw = load<std::uint16_t>(in + 2 * i);
        // Going through a signed 16-bit type restores the sign: 0x8001 becomes -32767 and so about
        // -1.0. Without it, negative samples would read as large positive ones.
        const auto v = static_cast<std::int16_t>(BigEndian ? big16(raw) : little16(raw));
        destination[i] = fromInteger(v, kInverse16);
    }
}

// The 16 significant bits of a 32-bit container: the low half of the word's value.
template <bool BigEndian>
void readContainer16(const Byte* in, float* destination, int count) {
    for (int i = 0; i < count; ++i) {
        // The upper half is masked off because the container's other two bytes carry no sample
        // data; the sign comes from bit 15.
        const auto v = static_cast<std::int16_t>(word32<BigEndian>(in + 4 * i) & 0xFFFFu);
        destination[i] = fromInteger(v, kInverse16);
    }
}

// Shift 0 reads a full 32-bit value; 8, 12 and 14 move the low 24, 20 or 18 significant bits of a
// container to the top of the word.
template <bool BigEndian, int Shift>
void readInt32(const Byte* in, float* destination, int count) {
    for (int i = 0; i < count; ++i) {
        // The shift pushes out whatever the unused high bits hold and puts the sample's sign in
        // bit 31, so no separate sign extension is needed. An 18-bit 0x1FFFF shifted by 14 is
        // 0x7FFFC000, which reads as 131071 / 131072, just under 1.0.
        const auto v = static_cast<std::int32_t>(word32<BigEndian>(in + 4 * i) << Shift);
        destination[i] = fromInteger(v, kInverse32);
    }
}

// Packed 24-bit samples, placed in bits 31-8.
template <bool BigEndian>
void readInt24(const Byte* in, float* destination, int count) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const Byte* p = in + 3 * i;
        if constexpr (BigEndian) {
            const std::uint32_t w0 = word32<true>(p);
            const std::uint32_t w1 = word32<true>(p + 4);
            const std::uint32_t w2 = word32<true>(p + 8);
            // Undoes the writer's packing: the words 0x11223344, 0x55667788 and 0x99AABBCC give
            // 0x11223300, 0x44556600, 0x77889900 and 0xAABBCC00. The low byte must be cleared, or
            // bits of the neighbouring sample would leak in.
            destination[i] = fromInteger(static_cast<std::int32_t>(w0 & 0xFFFFFF00u), kInverse32);
            destination[i + 1] = fromInteger(static_cast<std::int32_t>((w0 << 24) | ((w1 >> 8) & 0xFFFF00u)), kInverse32);
            destination[i + 2] = fromInteger(static_cast<std::int32_t>((w1 << 16) | ((w2 >> 16) & 0xFF00u)), kInverse32);
            destination[i + 3] = fromInteger(static_cast<std::int32_t>(w2 << 8), kInverse32);
        } else {
            const std::uint32_t w0 = word32<false>(p);
            const std::uint32_t w1 = word32<false>(p + 4);
            const std::uint32_t w2 = word32<false>(p + 8);
            // From the little-endian words 0x66112233, 0x88994455 and 0xAABBCC77 the same four
            // values come out. The second and third samples straddle two words and are joined from
            // both.
            destination[i] = fromInteger(static_cast<std::int32_t>(w0 << 8), kInverse32);
            destination[i + 1] = fromInteger(static_cast<std::int32_t>(((w0 >> 16) & 0xFF00u) | (w1 << 16)), kInverse32);
            destination[i + 2] = fromInteger(static_cast<std::int32_t>(((w1 >> 8) & 0xFFFF00u) | (w2 << 24)), kInverse32);
            destination[i + 3] = fromInteger(static_cast<std::int32_t>(w2 & 0xFFFFFF00u), kInverse32);
        }
    }
    // Single bytes are read here because a four-byte load of the last sample would reach beyond
    // the input.
    for (; i < count; ++i) {
        const Byte* p = in + 3 * i;
        const std::uint32_t high = BigEndian ? p[0] : p[2];
        const std::uint32_t low = BigEndian ? p[2] : p[0];
        const auto v = static_cast<std::int32_t>((high << 24) | (std::uint32_t{p[1]} << 16) | (low << 8));
        destination[i] = fromInteger(v, kInverse32);
    }
}

template <bool BigEndian>
void readFloat32(const Byte* in, float* destination, int count) {
    if constexpr (!BigEndian) {
        // When host and driver agree on byte order the samples are already in the engine's form,
        // so the block is copied whole.
        if (kLittleHost) {
            std::memcpy(destination, in, static_cast<std::size_t>(count) * sizeof(float));
            return;
        }
    }
    for (int i = 0; i < count; ++i) destination[i] = std::bit_cast<float>(word32<BigEndian>(in + 4 * i));
}

template <bool BigEndian>
void readFloat64(const Byte* in, float* destination, int count) {
    for (int i = 0; i < count; ++i) {
        const auto raw = load<std::uint64_t>(in + 8 * i);
        const std::uint64_t bits = BigEndian ? big64(raw) : (kLittleHost ? raw : swap64(raw));
        // Narrowing to float rounds away precision that the driver's double may hold.
        destination[i] = static_cast<float>(std::bit_cast<double>(bits));
    }
}

// One entry per converted format; a type without an entry is left alone.
struct Format {
    // Bytes per sample in the driver's buffer, containers included: an 18-bit sample in a 32-bit
    // word counts as 4. It must match the stride of the two functions beside it, because the
    // callers use it to find their starting byte.
    int size;
    void (*write)(const float*, Byte*, int);
    void (*read)(const Byte*, float*, int);
};

Format formatOf(ASIOSampleType type) {
    switch (type) {
    case ASIOSTInt16MSB: return {2, writeInt16<kScale16, true>, readInt16<true>};
    case ASIOSTInt24MSB: return {3, writeInt24<true>, readInt24<true>};
    case ASIOSTInt32MSB: return {4, writeInt32<kScale32, true, 0>, readInt32<true, 0>};
    case ASIOSTFloat32MSB: return {4, writeFloat32<true>, readFloat32<true>};
    case ASIOSTFloat64MSB: return {8, writeFloat64<true>, readFloat64<true>};
    case ASIOSTInt32MSB16: return {4, writeInt32<kScale16, true, kKeepFirstTwo>, readContainer16<true>};
    // The shift is 32 minus the significant bits, so 18 bits need 14, 20 need 12 and 24 need 8.
    // Scale, mask and shift have to be changed together, or output and input levels would no
    // longer agree.
    case ASIOSTInt32MSB18: return {4, writeInt32<kScale18, true, kKeepFirst>, readInt32<true, 14>};
    case ASIOSTInt32MSB20: return {4, writeInt32<kScale20, true, kKeepFirst>, readInt32<true, 12>};
    case ASIOSTInt32MSB24: return {4, writeInt32<kScale24, true, kKeepFirst>, readInt32<true, 8>};
    case ASIOSTInt16LSB: return {2, writeInt16<kScale16, false>, readInt16<false>};
    case ASIOSTInt24LSB: return {3, writeInt24<false>, readInt24<false>};
    case ASIOSTInt32LSB: return {4, writeInt32<kScale32, false, 0>, readInt32<false, 0>};
    case ASIOSTFloat32LSB: return {4, writeFloat32<false>, readFloat32<false>};
    case ASIOSTFloat64LSB: return {8, writeFloat64<false>, readFloat64<false>};
    case ASIOSTInt32LSB16: return {4, writeInt32<kScale16, false, kKeepLastTwo>, readContainer16<false>};
    case ASIOSTInt32LSB18: return {4, writeInt32<kScale18, false, kKeepLast>, readInt32<false, 14>};
    case ASIOSTInt32LSB20: return {4, writeInt32<kScale20, false, kKeepLast>, readInt32<false, 12>};
    case ASIOSTInt32LSB24: return {4, writeInt32<kScale24, false, kKeepLast>, readInt32<false, 8>};
    default: return {0, nullptr, nullptr};
    }
}

}  // namespace

// A type without a converter gives 0, which callers must not take for a usable sample size.
int sampleTypeSize(ASIOSampleType sampleType) { return formatOf(sampleType).size; }

void convertToDriver(const float* source, int frameOffset, ASIOSampleType sampleType, void* driverBuffer,
                     int count) {
    const Format format = formatOf(sampleType);
    // An unknown type or an empty request leaves the driver's buffer as it was; it is not filled
    // with silence. A negative offset has to be refused before the cast below, which would turn it
    // into a huge unsigned value.
    if (format.write == nullptr || source == nullptr || driverBuffer == nullptr || frameOffset < 0 || count <= 0) return;
    // The offset counts samples of this one channel, not bytes: offset 100 in packed 24-bit data
    // starts at byte 300.
    Byte* out = static_cast<Byte*>(driverBuffer) + static_cast<std::size_t>(frameOffset) * format.size;
    format.write(source, out, count);
}

void convertFromDriver(const void* driverBuffer, ASIOSampleType sampleType, float* first, int firstCount,
                       float* second, int secondCount) {
    const Format format = formatOf(sampleType);
    if (format.read == nullptr || driverBuffer == nullptr) return;
    const Byte* in = static_cast<const Byte*>(driverBuffer);
    // A null first segment is skipped, yet its count still moves the input on, so the second
    // segment receives the same driver frames either way. With counts of 300 and 212 it starts at
    // driver frame 300.
    if (first != nullptr && firstCount > 0) format.read(in, first, firstCount);
    // The second segment continues the driver's sample stream after the first.
    if (firstCount > 0) in += static_cast<std::size_t>(firstCount) * format.size;
    if (second != nullptr && secondCount > 0) format.read(in, second, secondCount);
}
