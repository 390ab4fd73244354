/*
 * Checks the conversion between float samples and the byte layouts of the ASIO sample types, in
 * both directions. Two tables of fixed bytes pin down scaling, byte order and the place of the
 * significant bits. Tests over generated levels then bound the round trip and compare the wide
 * formats with an exact product, while others cover offsets, split destinations, unknown types and
 * samples or counts out of range. Buffers are often filled with kOld or -9.0 beforehand, so a
 * write to a place that should be left alone becomes visible.
 */
#include "audio/SampleConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace platform;

namespace {

using Bytes = std::vector<std::uint8_t>;

// This is 1/32767, so a 16-bit 32767 reads back as 1.0 and -32768 lands just beyond -1. The wider
// integer formats are read at a power of two instead, where the lowest value is exactly -1.0.
constexpr float kInverse16 = 3.0518509447574615e-05f;
constexpr std::uint8_t kOld = 0xAA;  // what the driver buffer held before

// The length of the expected bytes doubles as the size that sampleTypeSize must report for the
// type.
struct OutputCase {
    ASIOSampleType type;
    float sample;
    Bytes expected;  // the sample's bytes; kOld where the format leaves a byte alone
};

// Output scales by the largest positive value, so -1.0 gives its negative and not the lowest
// integer: -32767 is 0x8001, stored as 01 80 in LSB order. The padded types keep the value in the
// low bits of a four-byte word, sign included: -131071 is 0xFFFE0001, so 01 00 FE is written and
// the fourth byte stays.
const OutputCase kOutputCases[] = {
    {ASIOSTInt16LSB, 1.0f, {0xFF, 0x7F}},
    {ASIOSTInt16LSB, -1.0f, {0x01, 0x80}},
    {ASIOSTInt16LSB, 0.5f, {0xFF, 0x3F}},   // 16383.5 truncated
    {ASIOSTInt16LSB, -0.5f, {0x01, 0xC0}},  // toward zero: -16383
    {ASIOSTInt16MSB, 1.0f, {0x7F, 0xFF}},
    {ASIOSTInt16MSB, 0.5f, {0x3F, 0xFF}},
    {ASIOSTInt24LSB, 1.0f, {0xFF, 0xFF, 0x7F}},
    {ASIOSTInt24LSB, -1.0f, {0x01, 0x00, 0x80}},
    {ASIOSTInt24LSB, 0.5f, {0xFF, 0xFF, 0x3F}},
    {ASIOSTInt24MSB, 1.0f, {0x7F, 0xFF, 0xFF}},
    {ASIOSTInt24MSB, -1.0f, {0x80, 0x00, 0x01}},
    {ASIOSTInt32LSB, 1.0f, {0xFF, 0xFF, 0xFF, 0x7F}},
    {ASIOSTInt32LSB, -1.0f, {0x01, 0x00, 0x00, 0x80}},
    {ASIOSTInt32MSB, 1.0f, {0x7F, 0xFF, 0xFF, 0xFF}},
    {ASIOSTInt32MSB, -1.0f, {0x80, 0x00, 0x00, 0x01}},
    {ASIOSTFloat32LSB, 0.5f, {0x00, 0x00, 0x00, 0x3F}},
    {ASIOSTFloat32MSB, 0.5f, {0x3F, 0x00, 0x00, 0x00}},
    {ASIOSTFloat64LSB, 0.5f, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F}},
    {ASIOSTFloat64MSB, 0.5f, {0x3F, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {ASIOSTInt32LSB16, 1.0f, {0xFF, 0x7F, kOld, kOld}},
    {ASIOSTInt32LSB16, -1.0f, {0x01, 0x80, kOld, kOld}},
    {ASIOSTInt32MSB16, 1.0f, {kOld, kOld, 0x7F, 0xFF}},
    {ASIOSTInt32LSB18, 1.0f, {0xFF, 0xFF, 0x01, kOld}},  // 131071
    {ASIOSTInt32LSB18, -1.0f, {0x01, 0x00, 0xFE, kOld}},
    {ASIOSTInt32MSB18, 1.0f, {kOld, 0x01, 0xFF, 0xFF}},
    {ASIOSTInt32LSB20, 1.0f, {0xFF, 0xFF, 0x07, kOld}},  // 524287
    {ASIOSTInt32MSB20, 1.0f, {kOld, 0x07, 0xFF, 0xFF}},
    {ASIOSTInt32LSB24, 1.0f, {0xFF, 0xFF, 0x7F, kOld}},  // 8388607
    {ASIOSTInt32MSB24, -1.0f, {kOld, 0x80, 0x00, 0x01}},
};

TEST(SampleConversion, FloatToDriverFormats) {
    for (const OutputCase& c : kOutputCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " sample " << c.sample);
        // An assertion that stops the test, because the buffer below is sized from the expected
        // bytes. A larger real size would write past its end.
        ASSERT_EQ(sampleTypeSize(c.type), static_cast<int>(c.expected.size()));
        // Eleven copies, so the paths that take four or eight at a time and the tail all run.
        const std::vector<float> source(11, c.sample);
        Bytes buffer(11 * c.expected.size(), kOld);
        convertToDriver(source.data(), 0, c.type, buffer.data(), 11);
        for (std::size_t k = 0; k < 11; ++k) {
            // Cuts out the bytes of sample k and compares them whole, so a stray write into the
            // padding fails as well.
            EXPECT_EQ(Bytes(buffer.begin() + k * c.expected.size(), buffer.begin() + (k + 1) * c.expected.size()),
                      c.expected)
                << "sample " << k;
        }
    }
}

struct InputCase {
    ASIOSampleType type;
    Bytes sample;
    float expected;
};

// Wider integers are divided by a power of two: the 24-bit 0x400000 is 4194304 / 8388608 = 0.5. In
// the padded types the sign is the top significant bit, not the top bit of a byte. The 18-bit
// 0x30000 therefore means 196608 - 262144 = -65536, and -65536 / 131072 = -0.5.
const InputCase kInputCases[] = {
    {ASIOSTInt16LSB, {0xFF, 0x7F}, 32767.0f * kInverse16},
    {ASIOSTInt16LSB, {0x00, 0x80}, -32768.0f * kInverse16},  // about -1.0000305
    {ASIOSTInt16MSB, {0x7F, 0xFF}, 32767.0f * kInverse16},
    {ASIOSTInt24LSB, {0x00, 0x00, 0x80}, -1.0f},
    {ASIOSTInt24LSB, {0x00, 0x00, 0x40}, 0.5f},
    {ASIOSTInt24MSB, {0x80, 0x00, 0x00}, -1.0f},
    {ASIOSTInt24MSB, {0xC0, 0x00, 0x00}, -0.5f},
    {ASIOSTInt32LSB, {0x00, 0x00, 0x00, 0x40}, 0.5f},
    {ASIOSTInt32LSB, {0x00, 0x00, 0x00, 0x80}, -1.0f},
    {ASIOSTInt32MSB, {0x40, 0x00, 0x00, 0x00}, 0.5f},
    {ASIOSTFloat32LSB, {0x00, 0x00, 0x00, 0x3F}, 0.5f},
    {ASIOSTFloat32MSB, {0xBF, 0x00, 0x00, 0x00}, -0.5f},
    {ASIOSTFloat64LSB, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F}, 0.5f},
    {ASIOSTFloat64MSB, {0x3F, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0.5f},
    // Containers: the bytes outside the significant bits are ignored.
    {ASIOSTInt32LSB16, {0x00, 0x40, kOld, kOld}, 16384.0f * kInverse16},
    {ASIOSTInt32MSB16, {kOld, kOld, 0x80, 0x00}, -32768.0f * kInverse16},
    {ASIOSTInt32LSB18, {0x00, 0x00, 0x01, kOld}, 0.5f},   // 2^16 << 14
    {ASIOSTInt32MSB18, {kOld, 0x02, 0x00, 0x00}, -1.0f},  // 18-bit -2^17 << 14
    {ASIOSTInt32MSB18, {kOld, 0x03, 0x00, 0x00}, -0.5f},
    {ASIOSTInt32LSB20, {0x00, 0x00, 0x04, kOld}, 0.5f},
    {ASIOSTInt32MSB20, {0x00, 0x04, 0x00, 0x00}, 0.5f},  // 2^18 << 12 = 2^30
    {ASIOSTInt32LSB24, {0x00, 0x00, 0xC0, kOld}, -0.5f},
    {ASIOSTInt32MSB24, {kOld, 0x40, 0x00, 0x00}, 0.5f},
};

TEST(SampleConversion, DriverFormatsToFloat) {
    for (const InputCase& c : kInputCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " expected " << c.expected);
        Bytes buffer;
        for (int k = 0; k < 11; ++k) buffer.insert(buffer.end(), c.sample.begin(), c.sample.end());
        std::vector<float> first(2, -9.0f);
        std::vector<float> second(9, -9.0f);
        // The second destination begins at the third sample, and neither 2 nor 9 is a multiple of
        // four, so both parts need the code for leftover samples.
        convertFromDriver(buffer.data(), c.type, first.data(), 2, second.data(), 9);
        EXPECT_EQ(first, std::vector<float>(2, c.expected));
        EXPECT_EQ(second, std::vector<float>(9, c.expected));
    }
    EXPECT_NEAR(32767.0f * kInverse16, 1.0f, 1e-7f);
    EXPECT_NEAR(-32768.0f * kInverse16, -1.0000305f, 1e-7f);
}

