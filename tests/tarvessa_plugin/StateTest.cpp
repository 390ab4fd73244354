// Parameters, programs and the state chunk, as a host reads and writes them.
#include "tests/tarvessa_plugin/Patches.h"
#include "tests/tarvessa_plugin/PluginHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace tarvessatest {
namespace {

// Drives the built plug-in through its effect structure and dispatch opcodes. Each test gets a
// fresh instance in host, and the helpers turn raw opcode calls into strings, byte vectors and
// value lists that can be compared. Restore tests take a chunk from one instance and feed it to a
// second, so matching state has to come from the chunk. The bad-chunk suite damages a good chunk
// in one way per case, then compares the instance that refused it with a twin that never saw it,
// in state and in sound.
class TarvessaState : public ::testing::Test {
protected:
    PluginHost host{TARVESSA_PLUGIN_PATH};
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test calls into a
    // plug-in that did not load.
    void SetUp() override { ASSERT_TRUE(host.loaded()); }

    // Asks for a text into a buffer of `size` bytes surrounded by guard bytes, and checks that the
    // plug-in wrote inside it and terminated the text.
    std::string text(std::int32_t opcode, std::int32_t index, std::size_t size) {
        // Eight guard bytes lie on each side. For size 9 the buffer has 25 bytes: the text may use
        // 8 to 16, and 0 to 7 and 17 to 24 must stay '#'.
        std::vector<char> buffer(size + 16, '#');
        dispatchInto(opcode, index, buffer.data() + 8);
        for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(buffer[i], '#') << "wrote before the buffer";
        for (std::size_t i = size + 8; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << "wrote past the buffer";
        // The search stops at the end of the allowed area, so an unterminated text is reported
        // without reading further. As the area starts full of '#', a call that writes nothing
        // fails too.
        const auto end = std::find(buffer.begin() + 8, buffer.begin() + 8 + static_cast<std::ptrdiff_t>(size), '\0');
        EXPECT_NE(end, buffer.begin() + 8 + static_cast<std::ptrdiff_t>(size)) << "text not terminated";
        return std::string(buffer.begin() + 8, end);
    }
    void dispatchInto(std::int32_t opcode, std::int32_t index, char* buffer) {
        host.dispatch(opcode, index, 0, buffer);
    }

    // Index 0 asks for the whole bank and 1 for the current program. The plug-in hands out a
    // pointer to its own memory and returns the size, so the bytes are copied here and no longer
    // depend on later calls.
    std::vector<std::uint8_t> chunk(bool wholeBank) {
        void* data = nullptr;
        const std::intptr_t size = host.dispatch(vst::effGetChunk, wholeBank ? 0 : 1, 0, &data);
        EXPECT_GT(size, 0);
        EXPECT_NE(data, nullptr);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        return {bytes, bytes + size};
    }
    // Uses the same index as chunk(): 0 for a bank, 1 for a program. The result is 1 when the
    // plug-in takes the chunk and 0 when it refuses.
    std::intptr_t setChunk(std::vector<std::uint8_t> bytes, bool wholeBank = true) {
        return host.dispatch(vst::effSetChunk, wholeBank ? 0 : 1, static_cast<std::intptr_t>(bytes.size()),
                             bytes.data());
    }

    std::vector<float> parameters() {
        std::vector<float> values;
        for (int i = 0; i < host.effect()->numParams; ++i) values.push_back(host.parameter(i));
        return values;
    }
    // The 25 bytes hold 24 characters and the terminator. Reading by index leaves the current
    // program alone.
    std::vector<std::string> programNames() {
        std::vector<std::string> names;
        for (int i = 0; i < host.effect()->numPrograms; ++i)
            names.push_back(text(vst::effGetProgramNameIndexed, i, 25));
        return names;
    }
};

TEST_F(TarvessaState, DescribesItselfAsASynthWithChunksAndAnEditor) {
    const AEffect* effect = host.effect();
    EXPECT_EQ(effect->numParams, kParameterCount);
    EXPECT_EQ(effect->numPrograms, 16);
    EXPECT_EQ(effect->numInputs, 0);
    EXPECT_EQ(effect->numOutputs, 2);
    for (std::int32_t flag :
         {vst::effFlagsHasEditor, vst::effFlagsCanReplacing, vst::effFlagsProgramChunks, vst::effFlagsIsSynth})
        EXPECT_NE(effect->flags & flag, 0) << flag;
    EXPECT_EQ(host.dispatch(vst::effGetPlugCategory), 2);
    EXPECT_EQ(host.dispatch(vst::effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")), 1);
    // In the VST interface -1 is a definite no, while 0 would mean "don't know".
    EXPECT_EQ(host.dispatch(vst::effCanDo, 0, 0, const_cast<char*>("sendVstMidiEvent")), -1);
    EXPECT_EQ(text(vst::effGetEffectName, 0, 33), "Tarvessa");
}

TEST_F(TarvessaState, ParameterTextsFitTheHostsSmallBuffers) {
    // Turn every parameter through its range: the display text changes with the value.
    for (float value : {0.0f, 0.37f, 1.0f}) {
        // All values are set before any text is read, because one text can depend on another
        // parameter: the LFO rate reads as a note or in Hz according to kLfoSync.
        for (int i = 0; i < kParameterCount; ++i) host.setParameter(i, value);
        for (int i = 0; i < kParameterCount; ++i) {
            // Nine bytes are eight characters and the terminator, so a longer text would hit the
            // guard bytes.
            const std::string name = text(vst::effGetParamName, i, 9);
            EXPECT_FALSE(name.empty()) << i;
            // The label itself may be empty, so only the bounds and terminator checks inside
            // text() count here.
            text(vst::effGetParamLabel, i, 9);
            EXPECT_FALSE(text(vst::effGetParamDisplay, i, 9).empty()) << name << " at " << value;
        }
    }
    host.setParameter(kCutoff, 1.0f);
    EXPECT_EQ(text(vst::effGetParamDisplay, kCutoff, 9), "20000");
    EXPECT_EQ(text(vst::effGetParamLabel, kCutoff, 9), "Hz");
    host.setParameter(kVolume, 0.0f);
    EXPECT_EQ(text(vst::effGetParamDisplay, kVolume, 9), "-inf");
    // Even for an index one past the end the plug-in must write a terminator, or text() would find
    // only '#'.
    EXPECT_EQ(text(vst::effGetParamName, kParameterCount, 9), "");
}

TEST_F(TarvessaState, SetParameterKeepsValuesInRange) {
    host.setParameter(kCutoff, 1.7f);
    EXPECT_EQ(host.parameter(kCutoff), 1.0f);
    host.setParameter(kCutoff, -2.0f);
    EXPECT_EQ(host.parameter(kCutoff), 0.0f);
    // NaN compares false with every bound, so a clamp made of plain comparisons could let it
    // through.
    host.setParameter(kCutoff, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(host.parameter(kCutoff), 0.0f);
    host.setParameter(kParameterCount, 0.5f);  // out of range: ignored
    EXPECT_EQ(host.parameter(kParameterCount), 0.0f);
}

TEST_F(TarvessaState, ProgramNamesAreKeptToTwentyFourCharacters) {
    host.dispatch(vst::effSetProgram, 0, 3);
    EXPECT_EQ(host.dispatch(vst::effGetProgram), 3);
    // A writable array, because dispatch takes a non-const pointer.
    char longName[] = "A name much longer than twenty-four characters";
    host.dispatch(vst::effSetProgramName, 0, 0, longName);
    EXPECT_EQ(text(vst::effGetProgramName, 0, 25), std::string(longName, 24));
    EXPECT_EQ(text(vst::effGetProgramNameIndexed, 3, 25), std::string(longName, 24));
    // Programs run from 0 to 15, so 16 is the first index that must be refused.
    EXPECT_EQ(host.dispatch(vst::effGetProgramNameIndexed, 16, 0, longName), 0);
}

TEST_F(TarvessaState, ProgramsKeepTheirOwnEdits) {
    // The edit goes into program 0, which is current in a fresh instance. Switching away and back
    // must neither lose it nor carry it into program 1.
    host.setParameter(kResonance, 0.9f);
    host.dispatch(vst::effSetProgram, 0, 1);
    EXPECT_NE(host.parameter(kResonance), 0.9f);
    host.dispatch(vst::effSetProgram, 0, 0);
    EXPECT_EQ(host.parameter(kResonance), 0.9f);
    host.dispatch(vst::effSetProgram, 0, 99);  // no such program: nothing changes
    EXPECT_EQ(host.dispatch(vst::effGetProgram), 0);
}

TEST_F(TarvessaState, BankChunkRestoresEveryParameterAndProgramName) {
    for (int program = 0; program < 16; ++program) {
        host.dispatch(vst::effSetProgram, 0, program);
        std::string name = "Saved program " + std::to_string(program);
        host.dispatch(vst::effSetProgramName, 0, 0, name.data());
        // Gives values from 0.0 to 1.0 in tenths. Program 2, parameter 3 gets (21 + 6) % 11 = 5,
        // so 0.5. Neighbouring parameters and neighbouring programs differ, so values restored to
        // the wrong place are noticed.
        for (int i = 0; i < kParameterCount; ++i)
            host.setParameter(i, static_cast<float>((i * 7 + program * 3) % 11) / 10.0f);
    }
    host.dispatch(vst::effSetProgram, 0, 9);
    const std::vector<float> saved = parameters();
    const std::vector<std::string> names = programNames();
    std::vector<std::vector<float>> perProgram;
    for (int program = 0; program < 16; ++program) {
        host.dispatch(vst::effSetProgram, 0, program);
        perProgram.push_back(parameters());
    }
    // The loop above ends on program 15. Selecting 9 again makes it the current program stored in
    // the chunk, which the other instance must then report.
    host.dispatch(vst::effSetProgram, 0, 9);
    const std::vector<std::uint8_t> bank = chunk(true);

    PluginHost other(TARVESSA_PLUGIN_PATH);
    ASSERT_EQ(other.dispatch(vst::effSetChunk, 0, static_cast<std::intptr_t>(bank.size()),
                             const_cast<std::uint8_t*>(bank.data())),
              1);
    EXPECT_EQ(other.dispatch(vst::effGetProgram), 9);
    // Compared before the loop below changes program, so this shows that the restored program is
    // already in use.
    for (int i = 0; i < kParameterCount; ++i) EXPECT_EQ(other.parameter(i), saved[static_cast<std::size_t>(i)]) << i;
    for (int program = 0; program < 16; ++program) {
        char name[25] = {};
        other.dispatch(vst::effGetProgramNameIndexed, program, 0, name);
        EXPECT_EQ(name, names[static_cast<std::size_t>(program)]);
        other.dispatch(vst::effSetProgram, 0, program);
        for (int i = 0; i < kParameterCount; ++i)
            EXPECT_EQ(other.parameter(i), perProgram[static_cast<std::size_t>(program)][static_cast<std::size_t>(i)]);
    }
}

TEST_F(TarvessaState, ProgramChunkReplacesOnlyTheCurrentProgram) {
    host.setParameter(kCutoff, 0.25f);
    std::string name = "Just this one";
    host.dispatch(vst::effSetProgramName, 0, 0, name.data());
    const std::vector<std::uint8_t> program = chunk(false);

    PluginHost other(TARVESSA_PLUGIN_PATH);
    // The chunk was taken from program 0 but must land in 4, the receiver's current program.
    // Program 5 is the witness that its neighbour is untouched.
    other.dispatch(vst::effSetProgram, 0, 4);
    char before[25] = {};
    other.dispatch(vst::effGetProgramNameIndexed, 5, 0, before);
    ASSERT_EQ(other.dispatch(vst::effSetChunk, 1, static_cast<std::intptr_t>(program.size()),
                             const_cast<std::uint8_t*>(program.data())),
              1);
    char current[25] = {};
    other.dispatch(vst::effGetProgramName, 0, 0, current);
    EXPECT_STREQ(current, "Just this one");
    EXPECT_EQ(other.parameter(kCutoff), 0.25f);
    char after[25] = {};
    other.dispatch(vst::effGetProgramNameIndexed, 5, 0, after);
    EXPECT_STREQ(after, before);
}

// One way to spoil a good chunk. The name becomes part of the test's name, and damage edits the
// bytes in place; it is a plain function pointer, so the lambdas given to it cannot capture
// anything.
struct BadChunk {
    const char* name;
    void (*damage)(std::vector<std::uint8_t>&);
};

class TarvessaBadChunk : public TarvessaState, public ::testing::WithParamInterface<BadChunk> {};

TEST_P(TarvessaBadChunk, IsRefusedAndChangesNothing) {
    // Taken before the changes below, so the chunk describes another state, with program 0
    // current. Had any of it been applied, the comparisons would show it.
    std::vector<std::uint8_t> bytes = chunk(true);
    GetParam().damage(bytes);

    host.dispatch(vst::effSetProgram, 0, 2);
    host.setParameter(kCutoff, 0.123f);
    const std::vector<std::string> namesBefore = programNames();
    setPlainSine(host);
    host.noteOn(69, 100);
    host.render(2048);

    // The twin gets the same program, value, patch, note and render calls in the same order. Any
    // of them changed for host must be changed here too, or the final sample comparison fails for
    // the wrong reason.
    PluginHost twin(TARVESSA_PLUGIN_PATH);
    twin.dispatch(vst::effSetProgram, 0, 2);
    twin.setParameter(kCutoff, 0.123f);
    setPlainSine(twin);
    twin.noteOn(69, 100);
    twin.render(2048);

    EXPECT_EQ(setChunk(bytes), 0);
    EXPECT_EQ(setChunk(bytes, false), 0);
    EXPECT_EQ(host.dispatch(vst::effGetProgram), 2);
    // The expected values come from the twin, since setPlainSine may have changed parameters after
    // the cutoff was set.
    EXPECT_EQ(parameters(), [&] {
        std::vector<float> expected;
        for (int i = 0; i < kParameterCount; ++i) expected.push_back(twin.parameter(i));
        return expected;
    }());
    EXPECT_EQ(programNames(), namesBefore);
    // The sound goes on exactly as in an instance that never saw the chunk.
    EXPECT_EQ(host.render(4096), twin.render(4096));
}

// Writes the low byte first: 0x40000000 becomes 00 00 00 40. There is no bounds check, so at + 4
// must not exceed the size.
void putU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Rewrites the checksum so that only the named fault remains.
void resign(std::vector<std::uint8_t>& bytes) {
    // This is 32-bit FNV-1a: XOR the byte in, then multiply, wrapping at 32 bits. The last four
    // bytes hold the checksum and are left out. The chunk must have at least four bytes, or the
    // write position below would wrap.
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i + 4 < bytes.size(); ++i) {
        hash ^= bytes[i];
        hash *= 16777619u;
    }
    putU32(bytes, bytes.size() - 4, hash);
}

// Offsets used here: magic at 0, version at 4, parameter count at 8, current program at 16, then
// the first program's 24-byte name at 20 and its first value at 44. 0x40000000 is the float 2.0,
// above the allowed 1. Cases without resign keep whatever bytes stand at the end as their
// checksum. "Empty" keeps one byte, so its pointer is not null; NullOrEmptyChunkIsRefused covers
// null.
INSTANTIATE_TEST_SUITE_P(
    Faults, TarvessaBadChunk,
    ::testing::Values(
        BadChunk{"Truncated", [](std::vector<std::uint8_t>& b) { b.resize(b.size() - 1); }},
        BadChunk{"CutInHalf", [](std::vector<std::uint8_t>& b) { b.resize(b.size() / 2); }},
        BadChunk{"Empty", [](std::vector<std::uint8_t>& b) { b.clear(); b.push_back(0); }},
        BadChunk{"Foreign", [](std::vector<std::uint8_t>& b) { for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 7); }},
        BadChunk{"OtherMagic", [](std::vector<std::uint8_t>& b) { b[0] = 'X'; resign(b); }},
        BadChunk{"NewerVersion", [](std::vector<std::uint8_t>& b) { b[4] = 2; resign(b); }},
        BadChunk{"OtherParameterCount", [](std::vector<std::uint8_t>& b) { putU32(b, 8, kParameterCount + 1); resign(b); }},
        BadChunk{"CurrentProgramOutOfRange", [](std::vector<std::uint8_t>& b) { putU32(b, 16, 16); resign(b); }},
        BadChunk{"DamagedByte", [](std::vector<std::uint8_t>& b) { b[b.size() / 2] ^= 0x10; }},
        BadChunk{"ValueOutOfRange", [](std::vector<std::uint8_t>& b) { putU32(b, 20 + 24, 0x40000000u); resign(b); }},
        BadChunk{"TrailingBytes", [](std::vector<std::uint8_t>& b) { b.push_back(0); resign(b); }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TarvessaFiles, AnIconNamedAfterTheInstrumentLiesBesideTheLibrary) {
    const std::filesystem::path icon = std::filesystem::path(TARVESSA_PLUGIN_PATH).parent_path() / "Tarvessa.ico";
    std::ifstream in(icon, std::ios::binary);
    ASSERT_TRUE(in) << icon;
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 22 bytes are the 6-byte header and one 16-byte directory entry, the least that the reads
    // below need.
    ASSERT_GE(bytes.size(), 22u);
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    EXPECT_EQ(u16(0), 0u);
    EXPECT_EQ(u16(2), 1u);  // an icon
    bool has64 = false;
    for (unsigned entry = 0; entry < u16(4); ++entry) {
        // Entries follow the header directly: entry 0 starts at 6, entry 1 at 22. Within an entry
        // the width is at 0, the image size at 8 and its offset at 12.
        const std::size_t at = 6 + 16 * entry;
        ASSERT_LE(at + 16, bytes.size());
        // The cast widens the sum, so with a 64-bit size_t a huge offset plus size cannot wrap
        // round and pass.
        EXPECT_LE(static_cast<std::size_t>(u32(at + 12)) + u32(at + 8), bytes.size()) << "image outside the file";
        has64 = has64 || bytes[at] == 64;
    }
    EXPECT_TRUE(has64);
}

TEST_F(TarvessaState, NullOrEmptyChunkIsRefused) {
    EXPECT_EQ(host.dispatch(vst::effSetChunk, 0, 0, nullptr), 0);
    // Claims 100 bytes behind a null pointer, so the pointer has to be checked as well as the
    // size.
    EXPECT_EQ(host.dispatch(vst::effSetChunk, 0, 100, nullptr), 0);
}

}  // namespace
}  // namespace tarvessatest
