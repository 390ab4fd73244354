#include "audio/SampleConversion.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace platform;

namespace {

using Byte = unsigned char;

// Scales of the integer formats. Output products are formed in single precision for the 16-bit
// formats (as the 16-bit ring output does) and in double precision for the wider ones, which need
// it for their last bit; input scales are the single-precision values the formats have always used.
constexpr double kScale16 = 32767.0;
constexpr double kScale18 = 131071.0;
constexpr double kScale20 = 524287.0;
constexpr double kScale24 = 8388607.0;
constexpr double kScale32 = 2147483647.0;
constexpr float kInverse16 = 3.0518509447574615e-05f;  // 1 / 32767
constexpr float kInverse32 = 4.656612873077393e-10f;   // 2^-31

// Whether a format's byte order differs from the machine's.
constexpr bool swapsFor(bool bigEndianFormat) { return bigEndianFormat != (std::endian::native == std::endian::big); }

// A 32-bit word whose memory image is the given four bytes.
constexpr std::uint32_t memoryWord(Byte b0, Byte b1, Byte b2, Byte b3) {
    return std::bit_cast<std::uint32_t>(std::array<Byte, 4>{b0, b1, b2, b3});
}

// Memory images of the bytes a container format leaves alone.
constexpr std::uint32_t kKeepFirstTwo = memoryWord(0xFF, 0xFF, 0, 0);
constexpr std::uint32_t kKeepFirst = memoryWord(0xFF, 0, 0, 0);
constexpr std::uint32_t kKeepLastTwo = memoryWord(0, 0, 0xFF, 0xFF);
constexpr std::uint32_t kKeepLast = memoryWord(0, 0, 0, 0xFF);

// ---- vector helpers --------------------------------------------------------------------------
// On machines with SSE2 (every x86-64) the loops below take four or eight samples at a time; the
// rest of a run, and every run elsewhere, goes through the one-sample code.

#if defined(__SSE2__)

inline __m128 loadFloats(const float* p) { return _mm_loadu_ps(p); }
inline __m128i loadBytes(const Byte* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void storeBytes(Byte* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

inline __m128i swapLanes16(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }
inline __m128i swapLanes32(__m128i v) {
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
    return swapLanes16(v);
}
inline __m128i swapLanes64(__m128i v) { return _mm_shuffle_epi32(swapLanes32(v), 0xB1); }

template <bool Swap>
inline __m128i inOrder32(__m128i v) {
    if constexpr (Swap) return swapLanes32(v);
    return v;
}

// Float to integer with truncation toward zero. Samples are limited to [-1, 1] first; the engine
// already does that, and it keeps a stray sample (even a NaN) from overflowing the conversion.
template <double Scale>
inline __m128i toIntegers(__m128 v) {
    v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-1.0f)), _mm_set1_ps(1.0f));
    if constexpr (Scale <= 32767.0) {
        return _mm_cvttps_epi32(_mm_mul_ps(v, _mm_set1_ps(static_cast<float>(Scale))));
    } else {
        const __m128d scale = _mm_set1_pd(Scale);
        const __m128i low = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(v), scale));
        const __m128i high = _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), scale));
        return _mm_unpacklo_epi64(low, high);
    }
}

inline __m128 toFloats(__m128i v, float scale) { return _mm_mul_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(scale)); }

#endif

// ---- one sample at a time ----------------------------------------------------------------------

template <double Scale>
inline std::int32_t toInteger(float sample) {
    // In the order of the vector code, so a NaN becomes -1 on both paths.
    sample = sample > -1.0f ? sample : -1.0f;
    sample = sample < 1.0f ? sample : 1.0f;
    if constexpr (Scale <= 32767.0) {
        return static_cast<std::int32_t>(sample * static_cast<float>(Scale));
    } else {
        return static_cast<std::int32_t>(static_cast<double>(sample) * Scale);
    }
}

inline float toFloat(std::int32_t value, float scale) { return static_cast<float>(value) * scale; }

template <bool Swap, typename T>
inline T inOrderScalar(T v) {
    if constexpr (!Swap) return v;
    if constexpr (sizeof(T) == 2) return __builtin_bswap16(v);
    if constexpr (sizeof(T) == 4) return __builtin_bswap32(v);
    if constexpr (sizeof(T) == 8) return __builtin_bswap64(v);
}

