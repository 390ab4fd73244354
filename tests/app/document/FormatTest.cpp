// The byte layout of documents: the example window written and read back in both state
// branches, the single encodings, the tolerance for unreadable items and the refusal of
// malformed counts.

#include "app/document/DocumentFormat.h"
#include "tests/app/document/TestDocuments.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using namespace documenttest;

// Holds the encoder and the decoder to literal byte strings, so that the two cannot drift together
// unnoticed. Tests build a window from exampleWindow, compare encodeDocument's output with
// kExamplePrefix plus a state, then decode it through decodeOrFail and compare the fields. Reading
// has three outcomes: an item is read, an item is unreadable and reading stops there without an
// error, or a count is negative or promises more bytes than are left and the whole document is
// refused. The helper here compares settings and state kind; chunk and parameter values are
// checked in the tests themselves.
void expectSameWindow(const StandaloneDocument& expected, const StandaloneDocument& actual) {
    EXPECT_EQ(expected.instrumentName, actual.instrumentName);
    EXPECT_EQ(expected.midiInName, actual.midiInName);
    EXPECT_EQ(expected.midiChannel, actual.midiChannel);
    EXPECT_EQ(expected.octaveShift, actual.octaveShift);
    EXPECT_EQ(expected.keyRangeEnabled, actual.keyRangeEnabled);
    EXPECT_EQ(expected.lowKey, actual.lowKey);
    EXPECT_EQ(expected.highKey, actual.highKey);
    EXPECT_EQ(expected.outputName, actual.outputName);
    EXPECT_EQ(expected.inputName, actual.inputName);
    EXPECT_EQ(expected.stateKind, actual.stateKind);
}

// For documents that must be accepted. A refusal is recorded as a failure and an empty document is
// returned, so the caller's checks still run without touching an empty optional. EXPECT is needed
// because gtest's ASSERT macros cannot be used in a function that returns a value.
StandaloneDocument decodeOrFail(const std::string& bytes, const StandaloneDocument& defaults = {}) {
    const auto decoded = decodeDocument(bytes, defaults);
    EXPECT_TRUE(decoded.has_value()) << "refused: " << bytes;
    return decoded.value_or(StandaloneDocument{});
}

// ---- the example, both branches ----

TEST(DocumentFormat, ExampleWithChunkIsWrittenByteForByteAndReadBack) {
    // Bytes that text handling would spoil: the zero would end a C string, and \xff is negative
    // where char is signed.
    const std::vector<char> chunk{'\x01', '\0', '\xff'};
    const StandaloneDocument window = withChunk(exampleWindow(), chunk);

    const std::string bytes = encodeDocument(window);
    // The zero byte is appended as a char, because a plain literal converted to a string would
    // stop at it.
    EXPECT_EQ(kExamplePrefix + "0 3 \x01"s + '\0' + "\xff", bytes);
    // The prefix is 39 bytes and "0 3 " adds 4, which makes 43 before the three chunk bytes.
    EXPECT_EQ(43u + 3u, bytes.size());

    const StandaloneDocument read = decodeOrFail(bytes);
    expectSameWindow(window, read);
    EXPECT_EQ(chunk, read.chunk);
    EXPECT_EQ(bytes, encodeDocument(read));
}

TEST(DocumentFormat, ExampleWithParametersIsWrittenByteForByteAndReadBack) {
    // The middle value has more digits than the format keeps, so it comes back as 0.123457 and not
    // as the value put in.
    const StandaloneDocument window = withParameters(exampleWindow(), {0.5f, 0.123456789f, 1.0f}, "Init Patch");

    const std::string bytes = encodeDocument(window);
    EXPECT_EQ(kExamplePrefix + "1 3 0.5 0.123457 1 " + programBlock("Init Patch"), bytes);

    const StandaloneDocument read = decodeOrFail(bytes);
    expectSameWindow(window, read);
    EXPECT_EQ(3, read.parameterCount);
    ASSERT_EQ(3u, read.parameters.size());
    EXPECT_FLOAT_EQ(0.5f, read.parameters[0]);
    EXPECT_FLOAT_EQ(0.123457f, read.parameters[1]);
    EXPECT_FLOAT_EQ(1.0f, read.parameters[2]);
    EXPECT_EQ("Init Patch", read.programName);
    // Rounding happens once: a value already cut to six digits is written with the same six digits
    // again, so saving repeatedly does not change the file.
    EXPECT_EQ(bytes, encodeDocument(read));
}

