// The layouts are pinned by static_asserts in the header; this checks the values a plug-in
// compares against, which a typo would break without changing any size.
#include "VstAbi.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(VstAbi, ConstantsHaveTheirPublishedValues) {
    EXPECT_EQ(vst::kEffectMagic, 0x56737450);
    char magic[4];
    std::memcpy(magic, "PtsV", 4);  // little-endian bytes of 'VstP'
    std::int32_t fromBytes = 0;
    std::memcpy(&fromBytes, magic, 4);
    EXPECT_EQ(fromBytes, vst::kEffectMagic);
    EXPECT_EQ(vst::kVstTempoValid, 0x400);
    EXPECT_EQ(vst::effFlagsCanReplacing, 16);
    EXPECT_EQ(vst::effFlagsProgramChunks, 32);
    EXPECT_EQ(vst::effProcessEvents, 25);
    EXPECT_EQ(vst::effSetEditKnobMode, 61);
    EXPECT_EQ(vst::audioMasterGetVendorString, 32);
    EXPECT_EQ(vst::audioMasterSizeWindow, 15);
}

TEST(VstAbi, MidiEventByteSizeExcludesTypeAndByteSizeFields) {
    VstMidiEvent event{};
    event.byteSize = sizeof(VstMidiEvent) - 8;
    EXPECT_EQ(event.byteSize, 24);
}