template <typename T>
inline T load(const Byte* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
inline void store(Byte* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// A format's value of a 32-bit word in the driver buffer.
template <bool BigEndian>
inline std::uint32_t word32(const Byte* p) {
    return inOrderScalar<swapsFor(BigEndian)>(load<std::uint32_t>(p));
}

// ---- float to driver ---------------------------------------------------------------------------
// (SSE2 implies a little-endian machine, so there only the big-endian formats swap.)

template <double Scale, bool BigEndian>
void writeInt16(const float* source, Byte* out, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8) {
        // The samples are within 16 bits after scaling, so the saturating pack only narrows.
        __m128i v =
            _mm_packs_epi32(toIntegers<Scale>(loadFloats(source + i)), toIntegers<Scale>(loadFloats(source + i + 4)));
        if constexpr (BigEndian) v = swapLanes16(v);
        storeBytes(out + 2 * i, v);
    }
#endif
    for (; i < count; ++i) {
        const auto v = static_cast<std::uint16_t>(toInteger<Scale>(source[i]));
        store(out + 2 * i, inOrderScalar<swapsFor(BigEndian)>(v));
    }
}

// A 32-bit word of which only the bytes outside `KeepMask` (a memory image) are written.
template <double Scale, bool BigEndian, std::uint32_t KeepMask>
void writeInt32(const float* source, Byte* out, int count) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i keep = _mm_set1_epi32(static_cast<int>(KeepMask));
    for (; i + 4 <= count; i += 4) {
        __m128i word = inOrder32<BigEndian>(toIntegers<Scale>(loadFloats(source + i)));
        if constexpr (KeepMask != 0)
            word = _mm_or_si128(_mm_and_si128(loadBytes(out + 4 * i), keep), _mm_andnot_si128(keep, word));
        storeBytes(out + 4 * i, word);
    }
#endif
    for (; i < count; ++i) {
        std::uint32_t word =
            inOrderScalar<swapsFor(BigEndian)>(static_cast<std::uint32_t>(toInteger<Scale>(source[i])));
        if constexpr (KeepMask != 0) word = (load<std::uint32_t>(out + 4 * i) & KeepMask) | (word & ~KeepMask);
        store(out + 4 * i, word);
    }
}

// Four packed 24-bit samples as three 32-bit words.
template <bool BigEndian>
inline void packInt24(const std::uint32_t* v, Byte* p) {
    constexpr bool swap = swapsFor(BigEndian);
    if constexpr (BigEndian) {
        store(p, inOrderScalar<swap>((v[0] << 8) | ((v[1] >> 16) & 0xFFu)));
        store(p + 4, inOrderScalar<swap>((v[1] << 16) | ((v[2] >> 8) & 0xFFFFu)));
        store(p + 8, inOrderScalar<swap>((v[2] << 24) | (v[3] & 0xFFFFFFu)));
    } else {
        store(p, inOrderScalar<swap>((v[0] & 0xFFFFFFu) | (v[1] << 24)));
        store(p + 4, inOrderScalar<swap>(((v[1] >> 8) & 0xFFFFu) | (v[2] << 16)));
        store(p + 8, inOrderScalar<swap>(((v[2] >> 16) & 0xFFu) | (v[3] << 8)));
    }
}

template <bool BigEndian>
void writeInt24(const float* source, Byte* out, int count) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        std::uint32_t v[4];
#if defined(__SSE2__)
        storeBytes(reinterpret_cast<Byte*>(v), toIntegers<kScale24>(loadFloats(source + i)));
#else
        for (int k = 0; k < 4; ++k) v[k] = static_cast<std::uint32_t>(toInteger<kScale24>(source[i + k]));
#endif
        packInt24<BigEndian>(v, out + 3 * i);
    }
    for (; i < count; ++i) {
        const auto v = static_cast<std::uint32_t>(toInteger<kScale24>(source[i]));
        Byte* p = out + 3 * i;
        const auto low = static_cast<Byte>(v);
        const auto middle = static_cast<Byte>(v >> 8);
        const auto high = static_cast<Byte>(v >> 16);
        p[0] = BigEndian ? high : low;
        p[1] = middle;
        p[2] = BigEndian ? low : high;
    }
}