// Holds only types with a non-zero size, because the tests over this list size their buffers by
// it.
const ASIOSampleType kConvertedTypes[] = {
    ASIOSTInt16MSB,   ASIOSTInt24MSB,   ASIOSTInt32MSB,   ASIOSTFloat32MSB, ASIOSTFloat64MSB, ASIOSTInt32MSB16,
    ASIOSTInt32MSB18, ASIOSTInt32MSB20, ASIOSTInt32MSB24, ASIOSTInt16LSB,   ASIOSTInt24LSB,   ASIOSTInt32LSB,
    ASIOSTFloat32LSB, ASIOSTFloat64LSB, ASIOSTInt32LSB16, ASIOSTInt32LSB18, ASIOSTInt32LSB20, ASIOSTInt32LSB24,
};

// The smallest step a format can tell apart, at full scale.
float resolutionOf(ASIOSampleType type) {
    // The step follows the significant bits, not the container: a 16-bit value in a four-byte word
    // still resolves only 1/32767.
    switch (type) {
    case ASIOSTInt16MSB:
    case ASIOSTInt16LSB:
    case ASIOSTInt32MSB16:
    case ASIOSTInt32LSB16: return 1.0f / 32767;
    case ASIOSTInt32MSB18:
    case ASIOSTInt32LSB18: return 1.0f / 131071;
    case ASIOSTInt32MSB20:
    case ASIOSTInt32LSB20: return 1.0f / 524287;
    case ASIOSTInt24MSB:
    case ASIOSTInt24LSB:
    case ASIOSTInt32MSB24:
    case ASIOSTInt32LSB24: return 1.0f / 8388607;
    case ASIOSTInt32MSB:
    case ASIOSTInt32LSB: return 1.2e-7f;  // a float's own step just below 1.0
    default: return 0.0f;                 // floats come back unchanged
    }
}

