// What the generic editor and the Program menu make of a plug-in's answers when they are wrong:
// texts without a terminator or longer than the interface allows, counts far beyond any
// instrument's or below zero, values that are no number or out of range, a current program the
// plug-in does not have. A scripted plug-in shows each; the real ones answer well.
#include "instrument/ParameterModel.h"
#include "instrument/vst/VstAbi.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// The room a plug-in is handed for a text; it may fill every byte of it.
constexpr std::size_t kRoomTheHostGives = 1024;

struct ScriptedPlugin {
    int parameters = 3;
    int programs = 2;
    std::string written = "Cutoff";  // what every text call writes, terminator included
    bool fillWholeRoom = false;      // writes 'X' into every byte given, no terminator
    std::intptr_t currentProgram = 0;
    float value = 0.5f;
    std::vector<std::pair<int, float>> set;
    std::vector<std::int32_t> opcodes;
    // Stays at -1 until a program is set, so a test can tell that none was chosen.
    std::intptr_t chosenProgram = -1;

    // The callbacks capture this object by address, so it must outlive the model and stay where it
    // is. In return, a field changed after the model is made takes effect on the next call, which
    // the tests rely on.
    ParameterModel model() {
        ParameterModel::Calls calls;
        calls.dispatch = [this](std::int32_t opcode, std::int32_t, std::intptr_t argument, void* ptr, float) {
            opcodes.push_back(opcode);
            if (opcode == vst::effGetProgram) return currentProgram;
            if (opcode == vst::effSetProgram) chosenProgram = argument;
            // Calls without a text buffer end here, before anything is written through the
            // pointer. The explicit type matters, because every return in this lambda must have
            // the same type as currentProgram.
            if (ptr == nullptr) return std::intptr_t{0};
            if (fillWholeRoom) {
                // Writes the full 1024 bytes, so the model must hand over a buffer at least that
                // large for every text.
                std::memset(ptr, 'X', kRoomTheHostGives);
            } else {
                // The extra byte is the terminator, so an empty text still writes one byte.
                std::memcpy(ptr, written.c_str(), written.size() + 1);
            }
            return std::intptr_t{1};
        };
        calls.parameterCount = [this] { return parameters; };
        calls.programCount = [this] { return programs; };
        calls.getParameter = [this](int) { return value; };
        calls.setParameter = [this](int index, float v) { set.emplace_back(index, v); };
        return ParameterModel(std::move(calls));
    }
};

TEST(ParameterModelTest, TextsAreCutAndTerminatedWhateverThePluginWrites) {
    struct Case {
        const char* what;
        std::string written;
        bool fillWholeRoom;
        std::string expected;
    };
    // The 22 characters of "Filter Envelope Amount" must come through whole, while 300 characters
    // and an unterminated buffer are both cut to kMaxTextLength.
    const Case cases[] = {
        {"a usual name", "Cutoff", false, "Cutoff"},
        {"longer than the published 8 characters", "Filter Envelope Amount", false, "Filter Envelope Amount"},
        {"longer than any window shows", std::string(300, 'n'), false,
         std::string(ParameterModel::kMaxTextLength, 'n')},
        {"no terminator in all the room given", "", true, std::string(ParameterModel::kMaxTextLength, 'X')},
        {"nothing written", "", false, ""},
    };
    for (const Case& c : cases) {
        ScriptedPlugin plugin;
        plugin.written = c.written;
        plugin.fillWholeRoom = c.fillWholeRoom;
        const ParameterModel model = plugin.model();
        // The script writes the same text for each opcode, so one expected string serves all five
        // readers, whichever call they make.
        EXPECT_EQ(model.parameterName(0), c.expected) << c.what;
        EXPECT_EQ(model.parameterDisplay(0), c.expected) << c.what;
        EXPECT_EQ(model.parameterLabel(0), c.expected) << c.what;
        EXPECT_EQ(model.programName(0), c.expected) << c.what;
        EXPECT_EQ(model.currentProgramName(), c.expected) << c.what;
    }
}