template <bool BigEndian>
void writeFloat32(const float* source, Byte* out, int count) {
    constexpr bool swap = swapsFor(BigEndian);
    if constexpr (!swap) {
        std::memcpy(out, source, static_cast<std::size_t>(count) * sizeof(float));
    } else {
        int i = 0;
#if defined(__SSE2__)
        for (; i + 4 <= count; i += 4) storeBytes(out + 4 * i, swapLanes32(_mm_castps_si128(loadFloats(source + i))));
#endif
        for (; i < count; ++i) store(out + 4 * i, inOrderScalar<swap>(std::bit_cast<std::uint32_t>(source[i])));
    }
}

template <bool BigEndian>
void writeFloat64(const float* source, Byte* out, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) {
        const __m128 v = loadFloats(source + i);
        __m128i low = _mm_castpd_si128(_mm_cvtps_pd(v));
        __m128i high = _mm_castpd_si128(_mm_cvtps_pd(_mm_movehl_ps(v, v)));
        if constexpr (BigEndian) {
            low = swapLanes64(low);
            high = swapLanes64(high);
        }
        storeBytes(out + 8 * i, low);
        storeBytes(out + 8 * i + 16, high);
    }
#endif
    for (; i < count; ++i) {
        store(out + 8 * i,
              inOrderScalar<swapsFor(BigEndian)>(std::bit_cast<std::uint64_t>(static_cast<double>(source[i]))));
    }
}

// ---- driver to float ---------------------------------------------------------------------------

template <bool BigEndian>
void readInt16(const Byte* in, float* destination, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8) {
        __m128i v = loadBytes(in + 2 * i);
        if constexpr (BigEndian) v = swapLanes16(v);
        // Each 16-bit value into the top of a 32-bit lane, then back down with its sign.
        _mm_storeu_ps(destination + i, toFloats(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16), kInverse16));
        _mm_storeu_ps(destination + i + 4, toFloats(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16), kInverse16));
    }
#endif
    for (; i < count; ++i) {
        const auto v = static_cast<std::int16_t>(inOrderScalar<swapsFor(BigEndian)>(load<std::uint16_t>(in + 2 * i)));
        destination[i] = toFloat(v, kInverse16);
    }
}

// The 16 significant bits of a 32-bit container: the low half of the word's value.
template <bool BigEndian>
void readContainer16(const Byte* in, float* destination, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) {
        const __m128i word = inOrder32<BigEndian>(loadBytes(in + 4 * i));
        _mm_storeu_ps(destination + i, toFloats(_mm_srai_epi32(_mm_slli_epi32(word, 16), 16), kInverse16));
    }
#endif
    for (; i < count; ++i) {
        const auto v = static_cast<std::int16_t>(word32<BigEndian>(in + 4 * i) & 0xFFFFu);
        destination[i] = toFloat(v, kInverse16);
    }
}

// Shift 0 reads a full 32-bit value; 8, 12 and 14 move the low 24, 20 or 18 significant bits of a
// container to the top of the word.
template <bool BigEndian, int Shift>
void readInt32(const Byte* in, float* destination, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) {
        const __m128i word = inOrder32<BigEndian>(loadBytes(in + 4 * i));
        _mm_storeu_ps(destination + i, toFloats(_mm_slli_epi32(word, Shift), kInverse32));
    }
#endif
    for (; i < count; ++i) {
        destination[i] = toFloat(static_cast<std::int32_t>(word32<BigEndian>(in + 4 * i) << Shift), kInverse32);
    }
}

// Four packed 24-bit samples, placed in bits 31-8 of signed 32-bit values.
template <bool BigEndian>
inline void unpackInt24(const Byte* p, std::uint32_t* values) {
    const std::uint32_t w0 = word32<BigEndian>(p);
    const std::uint32_t w1 = word32<BigEndian>(p + 4);
    const std::uint32_t w2 = word32<BigEndian>(p + 8);
    if constexpr (BigEndian) {
        values[0] = w0 & 0xFFFFFF00u;
        values[1] = (w0 << 24) | ((w1 >> 8) & 0xFFFF00u);
        values[2] = (w1 << 16) | ((w2 >> 16) & 0xFF00u);
        values[3] = w2 << 8;
    } else {
        values[0] = w0 << 8;
        values[1] = ((w0 >> 16) & 0xFF00u) | (w1 << 16);
        values[2] = ((w1 >> 8) & 0xFFFF00u) | (w2 << 24);
        values[3] = w2 & 0xFFFFFF00u;
    }
}