TEST(SampleConversion, RoundTripsStayWithinTheFormatsResolution) {
    // A fixed seed gives the same levels on each run, so a failure can be repeated.
    std::mt19937 random(4096u);
    std::uniform_real_distribution<float> level(-1.0f, 1.0f);
    std::vector<float> source(1027);  // not a multiple of four
    for (float& s : source) s = level(random);
    // The two ends and zero are set by hand, since random levels cannot be counted on to hit them.
    source[0] = 1.0f;
    source[1] = -1.0f;
    source[2] = 0.0f;
    for (const ASIOSampleType type : kConvertedTypes) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        Bytes buffer(source.size() * static_cast<std::size_t>(sampleTypeSize(type)));
        std::vector<float> back(source.size());
        convertToDriver(source.data(), 0, type, buffer.data(), static_cast<int>(source.size()));
        convertFromDriver(buffer.data(), type, back.data(), 500, back.data() + 500,
                          static_cast<int>(source.size()) - 500);
        // An output scale of 2^k - 1 read back at 2^-k loses up to one more step near full scale.
        const float tolerance = 2.0f * resolutionOf(type) + 1e-7f;
        // For an 18-bit type, 1.0 goes out as 131071 and comes back as 131071 / 131072, about
        // 0.9999924, one step low before truncation has cost anything. For the float types only
        // the 1e-7 remains of the tolerance.
        for (std::size_t i = 0; i < source.size(); ++i) {
            ASSERT_NEAR(back[i], source[i], tolerance) << "sample " << i;
        }
    }
}

