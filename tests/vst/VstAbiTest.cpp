// The layouts are pinned by static_asserts beside their declarations, where the opcodes and flags
// are written as plain numbers; repeating those numbers here would check nothing. What is left is
// a value against where it really comes from: the magic number a plug-in stores is the four
// bytes "VstP" read as a big-endian word.
#include "instrument/vst/VstAbi.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(VstAbi, EffectMagicIsTheFourCharacterCodeVstP) {
    const unsigned char bigEndian[4] = {'V', 's', 't', 'P'};
    const std::int32_t fromCode =
        static_cast<std::int32_t>((std::uint32_t{bigEndian[0]} << 24) | (std::uint32_t{bigEndian[1]} << 16) |
                                  (std::uint32_t{bigEndian[2]} << 8) | bigEndian[3]);
    EXPECT_EQ(vst::kEffectMagic, fromCode);
    // In memory, on this little-endian machine, the word reads backwards.
    char stored[4];
    std::memcpy(stored, &vst::kEffectMagic, 4);
    EXPECT_EQ(std::string(stored, 4), "PtsV");
}
