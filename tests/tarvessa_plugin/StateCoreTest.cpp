// The parameter table, the factory programs and the chunk format, directly.
#include "plugins/tarvessa/state/Chunk.h"
#include "plugins/tarvessa/state/Parameters.h"
#include "plugins/tarvessa/state/Programs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>

namespace tarvessa {
namespace {

// Exercises the parameter table, the factory bank and the chunk functions with no plug-in instance
// loaded. Parameter values are floats from 0 to 1, and functions such as stepValue and cutoffHz
// convert them to and from steps or units, so the mapping tests mainly pin end points. The chunk
// tests rest on one pairing: readChunk must give back exactly what writeBankChunk wrote, and an
// empty optional for damaged or random bytes. The tests share no state, as each builds its own
// bank or value array.
TEST(TarvessaParameters, NamesAreShortUniqueAndDefaultsInRange) {
    std::set<std::string_view> names;
    for (int id = 0; id < kParameterCount; ++id) {
        const ParameterInfo& info = parameterInfo(id);
        EXPECT_FALSE(info.name.empty());
        EXPECT_LE(info.name.size(), kParameterTextMax) << info.name;
        // insert gives false in second when the name is already in the set, so a duplicate fails
        // at its second appearance.
        EXPECT_TRUE(names.insert(info.name).second) << info.name;
        EXPECT_GE(info.defaultValue, 0.0f);
        EXPECT_LE(info.defaultValue, 1.0f);
    }
}

TEST(TarvessaParameters, SteppedValuesRoundTrip) {
    for (int id = 0; id < kParameterCount; ++id) {
        const int steps = parameterInfo(id).steps;
        // A parameter whose steps is 0 never enters this loop, so only stepped ones are checked.
        for (int index = 0; index < steps; ++index) EXPECT_EQ(stepIndex(id, stepValue(id, index)), index) << id;
    }
    EXPECT_EQ(osc2Semitones(0.0f), -24);
    EXPECT_EQ(osc2Semitones(0.5f), 0);
    EXPECT_EQ(osc2Semitones(1.0f), 24);
    EXPECT_EQ(bendRangeSemitones(defaultParameters()[kBendRange]), 2);
}

TEST(TarvessaParameters, MappingsCoverTheirRanges) {
    EXPECT_NEAR(cutoffHz(0.0f), 20.0f, 1e-3);
    EXPECT_NEAR(cutoffHz(1.0f), 20000.0f, 1.0);
    EXPECT_NEAR(attackSeconds(0.0f), 0.002f, 1e-6);
    EXPECT_NEAR(releaseSeconds(1.0f), 10.0f, 1e-3);
    // Unity gain lies at a value of about 0.7071, not at the top of the range.
    EXPECT_NEAR(volumeGain(std::sqrt(0.5f)), 1.0f, 1e-5);
    // The length runs against the value: 0 gives the longest, 8 beats, and 1 the shortest, an
    // eighth of a beat.
    EXPECT_EQ(lfoSyncedBeats(0.0f), 8.0);
    EXPECT_EQ(lfoSyncedBeats(1.0f), 0.125);
}

TEST(TarvessaParameters, LfoRateReadsAsANoteWhenSynced) {
    ParameterArray values = defaultParameters();
    // About 0.464, midway between 6/14 and 7/14, so a small rounding error cannot move it to a
    // neighbouring step.
    values[kLfoRate] = 6.5f / 14.0f;
    values[kLfoSync] = 1.0f;
    EXPECT_STREQ(parameterDisplay(kLfoRate, values).text, "1/4");
    EXPECT_STREQ(parameterLabel(kLfoRate, values).text, "note");
    values[kLfoSync] = 0.0f;
    EXPECT_STREQ(parameterLabel(kLfoRate, values).text, "Hz");
}

TEST(TarvessaPrograms, FactoryNamesAreUniqueAndFit) {
    std::set<std::string_view> names;
    const ProgramBank bank = factoryBank();
    for (const Program& program : bank) {
        EXPECT_FALSE(program.nameView().empty());
        EXPECT_LE(program.nameView().size(), kProgramNameMax);
        EXPECT_TRUE(names.insert(program.nameView()).second) << program.nameView();
        for (float value : program.values) EXPECT_TRUE(value >= 0.0f && value <= 1.0f);
    }
}

TEST(TarvessaChunk, BankRoundTripsExactly) {
    ProgramBank bank = factoryBank();
    // This name is exactly 24 characters long, so a chunk that lost the last one would show up
    // here.
    bank[7].setName("Exactly twenty-four char");
    // Values are compared with plain equality below, so the float must survive unrounded.
    bank[7].values[kCutoff] = 0.3333f;
    const std::vector<std::uint8_t> bytes = writeBankChunk(bank, 7);
    const std::optional<ChunkContents> read = readChunk(bytes.data(), bytes.size());
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->wholeBank);
    EXPECT_EQ(read->currentProgram, 7);
    for (int i = 0; i < kProgramCount; ++i) {
        EXPECT_EQ(read->programs[static_cast<std::size_t>(i)].nameView(), bank[static_cast<std::size_t>(i)].nameView());
        EXPECT_EQ(read->programs[static_cast<std::size_t>(i)].values, bank[static_cast<std::size_t>(i)].values);
    }
}

TEST(TarvessaChunk, RandomBytesAreNeverTakenForAState) {
    // The fixed seed gives the same sequence in every run, so a failing round can be repeated.
    std::mt19937 random(7);
    const std::vector<std::uint8_t> good = writeBankChunk(factoryBank(), 0);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> bytes = round % 2 == 0 ? good : std::vector<std::uint8_t>(random() % 3000);
        // Each flip XORs a byte with 1 to 255, never 0, since a zero would leave that byte as it
        // was.
        if (round % 2 == 0) {
            // A few flipped bytes in an otherwise good chunk.
            for (int flips = 1 + static_cast<int>(random() % 3); flips > 0; --flips)
                bytes[random() % bytes.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
        } else {
            for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
            // With the right first four bytes the reader cannot refuse on the magic alone. Buffers
            // under four bytes have no room for it and stay random.
            if (bytes.size() >= 4) std::memcpy(bytes.data(), "TVSC", 4);
        }
        EXPECT_FALSE(readChunk(bytes.data(), bytes.size())) << "round " << round;
    }
}

}  // namespace
}  // namespace tarvessa