TEST(SampleConversion, OutputStartsAtTheFrameOffsetInBytes) {
    for (const ASIOSampleType type : kConvertedTypes) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const auto size = static_cast<std::size_t>(sampleTypeSize(type));
        // Twenty frames: ten before the block, three written and seven after it.
        Bytes buffer(20 * size, kOld);
        const float samples[3] = {0.75f, -0.75f, 0.75f};
        convertToDriver(samples, 10, type, buffer.data(), 3);
        Bytes alone(3 * size, kOld);
        // The same samples at offset 0 serve as the reference. Both buffers start as kOld, so
        // padding bytes compare equal as long as neither call touches them.
        convertToDriver(samples, 0, type, alone.data(), 3);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 10 * size), Bytes(10 * size, kOld));
        EXPECT_EQ(Bytes(buffer.begin() + 10 * size, buffer.begin() + 13 * size), alone);
        EXPECT_EQ(Bytes(buffer.begin() + 13 * size, buffer.end()), Bytes(7 * size, kOld));
    }
    // A packed 24-bit block at frame 10 starts at byte 30.
    Bytes buffer(40, 0);
    const float one = 1.0f;
    // The offset counts frames, not bytes: 10 * 3 = 30, so the sample fills bytes 30 to 32 with FF
    // FF 7F and byte 29 stays clear.
    convertToDriver(&one, 10, ASIOSTInt24LSB, buffer.data(), 1);
    EXPECT_EQ(buffer[29], 0);
    EXPECT_EQ(buffer[30], 0xFF);
    EXPECT_EQ(buffer[32], 0x7F);
}

TEST(SampleConversion, SecondDestinationContinuesTheDriverStream) {
    for (const ASIOSampleType type : kConvertedTypes) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        std::vector<float> source(11);
        // Levels rise from -0.3 to 0.325 in steps of 1/16, so no two are alike and a repeated or
        // swapped sample shows.
        for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<float>(i) / 16.0f - 0.3f;
        Bytes buffer(source.size() * static_cast<std::size_t>(sampleTypeSize(type)));
        convertToDriver(source.data(), 0, type, buffer.data(), 11);
        std::vector<float> whole(11);
        // A null second destination is fine as long as its count is 0.
        convertFromDriver(buffer.data(), type, whole.data(), 11, nullptr, 0);
        std::vector<float> first(6);
        std::vector<float> second(5);
        convertFromDriver(buffer.data(), type, first.data(), 6, second.data(), 5);
        // Compared exactly: a sample may be converted in a group of four in one call and as a
        // leftover in the other, and both ways must give the same float.
        EXPECT_EQ(std::vector<float>(whole.begin(), whole.begin() + 6), first);
        EXPECT_EQ(std::vector<float>(whole.begin() + 6, whole.end()), second);
    }
}