template <bool BigEndian>
void readInt24(const Byte* in, float* destination, int count) {
    int i = 0;
#if defined(__SSE2__)
    // Sixteen bytes are loaded for every twelve used, so the last group of a run goes below.
    for (; i + 8 <= count; i += 4) {
        const __m128i raw = loadBytes(in + 3 * i);
        // Six bytes (two samples) into each 64-bit half, then each sample into its own lane.
        const __m128i halves = _mm_unpacklo_epi64(raw, _mm_srli_si128(raw, 6));
        const __m128i lanes =
            _mm_or_si128(_mm_and_si128(halves, _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF)),
                         _mm_and_si128(_mm_slli_epi64(halves, 8), _mm_set_epi32(0xFFFFFF, 0, 0xFFFFFF, 0)));
        const __m128i placed = BigEndian ? swapLanes32(lanes) : _mm_slli_epi32(lanes, 8);
        _mm_storeu_ps(destination + i, toFloats(placed, kInverse32));
    }
#endif
    for (; i + 4 <= count; i += 4) {
        std::uint32_t values[4];
        unpackInt24<BigEndian>(in + 3 * i, values);
        for (int k = 0; k < 4; ++k) destination[i + k] = toFloat(static_cast<std::int32_t>(values[k]), kInverse32);
    }
    for (; i < count; ++i) {
        const Byte* p = in + 3 * i;
        const std::uint32_t high = BigEndian ? p[0] : p[2];
        const std::uint32_t low = BigEndian ? p[2] : p[0];
        const auto v = static_cast<std::int32_t>((high << 24) | (std::uint32_t{p[1]} << 16) | (low << 8));
        destination[i] = toFloat(v, kInverse32);
    }
}

template <bool BigEndian>
void readFloat32(const Byte* in, float* destination, int count) {
    constexpr bool swap = swapsFor(BigEndian);
    if constexpr (!swap) {
        std::memcpy(destination, in, static_cast<std::size_t>(count) * sizeof(float));
    } else {
        int i = 0;
#if defined(__SSE2__)
        for (; i + 4 <= count; i += 4)
            _mm_storeu_ps(destination + i, _mm_castsi128_ps(swapLanes32(loadBytes(in + 4 * i))));
#endif
        for (; i < count; ++i) destination[i] = std::bit_cast<float>(word32<BigEndian>(in + 4 * i));
    }
}

template <bool BigEndian>
void readFloat64(const Byte* in, float* destination, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= count; i += 4) {
        __m128i low = loadBytes(in + 8 * i);
        __m128i high = loadBytes(in + 8 * i + 16);
        if constexpr (BigEndian) {
            low = swapLanes64(low);
            high = swapLanes64(high);
        }
        _mm_storeu_ps(destination + i,
                      _mm_movelh_ps(_mm_cvtpd_ps(_mm_castsi128_pd(low)), _mm_cvtpd_ps(_mm_castsi128_pd(high))));
    }
#endif
    for (; i < count; ++i) {
        const std::uint64_t bits = inOrderScalar<swapsFor(BigEndian)>(load<std::uint64_t>(in + 8 * i));
        destination[i] = static_cast<float>(std::bit_cast<double>(bits));
    }
}

// One entry per converted format; a type without an entry is left alone.
struct Format {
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

int sampleTypeSize(ASIOSampleType sampleType) { return formatOf(sampleType).size; }

void convertToDriver(const float* source, int frameOffset, ASIOSampleType sampleType, void* driverBuffer, int count) {
    const Format format = formatOf(sampleType);
    if (format.write == nullptr || source == nullptr || driverBuffer == nullptr || frameOffset < 0 || count <= 0)
        return;
    Byte* out = static_cast<Byte*>(driverBuffer) + static_cast<std::size_t>(frameOffset) * format.size;
    format.write(source, out, count);
}

void convertFromDriver(const void* driverBuffer, ASIOSampleType sampleType, float* first, int firstCount, float* second,
                       int secondCount) {
    const Format format = formatOf(sampleType);
    if (format.read == nullptr || driverBuffer == nullptr) return;
    const Byte* in = static_cast<const Byte*>(driverBuffer);
    if (first != nullptr && firstCount > 0) format.read(in, first, firstCount);
    // The second segment continues the driver's sample stream after the first.
    if (firstCount > 0) in += static_cast<std::size_t>(firstCount) * format.size;
    if (second != nullptr && secondCount > 0) format.read(in, second, secondCount);
}