// ---- single items ----

TEST(DocumentFormat, EmptyNameAndEmptyChunkAreADigitZeroAndOneSpace) {
    StandaloneDocument window = withChunk(exampleWindow(), {});
    window.instrumentName.clear();
    const std::string bytes = encodeDocument(window);
    EXPECT_EQ("1 0 4 none0 0 0 0 127 5 Out 10 0 0 ", bytes);

    // The defaults carry a name and a one-byte chunk on purpose. A count of 0 is a value that was
    // read, so it must replace both with nothing instead of leaving the default in place.
    const StandaloneDocument read = decodeOrFail(bytes, withChunk(exampleWindow(), {'x'}));
    EXPECT_EQ("", read.instrumentName);
    EXPECT_EQ("none", read.midiInName);
    EXPECT_TRUE(read.hasChunk());
    EXPECT_TRUE(read.chunk.empty());
}

TEST(DocumentFormat, NameEndingInDigitsIsSeparatedFromTheNextCountByItsLength) {
    StandaloneDocument window = withChunk(exampleWindow(), {'a'});
    window.outputName = "Out 12";
    window.inputName = "In 3";
    const std::string bytes = encodeDocument(window);
    // Splits as "6 Out 12", "4 In 3", "0 " for the chunk kind and "1 a". No separator follows a
    // counted item, so the reader must take exactly as many bytes as the count says.
    EXPECT_NE(std::string::npos, bytes.find("6 Out 124 In 30 1 a"));
    const StandaloneDocument read = decodeOrFail(bytes);
    EXPECT_EQ("Out 12", read.outputName);
    EXPECT_EQ("In 3", read.inputName);
}

TEST(DocumentFormat, NegativeSettingsAreWrittenWithTheirSign) {
    StandaloneDocument window = withChunk(exampleWindow(), {});
    window.octaveShift = -2;
    window.keyRangeEnabled = -1;
    window.lowKey = 36;
    window.highKey = 84;
    window.midiChannel = 16;
    const std::string bytes = encodeDocument(window);
    // After "none" come channel 16, octave shift -2, key range flag -1, low key 36 and high key
    // 84, in that order, each ended by one space.
    EXPECT_EQ("1 8 Tarvessa4 none16 -2 -1 36 84 5 Out 10 0 0 ", bytes);
    const StandaloneDocument read = decodeOrFail(bytes);
    expectSameWindow(window, read);
}

TEST(DocumentFormat, ZeroParametersAreFollowedDirectlyByTheProgramNameBlock) {
    const std::string bytes = encodeDocument(withParameters(exampleWindow(), {}, "Empty"));
    EXPECT_EQ(kExamplePrefix + "1 0 " + programBlock("Empty"), bytes);
    const StandaloneDocument read = decodeOrFail(bytes);
    EXPECT_TRUE(read.hasParameters());
    EXPECT_EQ(0, read.parameterCount);
    EXPECT_EQ("Empty", read.programName);
}