TEST(SampleConversion, UnknownAndOneBitTypesConvertNothing) {
    for (const ASIOSampleType type : {ASIOSTDSDInt8LSB1, ASIOSTDSDInt8MSB1, ASIOSTDSDInt8NER8, 5, 12, 21, 28, 41, -1}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        // A size of 0 is how a caller can tell that a type will not be converted.
        EXPECT_EQ(sampleTypeSize(type), 0);
        const float samples[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        Bytes buffer(64, kOld);
        convertToDriver(samples, 2, type, buffer.data(), 4);
        EXPECT_EQ(buffer, Bytes(64, kOld));
        std::vector<float> first(4, -9.0f);
        std::vector<float> second(4, -9.0f);
        // The destinations keep their old contents instead of being silenced, so a caller that
        // wants silence must clear them itself.
        convertFromDriver(buffer.data(), type, first.data(), 4, second.data(), 4);
        EXPECT_EQ(first, std::vector<float>(4, -9.0f));
        EXPECT_EQ(second, std::vector<float>(4, -9.0f));
    }
}

// The engine limits samples to [-1, 1]; anything else must still convert without overflowing.
TEST(SampleConversion, OutOfRangeSamplesAreHeldAtFullScale) {
    std::vector<float> samples;
    // Three rounds of the same four samples make twelve, so the results can be compared in groups
    // of four against one reference.
    for (int k = 0; k < 3; ++k) samples.insert(samples.end(), {1.5f, -7.0f, 1e30f, -1e30f});
    for (const ASIOSampleType type : {ASIOSTInt16LSB, ASIOSTInt24LSB, ASIOSTInt32LSB, ASIOSTInt32MSB20}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const std::vector<float> fullScale{1.0f, -1.0f, 1.0f, -1.0f};
        const auto size = static_cast<std::size_t>(sampleTypeSize(type));
        Bytes expected(4 * size, kOld);
        // Exact full scale goes through the same converter: 1.5 and 1e30 must give the bytes of
        // 1.0, and -7.0 and -1e30 those of -1.0.
        convertToDriver(fullScale.data(), 0, type, expected.data(), 4);
        Bytes buffer(samples.size() * size, kOld);
        convertToDriver(samples.data(), 0, type, buffer.data(), static_cast<int>(samples.size()));
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(Bytes(buffer.begin() + k * 4 * size, buffer.begin() + (k + 1) * 4 * size), expected) << k;
        }
    }
    // A NaN must not trap or wrap into something wild: it plays as negative full scale.
    const std::vector<float> nans(11, std::nanf(""));
    // Reading LSB bytes as native 32-bit integers relies on a little-endian host.
    std::vector<std::int32_t> words(11, 0);
    convertToDriver(nans.data(), 0, ASIOSTInt32LSB, words.data(), 11);
    // This is -(2^31 - 1), the word that -1.0 gives, and one above the lowest 32-bit integer.
    EXPECT_EQ(words, std::vector<std::int32_t>(11, -2147483647));
}

TEST(SampleConversion, EmptyOrNegativeRequestsTouchNothing) {
    const float samples[2] = {0.5f, 0.5f};
    Bytes buffer(8, kOld);
    // Four refused requests share one buffer and one check: a zero count, a negative count, a
    // negative offset, which would point before the buffer, and a null source.
    convertToDriver(samples, 0, ASIOSTInt32LSB, buffer.data(), 0);
    convertToDriver(samples, 0, ASIOSTInt32LSB, buffer.data(), -4);
    convertToDriver(samples, -1, ASIOSTInt32LSB, buffer.data(), 2);
    convertToDriver(nullptr, 0, ASIOSTInt32LSB, buffer.data(), 2);
    EXPECT_EQ(buffer, Bytes(8, kOld));
    std::vector<float> first(2, -9.0f);
    // A negative count for the first destination must not become a huge unsigned length.
    convertFromDriver(buffer.data(), ASIOSTInt32LSB, first.data(), -2, nullptr, 0);
    EXPECT_EQ(first, std::vector<float>(2, -9.0f));
}