TEST(ParameterModelTest, CountsStayWithinBounds) {
    struct Case {
        int claimed;
        int parameters;
        int programs;
    };
    // Parameters and programs have separate limits. One more than kMaxParameters is cut for
    // parameters but passes unchanged for programs, and INT_MAX is cut to each one's own limit. A
    // count below zero becomes 0.
    const Case cases[] = {
        {41, 41, 41},
        {0, 0, 0},
        {-5, 0, 0},
        {ParameterModel::kMaxParameters + 1, ParameterModel::kMaxParameters, ParameterModel::kMaxParameters + 1},
        {INT_MAX, ParameterModel::kMaxParameters, ParameterModel::kMaxPrograms},
    };
    for (const Case& c : cases) {
        ScriptedPlugin plugin;
        plugin.parameters = c.claimed;
        plugin.programs = c.claimed;
        const ParameterModel model = plugin.model();
        EXPECT_EQ(model.parameterCount(), c.parameters) << c.claimed;
        EXPECT_EQ(model.programCount(), c.programs) << c.claimed;
    }
}

TEST(ParameterModelTest, ValuesAreKeptBetweenZeroAndOne) {
    ScriptedPlugin plugin;
    ParameterModel model = plugin.model();
    // NaN needs its own treatment: it compares false with both bounds, so an ordinary clamp would
    // let it through. It is shown as 0, while infinity clamps to 1 like any value that is too
    // large.
    const std::pair<float, float> readings[] = {{0.25f, 0.25f},
                                                {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                                                {-3.0f, 0.0f},
                                                {7.0f, 1.0f},
                                                {std::numeric_limits<float>::infinity(), 1.0f}};
    for (const auto& [answer, shown] : readings) {
        plugin.value = answer;
        // One model serves all readings, so value() must ask the plug-in each time and not keep an
        // earlier answer.
        EXPECT_EQ(model.value(0), shown) << answer;
    }

    model.setValue(1, 0.75f);
    // The script has 3 parameters, so 2 is the last valid index. The index is accepted and the
    // value 1.5 is passed on as 1.
    model.setValue(2, 1.5f);
    model.setValue(-1, 0.5f);  // not a parameter of the plug-in: never passed on
    model.setValue(3, 0.5f);
    // Four values were set, but only those for indices 1 and 2 may arrive. The assertion also
    // guards the indexing below.
    ASSERT_EQ(plugin.set.size(), 2u);
    EXPECT_EQ(plugin.set[0], std::make_pair(1, 0.75f));
    EXPECT_EQ(plugin.set[1], std::make_pair(2, 1.0f));
}

TEST(ParameterModelTest, ProgramsAreChosenOnlyAmongThePluginsOwn) {
    ScriptedPlugin plugin;
    plugin.programs = 4;
    ParameterModel model = plugin.model();
    // With 4 programs, 0 and 3 are the two ends of the valid range.
    for (const std::intptr_t answer : std::initializer_list<std::intptr_t>{0, 3}) {
        plugin.currentProgram = answer;
        EXPECT_EQ(model.currentProgram(), answer);
    }
    // 4 is the first number past the end. Any answer outside 0 to 3 is given as -1, which stands
    // for no current program.
    for (const std::intptr_t answer : std::initializer_list<std::intptr_t>{4, -1, INT_MAX}) {
        plugin.currentProgram = answer;
        EXPECT_EQ(model.currentProgram(), -1) << answer;
    }

    // The queries above were recorded too, so the list is emptied to leave only what setProgram()
    // sends.
    plugin.opcodes.clear();
    model.setProgram(2);
    EXPECT_EQ(plugin.chosenProgram, 2);
    // The whole list is compared: the change must be enclosed by the begin and end calls, in this
    // order, with no further call among them.
    EXPECT_EQ(plugin.opcodes,
              (std::vector<std::int32_t>{vst::effBeginSetProgram, vst::effSetProgram, vst::effEndSetProgram}));
    plugin.opcodes.clear();
    model.setProgram(4);
    model.setProgram(-1);
    // A program out of range is refused before the begin call, so the plug-in is not left inside
    // an unfinished change.
    EXPECT_TRUE(plugin.opcodes.empty());
}

}  // namespace