TEST(DocumentFormat, ProgramNameBlockHoldsAtMost24CharactersAndZeros) {
    const std::string bytes = encodeDocument(withParameters(exampleWindow(), {}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    // Of the 26 letters Y and Z are dropped. The 24 that stay and one closing zero fill the block
    // of 25, so the name in the file is zero-terminated even when it is cut.
    EXPECT_EQ(kExamplePrefix + "1 0 25 ABCDEFGHIJKLMNOPQRSTUVWX" + '\0', bytes);
}

struct FloatCase {
    float value;
    // The expected digits without the space that appendFloat puts after each value.
    const char* text;
};

TEST(DocumentFormat, FloatsKeepSixSignificantDigits) {
    // The notation changes at the usual %g limits: 0.0001 is still written plainly and 0.00001
    // becomes 1e-05, while 100000 stays plain and 1000000 becomes 1e+06. The last two rows lie
    // close to the smallest normal float and the largest finite one.
    const FloatCase cases[] = {
        {0.0f, "0"},
        {1.0f, "1"},
        {0.5f, "0.5"},
        {-0.25f, "-0.25"},
        {0.123456789f, "0.123457"},
        {0.0001f, "0.0001"},
        {0.00001f, "1e-05"},
        {100000.0f, "100000"},
        {1000000.0f, "1e+06"},
        {123456789.0f, "1.23457e+08"},
        {2e-38f, "2e-38"},
        {3.4e38f, "3.4e+38"},
    };
    for (const FloatCase& c : cases) {
        std::string text;
        appendFloat(text, c.value);
        EXPECT_EQ(std::string(c.text) + " ", text) << c.value;
        const std::string bytes = encodeDocument(withParameters(exampleWindow(), {c.value}, ""));
        const StandaloneDocument read = decodeOrFail(bytes);
        ASSERT_EQ(1u, read.parameters.size());
        // Compared with the text's value, not with c.value, because digits beyond the sixth are
        // gone after writing.
        EXPECT_FLOAT_EQ(std::strtof(c.text, nullptr), read.parameters[0]) << c.text;
    }
}

TEST(DocumentFormat, ReaderAcceptsThreeDigitExponentsAndSignedValues) {
    // None of these spellings is what the writer produces: it would write 1e-05, 0.5 and 7. The
    // reader therefore accepts more than the writer emits.
    const StandaloneDocument read = decodeOrFail(kExamplePrefix + "1 4 1e-005 +0.5 -2 7E+000 " + programBlock("P"));
    ASSERT_EQ(4u, read.parameters.size());
    EXPECT_FLOAT_EQ(1e-5f, read.parameters[0]);
    EXPECT_FLOAT_EQ(0.5f, read.parameters[1]);
    EXPECT_FLOAT_EQ(-2.0f, read.parameters[2]);
    EXPECT_FLOAT_EQ(7.0f, read.parameters[3]);
    EXPECT_EQ("P", read.programName);
}

// ---- tolerance ----

StandaloneDocument customDefaults() {
    // Values that differ from those in the test documents, so a check can tell a field that was
    // read from one that kept its default.
    StandaloneDocument defaults;
    defaults.midiChannel = 3;
    defaults.octaveShift = 1;
    defaults.lowKey = 10;
    defaults.highKey = 100;
    defaults.outputName = "default out";
    return defaults;
}

TEST(DocumentFormat, AnUnreadableIntegerLeavesItsFieldAndEveryLaterOneAtTheDefault) {
    // Channel 5 is read, then "x" stops the reading. The later 0, 0 and 127 are well formed but
    // ignored, so the keys stay at 10 and 100, and "0 3 abc" gives no chunk.
    const StandaloneDocument read = decodeOrFail("1 8 Tarvessa4 none5 x 0 0 127 5 Out 10 0 3 abc", customDefaults());
    EXPECT_EQ("Tarvessa", read.instrumentName);
    EXPECT_EQ("none", read.midiInName);
    EXPECT_EQ(5, read.midiChannel);
    EXPECT_EQ(1, read.octaveShift);
    EXPECT_EQ(10, read.lowKey);
    EXPECT_EQ(100, read.highKey);
    // A counted item that cannot be read is empty, and no state kind means no state.
    EXPECT_EQ("", read.outputName);
    EXPECT_FALSE(read.hasChunk());
    EXPECT_FALSE(read.hasParameters());
}

TEST(DocumentFormat, AnIntegerBeyondThirtyTwoBitsIsUnreadable) {
    const StandaloneDocument read = decodeOrFail("1 8 Tarvessa4 none99999999999 0 0 0 127 0 0 0 0 ", customDefaults());
    // 99999999999 exceeds 2147483647, the largest 32-bit value. It is neither clamped nor wrapped,
    // and the default 3 stays.
    EXPECT_EQ(3, read.midiChannel);
    EXPECT_FALSE(read.hasChunk());
}

TEST(DocumentFormat, ADocumentEndingBeforeItsStateRestoresNoState) {
    // A missing count is tolerated, unlike a count whose bytes are missing. The s suffixes give
    // the list one element type, std::string.
    for (const std::string& bytes : {kExamplePrefix, "1 8 Tarvessa"s, ""s, "1 "s}) {
        const StandaloneDocument read = decodeOrFail(bytes, customDefaults());
        EXPECT_EQ(-1, read.stateKind) << bytes;
    }
}

TEST(DocumentFormat, AnyVersionIsRead) {
    const StandaloneDocument read = decodeOrFail("7 8 Tarvessa4 none0 0 0 0 127 0 0 0 0 ");
    EXPECT_EQ("Tarvessa", read.instrumentName);
    EXPECT_TRUE(read.hasChunk());
}

TEST(DocumentFormat, AnotherStateKindRestoresNothingButIsNoError) {
    const StandaloneDocument read = decodeOrFail(kExamplePrefix + "2 3 abc");
    EXPECT_FALSE(read.hasChunk());
    EXPECT_FALSE(read.hasParameters());
}

TEST(DocumentFormat, ValuesBeyondTheInstrumentsParametersAreReadAndNotKept) {
    const std::string bytes = kExamplePrefix + "1 5 0.1 0.2 0.3 0.4 0.5 " + programBlock("Kept");
    // The 2 is how many values to keep. The other three are still consumed, since the program name
    // block starts only after the fifth, and parameterCount goes on reporting the file's 5.
    const auto read = decodeDocument(bytes, {}, 2);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(5, read->parameterCount);
    EXPECT_EQ((std::vector<float>{0.1f, 0.2f}), read->parameters);
    EXPECT_EQ("Kept", read->programName);
}

TEST(DocumentFormat, MissingParameterValuesReadAsZero) {
    // The count promises five values and the text ends after two. Unlike a counted item cut short,
    // this is no refusal; the missing program name is empty.
    const StandaloneDocument read = decodeOrFail(kExamplePrefix + "1 5 0.25 0.75");
    EXPECT_EQ(5, read.parameterCount);
    EXPECT_FLOAT_EQ(0.25f, read.parameterValue(0));
    EXPECT_FLOAT_EQ(0.75f, read.parameterValue(1));
    EXPECT_EQ(0.0f, read.parameterValue(2));
    EXPECT_EQ(0.0f, read.parameterValue(4));
    EXPECT_EQ("", read.programName);
}

// A value a stream would not read ends the values there: it and the ones after it read as 0.0.
TEST(DocumentFormat, AValueThatIsNoFiniteFloatIsUnreadable) {
    // Words that strtof itself would accept, and numbers beyond the float range, which ends near
    // 3.4028e38.
    const char* const cases[] = {"nan", "NaN", "-nan", "inf", "-inf", "+inf", "infinity", "1e39", "-3.5e38"};
    for (const char* text : cases) {
        const StandaloneDocument read =
            decodeOrFail(kExamplePrefix + "1 3 0.25 " + text + " 0.75 " + programBlock("P"));
        // The well-formed 0.75 is not kept either, and the intact name block behind it is not
        // read.
        EXPECT_EQ((std::vector<float>{0.25f}), read.parameters) << text;
        EXPECT_EQ(0.0f, read.parameterValue(1)) << text;
        EXPECT_EQ("", read.programName) << text;
    }
}

TEST(DocumentFormat, AHugeParameterCountWithoutValuesCostsNothing) {
    const StandaloneDocument read = decodeOrFail(kExamplePrefix + "1 2147483647 0.5 ");
    EXPECT_EQ(std::numeric_limits<int>::max(), read.parameterCount);
    // Storage follows the values found, not the count, so a few bytes of file cannot demand room
    // for two billion floats.
    EXPECT_EQ(1u, read.parameters.size());
}

TEST(DocumentFormat, AProgramNameLongerThanAPlugInHasRoomForIsCut) {
    // The count 30 is honest, 26 letters and 4 digits, so the item is accepted and only its first
    // 24 characters are kept.
    const StandaloneDocument read = decodeOrFail(kExamplePrefix + "1 0 30 ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
    EXPECT_EQ("ABCDEFGHIJKLMNOPQRSTUVWX", read.programName);
}

TEST(DocumentFormat, NamesEndAtTheirFirstZeroByte) {
    // The count 6 covers "Tar", the zero and "xy". All six bytes are consumed although the name
    // ends at the zero, otherwise "4 none" would not be found. The s suffix keeps the literal from
    // ending at that zero.
    const StandaloneDocument read = decodeOrFail("1 6 Tar\0xy4 none0 0 0 0 127 0 0 0 0 "s);
    EXPECT_EQ("Tar", read.instrumentName);
    EXPECT_EQ("none", read.midiInName);
}

// ---- refusal ----

struct MalformedCase {
    const char* what;
    // A std::string because several rows are built from kExamplePrefix, and a pointer into such a
    // temporary would dangle.
    std::string bytes;
};

TEST(DocumentFormat, NegativeAndOversizedCountsAreRefused) {
    const MalformedCase cases[] = {
        {"negative instrument name", "1 -1 Tarvessa4 none0 0 0 0 127 0 0 0 0 "},
        {"instrument name longer than the file", "1 2000000000 Tarvessa"},
        {"instrument name cut short", "1 8 Tarv"},
        {"negative port name", "1 8 Tarvessa-4 none0 0 0 0 127 0 0 0 0 "},
        {"port name longer than the rest", "1 8 Tarvessa400 none0 0 0 0 127 0 0 0 0 "},
        {"negative output name", "1 8 Tarvessa4 none0 0 0 0 127 -5 Out 10 0 0 "},
        {"negative input name", "1 8 Tarvessa4 none0 0 0 0 127 0 -1 0 0 "},
        {"oversized input name", "1 8 Tarvessa4 none0 0 0 0 127 0 99 0 0 "},
        {"negative chunk", kExamplePrefix + "0 -3 abc"},
        {"chunk longer than the file", kExamplePrefix + "0 2147483647 abc"},
        {"chunk cut short", kExamplePrefix + "0 3 ab"},
        {"chunk count without its bytes", kExamplePrefix + "0 3"},
        {"negative program name", kExamplePrefix + "1 1 0.5 -25 Init"},
        {"program name cut short", kExamplePrefix + "1 1 0.5 25 Init"},
    };
    for (const MalformedCase& c : cases) {
        EXPECT_FALSE(decodeDocument(c.bytes).has_value()) << c.what;
    }
}

TEST(DocumentFormat, AWholeDocumentCutAnywhereInsideACountedItemIsRefused) {
    const std::string whole = encodeDocument(withParameters(exampleWindow(), {0.5f}, "Init"));
    // The cuts leave 5 to 24 of the name block's 25 bytes and 1 to 9 of the chunk's 10, with the
    // count itself intact each time.
    const std::string chunked = encodeDocument(withChunk(exampleWindow(), std::vector<char>(10, 'c')));
    // Cut inside the program-name block and inside the chunk: the counts promise more than is left.
    for (std::size_t cut = whole.size() - 20; cut < whole.size(); ++cut)
        EXPECT_FALSE(decodeDocument(whole.substr(0, cut)).has_value()) << cut;
    for (std::size_t cut = chunked.size() - 9; cut < chunked.size(); ++cut)
        EXPECT_FALSE(decodeDocument(chunked.substr(0, cut)).has_value()) << cut;
}

}  // namespace