// Truncation toward zero of x × (2^k − 1), exactly: a float's 24 bits times 31 fit the 64 bits of
// long double's mantissa.
std::int64_t exactTruncation(float x, double scale) {
    // The product can need 24 + 31 = 55 bits, more than a double's 53, so this relies on a long
    // double that is wider than a double. The cast then drops the fraction: -0.5 * 8388607 =
    // -4194303.5 becomes -4194303.
    return static_cast<std::int64_t>(static_cast<long double>(x) * static_cast<long double>(scale));
}

struct WideFormat {
    ASIOSampleType type;
    double scale;
    // True when the value fills all four bytes. Otherwise only the low 24 bits are compared.
    bool fullWord;
};

TEST(SampleConversion, WideFormatsTruncateExactly) {
    const WideFormat formats[] = {{ASIOSTInt32LSB18, 131071.0, false},
                                  {ASIOSTInt32LSB20, 524287.0, false},
                                  {ASIOSTInt32LSB24, 8388607.0, false},
                                  {ASIOSTInt24LSB, 8388607.0, false},
                                  {ASIOSTInt32LSB, 2147483647.0, true}};
    std::mt19937 random(31u);
    for (const WideFormat& format : formats) {
        SCOPED_TRACE(testing::Message() << "type " << format.type);
        // Random levels, and levels just beside whole products, where a rounded product would
        // truncate to the wrong side.
        std::vector<float> samples{1.0f, -1.0f, 0.0f, 1e-30f, -1e-30f};
        std::uniform_real_distribution<float> level(-1.0f, 1.0f);
        // Draws from the whole range of integers the format can put out, negative ones included.
        std::uniform_int_distribution<std::int64_t> whole(-static_cast<std::int64_t>(format.scale),
                                                          static_cast<std::int64_t>(format.scale));
        // Starts at 5 samples and adds four per round, so it stops at 4005. That is no multiple of
        // four, and the leftover path runs too.
        while (samples.size() < 4003) {
            samples.push_back(level(random));
            const float beside = static_cast<float>(static_cast<double>(whole(random)) / format.scale);
            // The neighbours on both sides put the product just above or just below a whole
            // number. A product slightly under 3 must truncate to 2, but if it were first rounded
            // up to 3 the result would be a step too high.
            samples.push_back(std::nextafter(beside, 2.0f));
            samples.push_back(std::nextafter(beside, -2.0f));
            samples.push_back(beside);
        }
        const auto size = static_cast<std::size_t>(sampleTypeSize(format.type));
        Bytes buffer(samples.size() * size);
        convertToDriver(samples.data(), 0, format.type, buffer.data(), static_cast<int>(samples.size()));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            std::uint32_t word = 0;
            // Copies three or four bytes into the low end of a zeroed word, which again needs a
            // little-endian host. The packed format leaves the top byte at 0.
            std::memcpy(&word, buffer.data() + i * size, size);
            // Every format here but the full 32-bit one writes the low three bytes of the value.
            const std::uint32_t mask = format.fullWord ? 0xFFFFFFFFu : 0xFFFFFFu;
            const std::int64_t exact = exactTruncation(samples[i], format.scale);
            if (format.fullWord) {
                // Formed in double precision: a product of a tiny sample may round to the next
                // whole number before truncation, one step of 2^-31 off.
                ASSERT_NEAR(static_cast<double>(static_cast<std::int32_t>(word)), static_cast<double>(exact), 1.0)
                    << "sample " << i << " = " << samples[i];
            } else {
                // Masking both sides makes negative values comparable: -131071 is 0xFFFE0001, and
                // its low three bytes 0xFE0001 are what the buffer holds.
                ASSERT_EQ(word & mask, static_cast<std::uint32_t>(exact) & mask)
                    << "sample " << i << " = " << samples[i];
            }
        }
    }
}

}  // namespace
