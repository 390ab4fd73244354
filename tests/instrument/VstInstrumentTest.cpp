// VstInstrument against the fixture plug-in, which records every call it gets: the calls, their
// order and arguments, the routing of outputs and inputs, the MIDI filters and queue, the host
// callback, the editor and state calls, closing and failed loads.
#include "instrument/HostCallback.h"
#include "instrument/InstrumentCatalogue.h"
#include "instrument/VstInstrument.h"
#include "platform/MillisecondClock.h"
#include "tests/instrument/InstrumentTestSupport.h"
#include "tests/support/RecordedReports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace instrumenttest;

namespace {

// The arguments of one call to the notify callback. The context is kept as a bare pointer so that
// a test can check it is the very one it handed over.
struct Notification {
    std::int32_t slot;
    std::int32_t opcode;
    std::int32_t index;
    std::int32_t value;
    void* context;
};

// Points at the running test's list. The callback is a plain function whose context argument is
// itself checked by the tests, so the list is reached through this pointer; it is null between
// tests, and a call arriving then is ignored.
std::vector<Notification>* notifications = nullptr;

std::int32_t recordNotification(std::int32_t slot, std::int32_t opcode, std::int32_t index, std::int32_t value,
                                void* context) {
    if (notifications != nullptr) notifications->push_back({slot, opcode, index, value, context});
    return 0;
}

// Tests create their VstInstrument as a local in the test body, so it is destroyed before TearDown
// clears the notification pointer and before the catalogue and the fixture go away.
class VstInstrumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.reset();
        notifications = &notified;
    }
    void TearDown() override { notifications = nullptr; }

    // Loads the fixture as configured; the effect's id in the fixture's record.
    std::int32_t load(VstInstrument& instrument) {
        // A fatal assertion cannot be used in a function that returns a value, so a failed load
        // goes on. The id is that of the newest effect, so it has to be taken before another
        // instrument loads; with no effect at all it is -1.
        EXPECT_EQ(instrument.load(kFixtureName), 0);
        return fixture.effectCount() - 1;
    }

    // Dispatcher opcodes the effect received since `from`, in order; process calls appear as -1.
    std::vector<std::int32_t> opcodes(std::int32_t id, std::size_t from = 0) {
        // The start index counts recorded calls of all kinds, which is why tests take it from
        // callsOf(id).size() and not from the length of an earlier result. Other kinds of record
        // are skipped.
        std::vector<std::int32_t> result;
        const auto calls = fixture.callsOf(id);
        for (std::size_t i = from; i < calls.size(); ++i) {
            const auto& call = calls[i];
            if (call.kind == FixtureCallDispatcher) result.push_back(call.opcode);
            if (call.kind == FixtureCallProcess || call.kind == FixtureCallProcessReplacing) result.push_back(-1);
        }
        return result;
    }

    // The MIDI messages the effect received, packed again.
    std::vector<std::uint32_t> midiReceived(std::int32_t id) {
        // One entry for each effProcessEvents call, not for each event: the record keeps the bytes
        // of one message per call, so a call that carries a pedal release and a note off counts
        // once here.
        std::vector<std::uint32_t> result;
        for (const auto& call : fixture.callsOf(id)) {
            if (call.kind == FixtureCallDispatcher && call.opcode == vst::effProcessEvents) {
                result.push_back(packMidi(call.midi[0], call.midi[1], call.midi[2]));
            }
        }
        return result;
    }

    // With the default 44 frames a block is one sub-block and so one chance to send, which makes
    // the number of blocks the number of queued messages that can go out. Rendering adds to the
    // same buffers block after block; the tests using this look at calls and not at sound.
    void renderBlocks(VstInstrument& instrument, int blocks, int frames = 44) {
        DriverBuffers out(2, frames);
        for (int i = 0; i < blocks; ++i) instrument.render(nullptr, 0, out.table(), out.channels(), frames);
    }

    Fixture fixture;
    // The second name is a library without an entry point. It has to be catalogued too, so that
    // its load gets as far as looking for one.
    TemporaryCatalogue catalogue{{{kFixtureName, kPluginDir}, {kFixtureNoEntryName, kPluginDir}}};
    std::vector<Notification> notified;
};

// The mark opcodes() puts in for a process call, whichever of the two process functions was used.
constexpr std::int32_t kProcessCall = -1;

}  // namespace

TEST_F(VstInstrumentTest, LoadOpensAndResumesTheEffectBeforePublishingIt) {
    // Taken before the load, to show further down that loading leaves the working directory as it
    // found it.
    const std::string before = std::filesystem::current_path().string();
    VstInstrument instrument(3);
    EXPECT_EQ(instrument.effect(), nullptr);
    const std::int32_t id = load(instrument);
    ASSERT_GE(id, 0);

    EXPECT_EQ(instrument.effect(), fixture.effect(id));
    // The effect carries a pointer back to its instance, through which a request from the plug-in
    // can be matched to the instrument it belongs to.
    EXPECT_EQ(fixture.effect(id)->user, &instrument);
    EXPECT_EQ(opcodes(id), (std::vector<std::int32_t>{vst::effOpen, vst::effSetSampleRate, vst::effSetBlockSize,
                                                      vst::effMainsChanged}));
    const auto calls = fixture.callsOf(id);
    // The rate travels in the float argument, the block size and the on/off state in the integer
    // one. The block size told is 44, the length of the sub-blocks render cuts, so the plug-in is
    // not handed more frames than it was promised.
    EXPECT_FLOAT_EQ(calls[1].opt, 44100.0f);
    EXPECT_EQ(calls[2].value, 44);
    EXPECT_EQ(calls[3].value, 1);

    // "main" asked the host about itself before `user` was set.
    EXPECT_EQ(std::filesystem::current_path().string(), before);
    std::vector<std::pair<std::int32_t, std::int64_t>> answers;
    // These answers were given while the entry point was still running: the version is known
    // without an instance, whereas the time can only be answered with 0.
    for (const auto& call : fixture.calls()) {
        if (call.kind == FixtureCallHostAnswer) answers.emplace_back(call.opcode, call.value);
    }
    EXPECT_EQ(answers, (std::vector<std::pair<std::int32_t, std::int64_t>>{{vst::audioMasterVersion, 7},
                                                                           {vst::audioMasterGetTime, 0}}));
    EXPECT_EQ(fixture.violations(), 0);
}

TEST_F(VstInstrumentTest, SampleRateChangeSuspendsAndResumesAndCloseSuspendsFirst) {
    VstInstrument instrument(0);
    const std::int32_t id = load(instrument);
    // Marks the end of the calls made by load; the checks below count on from here, three calls
    // for the rate change and three more for closing.
    const std::size_t afterLoad = fixture.callsOf(id).size();

    instrument.setSampleRate(48000.0f);
    auto calls = fixture.callsOf(id);
    ASSERT_EQ(opcodes(id, afterLoad),
              (std::vector<std::int32_t>{vst::effMainsChanged, vst::effSetSampleRate, vst::effMainsChanged}));
    // Value 0 suspends the effect and value 1 resumes it, so the new rate arrives while the
    // plug-in is not processing.
    EXPECT_EQ(calls[afterLoad].value, 0);
    EXPECT_FLOAT_EQ(calls[afterLoad + 1].opt, 48000.0f);
    EXPECT_EQ(calls[afterLoad + 2].value, 1);

    // A rate that is no rate is not passed on.
    instrument.setSampleRate(0.0f);
    instrument.setSampleRate(-44100.0f);
    EXPECT_EQ(fixture.callsOf(id).size(), afterLoad + 3);

    // effEditClose is sent although no editor was opened here, and effClose comes last, after the
    // plug-in has been suspended.
    EXPECT_EQ(instrument.close(), 0);
    calls = fixture.callsOf(id);
    EXPECT_EQ(opcodes(id, afterLoad + 3),
              (std::vector<std::int32_t>{vst::effMainsChanged, vst::effEditClose, vst::effClose}));
    EXPECT_EQ(calls[afterLoad + 3].value, 0);
    EXPECT_EQ(instrument.effect(), nullptr);

    // Closing twice succeeds, and neither the second close nor a rate set afterwards reaches the
    // plug-in: the count stays at the three calls of the rate change plus the three of the first
    // close.
    EXPECT_EQ(instrument.close(), 0);
    instrument.setSampleRate(44100.0f);
    EXPECT_EQ(fixture.callsOf(id).size(), afterLoad + 6);
    EXPECT_EQ(fixture.violations(), 0);
}

TEST_F(VstInstrumentTest, BlocksAreRenderedInSubBlocksOf44WithOneSendAttemptBeforeEach) {
    struct Case {
        int frames;
        std::vector<int> subBlocks;
    };
    // 100 frames are cut into 44, 44 and a rest of 12; 88 leave no rest; a block of 0 frames makes
    // no process call and sends nothing, so its notes stay queued.
    for (const Case& c : {Case{100, {44, 44, 12}}, Case{88, {44, 44}}, Case{30, {30}}, Case{44, {44}}, Case{0, {}}}) {
        fixture.reset();
        // A new instance for each case, so notes that a short block left in the queue cannot turn
        // up in the next one.
        VstInstrument instrument(0);
        const std::int32_t id = load(instrument);
        const std::size_t afterLoad = fixture.callsOf(id).size();
        // Three notes of a chord: one reaches the plug-in before each sub-block.
        for (std::uint32_t key : {60u, 64u, 67u}) instrument.receiveMidi(0, packMidi(0x90, key, 100));

        DriverBuffers out(2, 128);
        instrument.render(nullptr, 0, out.table(), 2, c.frames);

        std::vector<std::int32_t> expected;
        std::vector<int> expectedFrames;
        for (std::size_t i = 0; i < c.subBlocks.size(); ++i) {
            // Three notes are waiting and no case has more than three sub-blocks, so each
            // sub-block is expected to have a send right before it.
            if (i < 3) expected.push_back(vst::effProcessEvents);
            expected.push_back(kProcessCall);
            expectedFrames.push_back(c.subBlocks[i]);
        }
        EXPECT_EQ(opcodes(id, afterLoad), expected) << c.frames << " frames";
        std::vector<int> frames;
        for (const auto& call : fixture.callsOf(id)) {
            if (call.kind == FixtureCallProcessReplacing) frames.push_back(call.frames);
        }
        EXPECT_EQ(frames, expectedFrames) << c.frames << " frames";
        // A block of 30 frames has one sub-block and delivers one of the three notes; the blocks
        // with two sub-blocks deliver two.
        EXPECT_EQ(midiReceived(id).size(), std::min<std::size_t>(3, c.subBlocks.size()));
        instrument.close();
    }
}

// A message stamped with its frame goes out before the first sub-block that holds the frame, one
// message per sub-block and in arrival order; one whose frame has passed, or that has none, goes
// at once; blocks without a frame let everything go. Two blocks of 256 frames: sub-blocks 0-5
// are the first block's (the sixth is 36 frames long), 6-11 the second's.
TEST_F(VstInstrumentTest, StampedMessagesWaitForTheSubBlockThatHoldsTheirFrame) {
    using platform::FrameStamp;
    struct Case {
        const char* what;
        std::uint32_t blockStart;
        bool blockHasFrame;
        // A message without a frame is kept apart from one stamped at offset 0, which is a real
        // position on the block's clock.
        std::vector<std::optional<std::int64_t>> frames;  // relative to the block's start; none: no frame
        std::vector<int> subBlocks;                       // where each message is sent
    };
    // The expected sub-block is the offset divided by 44: frame 200 gives 4. Offset 300 lies 44
    // frames into the second block, whose sub-blocks start at 6, so it gives 7. In the order case
    // the first message waits for sub-block 4 and holds back the two behind it, which then go in 5
    // and 6. In the wrap case the clock passes zero 128 frames into the block, between the two
    // messages at 100 and 200.
    const Case cases[] = {
        {"inside the block", 1000, true, {100}, {2}},
        {"a sub-block's last frame", 1000, true, {43}, {0}},
        {"the next one's first", 1000, true, {44}, {1}},
        {"each at its sub-block's start", 1000, true, {0, 44, 88, 132, 176, 220}, {0, 1, 2, 3, 4, 5}},
        {"each at its sub-block's end", 1000, true, {43, 87, 131, 175, 219, 255}, {0, 1, 2, 3, 4, 5}},
        {"one per sub-block", 1000, true, {10, 10, 10}, {0, 1, 2}},
        {"passed goes at once", 1000, true, {-500, -1}, {0, 1}},
        {"no frame goes at once", 1000, true, {std::nullopt, 200}, {0, 4}},
        {"arrival order holds", 1000, true, {200, std::nullopt, 0}, {4, 5, 6}},
        {"the next block", 1000, true, {300}, {7}},
        {"across the clock's wrap", 0xFFFFFF80u, true, {100, 200}, {2, 4}},
        {"not on the block's clock", 1000, true, {100000}, {0}},
        {"a block without a frame", 1000, false, {200, 400}, {0, 1}},
    };
    for (const Case& c : cases) {
        fixture.reset();
        VstInstrument instrument(0);
        const std::int32_t id = load(instrument);
        const std::size_t afterLoad = fixture.callsOf(id).size();
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            // Offsets are added in unsigned 32-bit arithmetic, so a negative one lands before the
            // block: 1000 with -500 gives 500. The same arithmetic carries a stamp across the wrap
            // of the clock.
            const FrameStamp stamp = c.frames[i].has_value()
                                         ? FrameStamp::at(c.blockStart + static_cast<std::uint32_t>(*c.frames[i]))
                                         : FrameStamp{};
            // The key is 60 plus the message's index, which lets the loop below recognise each
            // message and check the order.
            instrument.receiveMidi(0, packMidi(0x90, 60 + static_cast<std::uint32_t>(i), 100), stamp);
        }
        DriverBuffers out(2, 256);
        for (std::uint32_t block = 0; block < 2; ++block) {
            // The second block starts 256 frames later on the same clock, wrapping as the stamps
            // do.
            const FrameStamp first = c.blockHasFrame ? FrameStamp::at(c.blockStart + 256 * block) : FrameStamp{};
            instrument.render(nullptr, 0, out.table(), 2, 256, first);
        }
        // A message that is never sent keeps its -1 and shows up as a mismatch.
        std::vector<int> sentIn(c.frames.size(), -1);
        int subBlock = 0;
        std::size_t next = 0;
        const auto calls = fixture.callsOf(id);
        for (std::size_t i = afterLoad; i < calls.size(); ++i) {
            const auto& call = calls[i];
            // Sending comes before processing, so the number of process calls seen so far is the
            // index of the sub-block a message was sent ahead of.
            if (call.kind == FixtureCallProcessReplacing) ++subBlock;
            if (call.kind == FixtureCallDispatcher && call.opcode == vst::effProcessEvents && next < sentIn.size()) {
                EXPECT_EQ(call.midi[1], 60 + next) << c.what << ": in order";
                sentIn[next++] = subBlock;
            }
        }
        EXPECT_EQ(sentIn, c.subBlocks) << c.what;
        instrument.close();
    }
}

TEST_F(VstInstrumentTest, MidiEventIsBuiltAsThePublishedInterfaceSays) {
    VstInstrument instrument(0);
    const std::int32_t id = load(instrument);
    instrument.receiveMidi(0, packMidi(0x93, 61, 99));
    renderBlocks(instrument, 1);
    const auto calls = fixture.callsOf(id);
    const auto event = std::find_if(calls.begin(), calls.end(), [](const FixtureCall& call) {
        return call.kind == FixtureCallDispatcher && call.opcode == vst::effProcessEvents;
    });
    // Fatal, because the iterator is read below.
    ASSERT_NE(event, calls.end());
    EXPECT_EQ(event->numEvents, 1);
    EXPECT_EQ(event->secondEventIsNull, 1);
    EXPECT_EQ(event->eventType, vst::kVstMidiType);
    EXPECT_EQ(event->eventByteSize, 24);
    // The event sits at the first frame of the sub-block it is sent before: the timing of a
    // message comes from the choice of the sub-block, not from this field.
    EXPECT_EQ(event->eventDeltaFrames, 0);
    EXPECT_EQ(event->index, 0);
    EXPECT_EQ(event->value, 0);
    EXPECT_EQ((std::vector<int>{event->midi[0], event->midi[1], event->midi[2], event->midi[3]}),
              (std::vector<int>{0x93, 61, 99, 0}));
}

// Whatever the plug-in's process does with the buffers it gets, the driver sees the sum of what
// was there and what the plug-in rendered.
TEST_F(VstInstrumentTest, OutputIsAddedIntoTheDriverBuffersWhateverTheProcessFunctionDoes) {
    // An effect that can replace must be run through processReplacing. One that cannot is run
    // through process, and the fixture's process can be set either to add to its buffers or to
    // overwrite them.
    struct Case {
        std::int32_t canReplace;
        std::int32_t processMode;
        std::int32_t expectedKind;
    };
    for (const Case& c :
         {Case{1, FixtureProcessAdds, FixtureCallProcessReplacing}, Case{0, FixtureProcessAdds, FixtureCallProcess},
          Case{0, FixtureProcessOverwrites, FixtureCallProcess}}) {
        fixture.reset();
        fixture.config().canReplace = c.canReplace;
        fixture.config().processMode = c.processMode;
        VstInstrument instrument(0);
        const std::int32_t id = load(instrument);

        // The 0.5 already in the buffers is what a process function that overwrites would wipe out
        // if it were given the driver's memory directly.
        DriverBuffers out(2, 100, 0.5f);  // another instrument already played here
        // Two blocks into the same buffers: each adds 0.125 on the left, so 0.5 becomes 0.75, and
        // 0.25 on the right, which gives 1.0. Samples left over from an earlier sub-block and
        // added again would push the sums higher.
        for (int block = 0; block < 2; ++block) instrument.render(nullptr, 0, out.table(), 2, 100);
        for (int n = 0; n < 100; ++n) {
            ASSERT_FLOAT_EQ(out.sample(0, n), 0.5f + 2 * 0.125f) << "replace " << c.canReplace << " frame " << n;
            ASSERT_FLOAT_EQ(out.sample(1, n), 0.5f + 2 * 0.25f) << "replace " << c.canReplace << " frame " << n;
        }
        for (const auto& call : fixture.callsOf(id)) {
            if (call.kind == FixtureCallProcess || call.kind == FixtureCallProcessReplacing) {
                EXPECT_EQ(call.kind, c.expectedKind);
            }
        }
        instrument.close();
    }
}

// Channels the caller marks as still cleared take an output that alone goes there straight from
// the plug-in; the rest is added. Either way the driver sees what was there plus what the
// plug-in rendered, and every channel the instance played on is no longer marked cleared.
TEST_F(VstInstrumentTest, OutputsGoStraightIntoClearedChannelsAndAreAddedElsewhere) {
    struct Case {
        const char* what;
        std::int32_t outputs;
        std::int32_t canReplace;
        std::int32_t processMode;
        // One bit for each driver channel, bit 0 for channel 0. A set bit promises that the
        // channel still holds silence, so it may be overwritten; 0b101 says that channel 1 already
        // carries sound, and its 0.5 has to survive to make 0.75 with the plug-in's 0.25.
        std::uint64_t clear;  // before the block; channel 2 is there but not the plug-in's
        float before[2];      // what channels 0 and 1 hold
        float after[2];
    };
    // Outputs play 0.125, 0.25, 0.375 and 0.5 each frame; with four, outputs 2 and 3 share
    // channels 0 and 1 with outputs 0 and 1.
    const Case cases[] = {
        {"both cleared", 2, 1, FixtureProcessAdds, 0b111, {0, 0}, {0.125f, 0.25f}},
        {"one cleared", 2, 1, FixtureProcessAdds, 0b101, {0, 0.5f}, {0.125f, 0.75f}},
        {"shared channels add", 4, 1, FixtureProcessAdds, 0b111, {0, 0}, {0.5f, 0.75f}},
        {"accumulating process that overwrites", 2, 0, FixtureProcessOverwrites, 0b111, {0, 0}, {0.125f, 0.25f}},
        {"none cleared", 2, 1, FixtureProcessAdds, 0, {0.5f, 0.5f}, {0.625f, 0.75f}},
    };
    for (const Case& c : cases) {
        fixture.reset();
        fixture.config().numOutputs = c.outputs;
        fixture.config().canReplace = c.canReplace;
        fixture.config().processMode = c.processMode;
        VstInstrument instrument(0);
        load(instrument);
        // Three channels for a plug-in that plays on two, so that the third can show that neither
        // its samples nor its mark are touched.
        DriverBuffers out(3, 100);
        for (int channel = 0; channel < 2; ++channel) std::fill_n(out.channel(channel), 100, c.before[channel]);
        std::uint64_t clear = c.clear;
        // The marks go in by pointer because render changes them: a later instrument given the
        // same marks must add to what this one played.
        instrument.render(nullptr, 0, out.table(), 3, 100, {}, &clear);
        // The first and last frame of the first sub-block, the first of the second and the last of
        // the block. The step from 43 to 44 is where a channel treated as cleared for one
        // sub-block and as used for the next would show a jump.
        for (int n : {0, 43, 44, 99}) {
            EXPECT_FLOAT_EQ(out.sample(0, n), c.after[0]) << c.what << " @" << n;
            EXPECT_FLOAT_EQ(out.sample(1, n), c.after[1]) << c.what << " @" << n;
            EXPECT_FLOAT_EQ(out.sample(2, n), 0.0f) << c.what << " @" << n;
        }
        // Of the marks given, the one for channel 2 alone may remain. In the case that starts with
        // none set, none may appear.
        EXPECT_EQ(clear, c.clear & 0b100) << c.what;
        instrument.close();
    }
}

TEST_F(VstInstrumentTest, OutputPairMovesTheFirstTwoOutputsAndMissingChannelsGoNowhere) {
    // The shape of the effect is configured before load, which is when the instance reads how many
    // outputs there are to route.
    fixture.config().numOutputs = 4;  // outputs play 0.125, 0.25, 0.375, 0.5
    VstInstrument instrument(0);
    load(instrument);
    EXPECT_EQ((std::vector<int>{instrument.outputChannel(0), instrument.outputChannel(1), instrument.outputChannel(2),
                                instrument.outputChannel(3)}),
              (std::vector<int>{0, 1, 0, 1}));

    DriverBuffers out(4, 50);
    instrument.render(nullptr, 0, out.table(), 4, 50);
    // Outputs 0 and 2 share channel 0, outputs 1 and 3 share channel 1, and shared outputs are
    // summed.
    EXPECT_FLOAT_EQ(out.sample(0, 49), 0.125f + 0.375f);
    EXPECT_FLOAT_EQ(out.sample(1, 49), 0.25f + 0.5f);
    EXPECT_FLOAT_EQ(out.sample(2, 49), 0.0f);

    EXPECT_FALSE(instrument.isModified());
    // Outputs 0 and 1 move to channels 2 and 3, while outputs 2 and 3 stay on channels 0 and 1.
    // That is why 0.375 and 0.5 are now heard alone on the first two channels.
    instrument.setOutputPair(2, 3);
    EXPECT_TRUE(instrument.isModified());
    out.fill(0.0f);
    instrument.render(nullptr, 0, out.table(), 4, 50);
    EXPECT_EQ((std::vector<float>{out.sample(0, 0), out.sample(1, 0), out.sample(2, 0), out.sample(3, 0)}),
              (std::vector<float>{0.375f, 0.5f, 0.125f, 0.25f}));

    // Setting the pair it already has is no change and must not mark the instrument as modified.
    instrument.setModified(false);
    instrument.setOutputPair(2, 3);
    EXPECT_FALSE(instrument.isModified());

    // Driver channels that do not exist: those outputs reach nothing.
    instrument.setOutputPair(7, -1);
    out.fill(0.0f);
    // Channel 7 is beyond the four in the table and -1 is no channel, so outputs 0 and 1 are
    // dropped while the two others go on playing on channels 0 and 1.
    instrument.render(nullptr, 0, out.table(), 4, 50);
    EXPECT_EQ((std::vector<float>{out.sample(0, 0), out.sample(1, 0), out.sample(2, 0), out.sample(3, 0)}),
              (std::vector<float>{0.375f, 0.5f, 0.0f, 0.0f}));
    // No output table at all: the plug-in still runs, nothing is written.
    instrument.render(nullptr, 0, nullptr, 0, 50);
}

TEST_F(VstInstrumentTest, InputsAreCopiedFromTheirDriverChannelAndMissingOnesReadSilence) {
    fixture.config().numInputs = 2;  // output o plays 0.125 (o + 1) + input o
    VstInstrument instrument(0);
    load(instrument);
    DriverBuffers in(2, 60);
    // The two inputs differ, so a swapped or wrongly routed channel shows in the sums below.
    std::fill(in.channel(0), in.channel(0) + 60, 0.01f);
    std::fill(in.channel(1), in.channel(1) + 60, 0.02f);
    DriverBuffers out(2, 60);

    instrument.render(in.table(), 2, out.table(), 2, 60);
    EXPECT_FLOAT_EQ(out.sample(0, 59), 0.125f + 0.01f);
    EXPECT_FLOAT_EQ(out.sample(1, 59), 0.25f + 0.02f);

    // Input 0 now reads driver channel 1, so the left output becomes 0.125 + 0.02. Input 1 asks
    // for channel 5, which a table of two does not have, and the right output is left with its own
    // 0.25.
    instrument.setInputPair(1, 5);
    EXPECT_TRUE(instrument.isModified());
    // Rendering adds to the buffers, so they are emptied before each measurement.
    out.fill(0.0f);
    instrument.render(in.table(), 2, out.table(), 2, 60);
    EXPECT_FLOAT_EQ(out.sample(0, 59), 0.125f + 0.02f);
    EXPECT_FLOAT_EQ(out.sample(1, 59), 0.25f);

    out.fill(0.0f);
    // Without an input table both inputs read silence, although their routing is unchanged.
    instrument.render(nullptr, 0, out.table(), 2, 60);
    EXPECT_FLOAT_EQ(out.sample(0, 59), 0.125f);
    // The driver's inputs are the plug-in's to read, not to change.
    EXPECT_FLOAT_EQ(in.sample(0, 0), 0.01f);
    EXPECT_FLOAT_EQ(in.sample(1, 0), 0.02f);
}

TEST_F(VstInstrumentTest, PairSettersKeepOnlyTheEntriesThePluginHas) {
    fixture.config().numOutputs = 1;
    fixture.config().numInputs = 0;
    VstInstrument instrument(0);
    load(instrument);
    // With no inputs there is no entry for the pair to change, so the instrument is not modified
    // and the channel still reads as -1.
    instrument.setInputPair(1, 0);
    EXPECT_FALSE(instrument.isModified());
    EXPECT_EQ(instrument.inputChannel(0), -1);
    // One output keeps the first value of the pair. The second value is dropped, and asking for
    // the channel of the missing output gives -1.
    instrument.setOutputPair(3, 2);
    EXPECT_TRUE(instrument.isModified());
    EXPECT_EQ(instrument.outputChannel(0), 3);
    EXPECT_EQ(instrument.outputChannel(1), -1);
}

TEST_F(VstInstrumentTest, RoutingSettersThatChangeAValueAndThePluginsOwnChangesSetModified) {
    fixture.config().numInputs = 2;
    VstInstrument instrument(0);
    load(instrument);
    struct Setter {
        const char* name;
        std::function<void()> change;
    };
    // These run one after the other on the same instance and their values stay in force. The MIDI
    // program change further down relies on port 2 and channel 5 set here.
    const std::vector<Setter> setters{
        {"midi port", [&] { instrument.setMidiPort(2); }},
        {"midi channel", [&] { instrument.setMidiChannel(5); }},
        {"key range enabled", [&] { instrument.setKeyRangeEnabled(true); }},
        {"key range", [&] { instrument.setKeyRange(36, 60); }},
        {"octave shift", [&] { instrument.setOctaveShift(-1); }},
        {"output pair", [&] { instrument.setOutputPair(1, 0); }},
        {"input pair", [&] { instrument.setInputPair(1, 1); }},
    };
    // Each setter runs twice with the same value: the first time it must set the mark, the second
    // time it must leave it alone.
    for (const Setter& setter : setters) {
        instrument.setModified(false);
        setter.change();
        EXPECT_TRUE(instrument.isModified()) << setter.name;
        instrument.setModified(false);
        setter.change();
        EXPECT_FALSE(instrument.isModified()) << setter.name << " set to the same value";
    }
    // The high key alone changing is a change too.
    instrument.setKeyRange(36, 61);
    EXPECT_TRUE(instrument.isModified());
    EXPECT_EQ(instrument.keyLow(), 36);
    EXPECT_EQ(instrument.keyHigh(), 61);

    // What the host itself sets is no change of the user's; what the plug-in reports as changed,
    // and a program change, are, once the UI thread collects them.
    instrument.setModified(false);
    // A host restoring a document makes these calls too, and that must not make the document look
    // edited.
    instrument.setParameter(0, 0.7f);
    char chunk[] = "abc";
    instrument.setChunk(chunk, 3);
    instrument.setProgramName("Other");
    // Collecting here makes sure that no change was noted in the background by the three calls
    // above; checking isModified alone would miss one still waiting.
    instrument.collectStateChange();
    EXPECT_FALSE(instrument.isModified());
    // These changes come through the plug-in, the dispatcher or the MIDI stream, and not through a
    // setter. They are first noted, and turn into the modified mark when collectStateChange is
    // called.
    const std::vector<Setter> stateChanges{
        {"a reported parameter", [&] { fixture.callHost(fixture.effectCount() - 1, vst::audioMasterAutomate, 1, 0); }},
        {"a program chosen through the dispatcher",
         [&] { instrument.dispatch(vst::effSetProgram, 0, 2, nullptr, 0.0f); }},
        {"a MIDI program change",
         [&] {
             // Channels are numbered from 1 in the setting and from 0 in the status byte, so 0xC4
             // is a program change on channel 5.
             instrument.receiveMidi(2, packMidi(0xC4, 5));  // the port and channel set above
             // receiveMidi only queues the message; it takes a rendered block to bring it to the
             // plug-in.
             renderBlocks(instrument, 1);
         }},
    };
    for (const Setter& change : stateChanges) {
        instrument.setModified(false);
        change.change();
        EXPECT_FALSE(instrument.isModified()) << change.name << ": not before the UI thread collects it";
        instrument.collectStateChange();
        EXPECT_TRUE(instrument.isModified()) << change.name;
        // The bound is wide because the real clock runs here. It tells a recorded time of change
        // from one that was never set, and does not measure how fast the test ran.
        EXPECT_LT(instrument.millisecondsSinceStateChange(), 60000u) << change.name;
    }
    // A save forgets a change not collected yet.
    fixture.callHost(fixture.effectCount() - 1, vst::audioMasterAutomate, 1, 0);
    // Clearing the mark also drops the change noted just before, so the collect that follows finds
    // nothing.
    instrument.setModified(false);
    instrument.collectStateChange();
    EXPECT_FALSE(instrument.isModified());
}

// A note held while a setting that filters notes changes would lose its note off to the filter
// (or have it moved to another key): what sounds is released, and the instrument is silent
// within the block after the change.
TEST_F(VstInstrumentTest, ANoteHeldWhileItsFilterChangesStopsWithinABlock) {
    struct Case {
        const char* what;
        std::function<void(VstInstrument&)> before;
        std::function<void(VstInstrument&)> change;
    };
    // The part run before the notes must let keys 60 and 62 through, so that the change alone cuts
    // them off. A range of 70 to 72 does nothing while it is off; an enabled range still at its
    // defaults passes both keys. With the octave raised by one, the note offs would go out for
    // keys 72 and 74 and miss the notes that sound.
    const std::vector<Case> cases{
        {"the port", [](VstInstrument&) {}, [](VstInstrument& i) { i.setMidiPort(1); }},
        {"the channel", [](VstInstrument&) {}, [](VstInstrument& i) { i.setMidiChannel(2); }},
        {"the key range turned on", [](VstInstrument& i) { i.setKeyRange(70, 72); },
         [](VstInstrument& i) { i.setKeyRangeEnabled(true); }},
        {"the key range moved", [](VstInstrument& i) { i.setKeyRangeEnabled(true); },
         [](VstInstrument& i) { i.setKeyRange(70, 72); }},
        {"the octave", [](VstInstrument&) {}, [](VstInstrument& i) { i.setOctaveShift(1); }},
    };
    for (const Case& c : cases) {
        fixture.reset();
        // The fixture then sounds only while it holds a note, so silence proves that the notes
        // were released. Process calls are left out of the record because the sound is what is
        // measured.
        fixture.config().gateOnNotes = 1;
        fixture.config().logProcessCalls = 0;
        VstInstrument instrument(0);
        const std::int32_t id = load(instrument);
        c.before(instrument);
        // The two notes are on MIDI channels 1 and 2, so a release has to cover more than one
        // channel.
        instrument.receiveMidi(0, packMidi(0x90, 60, 100));
        instrument.receiveMidi(0, packMidi(0x91, 62, 100));
        DriverBuffers out(2, 256);
        // 256 frames make six sub-blocks, enough chances to send both notes within this block.
        instrument.render(nullptr, 0, out.table(), 2, 256);
        ASSERT_GT(out.sample(0, 255), 0.0f) << c.what << ": the notes sound";

        c.change(instrument);
        // The note offs the player sends after the change no longer reach the notes.
        instrument.receiveMidi(0, packMidi(0x80, 60, 0));
        instrument.receiveMidi(0, packMidi(0x81, 62, 0));
        DriverBuffers next(2, 256);
        instrument.render(nullptr, 0, next.table(), 2, 256);
        // The last frame alone is checked, since the start of this block may still sound until the
        // release goes out. The block after it has to be silent from its first frame.
        EXPECT_EQ(next.sample(0, 255), 0.0f) << c.what << ": still sounding at the end of the block";
        DriverBuffers after(2, 256);
        instrument.render(nullptr, 0, after.table(), 2, 256);
        for (int n = 0; n < 256; ++n) ASSERT_EQ(after.sample(0, n), 0.0f) << c.what << " @" << n;
        // The release must be a single call with two events, so both notes end before the same
        // sub-block and do not wait for one chance to send each. The record shows the first event,
        // a note off for key 60 on channel 1.
        bool released = false;
        for (const auto& call : fixture.callsOf(id)) {
            released |= call.kind == FixtureCallDispatcher && call.opcode == vst::effProcessEvents &&
                        call.numEvents == 2 && call.midi[0] == 0x80 && call.midi[1] == 60;
        }
        EXPECT_TRUE(released) << c.what << ": both notes in one call, from the lowest channel";
        instrument.close();
    }
}

// Under a held sustain pedal a note off would not stop the note: the pedal goes up first. Notes
// already released, and changes that filter nothing (a key range that is off), send nothing.
TEST_F(VstInstrumentTest, AReleaseLiftsAHeldPedalFirstAndSendsOnlyWhatSounds) {
    VstInstrument instrument(0);
    const std::int32_t id = load(instrument);
    instrument.receiveMidi(0, packMidi(0x90, 60, 100));
    instrument.receiveMidi(0, packMidi(0x90, 64, 100));
    instrument.receiveMidi(0, packMidi(0x80, 64, 0));
    instrument.receiveMidi(0, packMidi(0xB0, 64, 127));
    // Four messages are queued and one goes out per block, so four blocks deliver them all. What
    // remains is key 60 held with the pedal down; key 64 was released before the pedal went down.
    renderBlocks(instrument, 4);
    const std::size_t before = midiReceived(id).size();
    instrument.setKeyRange(10, 20);  // the range is off: nothing changes for the notes
    renderBlocks(instrument, 2);
    EXPECT_EQ(midiReceived(id).size(), before);

    // The held note and the pedal are on channel 1, which the new setting shuts out, so this
    // change has to release them.
    instrument.setMidiChannel(3);
    renderBlocks(instrument, 2);
    const auto calls = fixture.callsOf(id);
    std::vector<FixtureCall> events;
    for (const auto& call : calls) {
        if (call.kind == FixtureCallDispatcher && call.opcode == vst::effProcessEvents) events.push_back(call);
    }
    // One more call than before, although two blocks were rendered: pedal and note off travel
    // together.
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().numEvents, 2) << "the pedal and the one note still held";
    // Controller 64 with value 0 lifts the pedal, and it has to be the first event. The record
    // keeps the bytes of that event alone, so the note off behind it is seen through the count of
    // two.
    EXPECT_EQ(packMidi(events.back().midi[0], events.back().midi[1], events.back().midi[2]), packMidi(0xB0, 64, 0));

    // Released once: a second change has nothing left to send.
    instrument.setMidiChannel(4);
    renderBlocks(instrument, 2);
    EXPECT_EQ(midiReceived(id).size(), before + 1);
}

TEST_F(VstInstrumentTest, MidiFiltersAndTransposition) {
    // The defaults filter nothing: port -1 takes every port, channel 0 takes all channels, the key
    // range is off and there is no shift. A case names just the settings it needs.
    struct Settings {
        int port = -1;
        int channel = 0;
        bool keyRange = false;
        int low = 0;
        int high = 127;
        int octaves = 0;
    };
    struct Case {
        const char* what;
        Settings settings;
        int port;
        std::uint32_t message;
        // The message the plug-in should receive, or nothing when the filters must drop it.
        std::optional<std::uint32_t> sent;
    };
    const Settings channel1{.channel = 1};
    const Settings range{.keyRange = true, .low = 36, .high = 60};
    const Settings rangeUp{.keyRange = true, .low = 36, .high = 60, .octaves = 1};
    const Settings up{.octaves = 1};
    const Settings down2{.octaves = -2};
    const Settings port2{.port = 2};
    // The range is tested on the key as played: key 60 passes 36 to 60 and goes out as 72, which a
    // test after the shift would have dropped. Shifted keys are clamped and not wrapped: 120 + 12
    // = 132 becomes 127, and 10 - 24 = -14 becomes 0. For a control change the first data byte is
    // a controller number, so neither range nor shift applies to it.
    const std::vector<Case> cases{
        {"channel 1 takes channel 1", channel1, 0, packMidi(0x90, 60, 100), packMidi(0x90, 60, 100)},
        {"channel 1 drops channel 2", channel1, 0, packMidi(0x91, 60, 100), std::nullopt},
        {"channel 1 drops a system message read as channel 15", channel1, 0, packMidi(0xFE), std::nullopt},
        {"all channels take channel 2", Settings{}, 0, packMidi(0x91, 60, 100), packMidi(0x91, 60, 100)},
        {"key above the range", range, 0, packMidi(0x90, 61, 100), std::nullopt},
        {"top key of the range", range, 0, packMidi(0x90, 60, 100), packMidi(0x90, 60, 100)},
        {"bottom key of the range", range, 0, packMidi(0x80, 36, 0), packMidi(0x80, 36, 0)},
        {"key below the range", range, 0, packMidi(0xA0, 35, 10), std::nullopt},
        {"control change ignores the range", range, 0, packMidi(0xB0, 100, 5), packMidi(0xB0, 100, 5)},
        {"range tested before transposition", rangeUp, 0, packMidi(0x90, 60, 100), packMidi(0x90, 72, 100)},
        {"transposition clamps at 127", up, 0, packMidi(0x90, 120, 100), packMidi(0x90, 127, 100)},
        {"transposition clamps at 0", down2, 0, packMidi(0x80, 10, 64), packMidi(0x80, 0, 64)},
        {"pressure is transposed", up, 0, packMidi(0xA2, 50, 7), packMidi(0xA2, 62, 7)},
        {"control change is not transposed", up, 0, packMidi(0xB0, 50, 7), packMidi(0xB0, 50, 7)},
        {"port 2 drops port 1", port2, 1, packMidi(0x90, 60, 100), std::nullopt},
        {"port 2 takes port 2", port2, 2, packMidi(0x90, 60, 100), packMidi(0x90, 60, 100)},
        {"every port", Settings{}, 7, packMidi(0x90, 60, 100), packMidi(0x90, 60, 100)},
        {"clock is never queued", Settings{}, 0, packMidi(0xF8), std::nullopt},
    };
    for (const Case& c : cases) {
        VstInstrument instrument(0);
        // Each load gets an id of its own, so the messages read back belong to this case even
        // though the record is not reset.
        const std::int32_t id = load(instrument);
        instrument.setMidiPort(c.settings.port);
        instrument.setMidiChannel(c.settings.channel);
        instrument.setKeyRangeEnabled(c.settings.keyRange);
        instrument.setKeyRange(c.settings.low, c.settings.high);
        instrument.setOctaveShift(c.settings.octaves);
        instrument.receiveMidi(c.port, c.message);
        // Two blocks give two chances to send, so a message sent twice would be noticed as well.
        renderBlocks(instrument, 2);
        const auto received = midiReceived(id);
        if (c.sent) {
            // The whole list is compared: the expected message must be there, unchanged apart from
            // the shift, and nothing else with it.
            EXPECT_EQ(received, std::vector<std::uint32_t>{*c.sent}) << c.what;
        } else {
            EXPECT_TRUE(received.empty()) << c.what;
        }
        instrument.close();
    }
}

TEST_F(VstInstrumentTest, PanicReachesThePluginPastEveryFilter) {
    VstInstrument instrument(0);
    const std::int32_t id = load(instrument);
    // Each of these settings would stop an ordinary message on port 0 and channel 1, yet the panic
    // has to get through.
    instrument.setMidiPort(3);
    instrument.setMidiChannel(5);
    instrument.setKeyRangeEnabled(true);
    instrument.setKeyRange(60, 61);
    instrument.setOctaveShift(2);
    instrument.queueAllNotesOff();
    renderBlocks(instrument, 1);
    // All notes off is controller 123 with value 0. It arrives on channel 1 although the
    // instrument listens to channel 5, so it was queued behind the filters and not passed through
    // them.
    EXPECT_EQ(midiReceived(id), std::vector<std::uint32_t>{packMidi(0xB0, 123, 0)});
}

TEST_F(VstInstrumentTest, FullQueueDropsTheNewestMessagesAndCountsThem) {
    VstInstrument instrument(0);
    const std::int32_t id = load(instrument);
    // Controller and value together number the messages, so each of the 300 can be told apart:
    // message 299 is controller 43 with value 2.
    for (std::uint32_t i = 0; i < 300; ++i) instrument.receiveMidi(0, packMidi(0xB0, i % 128, i / 128));
    // The queue holds 256 messages, so 300 - 256 = 44 are refused.
    EXPECT_EQ(instrument.droppedMidiMessages(), 44u);
    // 44 * 300 frames make 300 sub-blocks with one message each, more than the 256 needed to empty
    // the queue in one block.
    renderBlocks(instrument, 1, 44 * 300);
    const auto received = midiReceived(id);
    ASSERT_EQ(received.size(), 256u);
    // The oldest 256 must arrive in order; the loss falls on the end of the run.
    for (std::uint32_t i = 0; i < 256; ++i) EXPECT_EQ(received[i], packMidi(0xB0, i % 128, i / 128));
    // Room again once read.
    instrument.receiveMidi(0, packMidi(0x90, 1, 1));
    // The new message was accepted. The counter keeps its total and does not start again when the
    // queue has room.
    EXPECT_EQ(instrument.droppedMidiMessages(), 44u);
}

namespace {
// The clock source is a plain function, so the time it reports has to live outside the test body.
std::atomic<std::uint32_t> fakeNow{0};
std::uint32_t fakeClock() { return fakeNow.load(); }
}  // namespace

TEST_F(VstInstrumentTest, TempoComesFromMidiClockAcrossEveryClockValue) {
    // The test sets the time itself, so the measured tempo is exact and does not depend on how
    // fast the machine runs.
    platform::setMillisecondClockSource(&fakeClock);
    // Start times: an ordinary one, one where the clock passes 2^31, one where it wraps.
    for (const std::uint32_t start : {1000u, 0x7FFFFF00u, 0xFFFFFF00u}) {
        fixture.reset();
        VstInstrument instrument(0);
        const std::int32_t id = load(instrument);
        // 24 clocks every 500 ms: 120 beats a minute, known after two beats.
        for (int clock = 1; clock <= 48; ++clock) {
            // Multiplying before dividing keeps the rounding from adding up: clock 24 falls at 500
            // ms and clock 48 at 1000. A fixed step of 500 / 24 = 20 ms would reach just 480 after
            // a beat and give 125 beats a minute. The last two start values are 256 ms short of
            // their boundary, so it is crossed during the first beat.
            fakeNow = start + static_cast<std::uint32_t>((clock * 500) / 24);
            instrument.receiveMidi(0, packMidi(0xF8));
            if (clock < 48) {
                // One beat gives no tempo yet, since the measure is the time from the end of one
                // beat to the end of the next. Until then the plug-in gets no time at all.
                ASSERT_EQ(fixture.callHost(id, vst::audioMasterGetTime), 0) << "after " << clock;
            }
        }
        const auto answer = fixture.callHost(id, vst::audioMasterGetTime);
        ASSERT_NE(answer, 0) << start;
        const auto* info = reinterpret_cast<const VstTimeInfo*>(answer);
        // The two beats end 500 ms apart, and 60000 / 500 = 120, also when the millisecond counter
        // has wrapped in between.
        EXPECT_DOUBLE_EQ(info->tempo, 120.0) << start;
        // MIDI clock gives a tempo but no place in the song, so no position flag may be set.
        EXPECT_EQ(info->flags, vst::kVstTempoValid);
        EXPECT_EQ(info->samplePos, 0.0);
        EXPECT_TRUE(midiReceived(id).empty());
        instrument.close();
    }
    // Null takes the test's clock out again, so that later tests do not go on reading a time that
    // stands still.
    platform::setMillisecondClockSource(nullptr);
}

TEST_F(VstInstrumentTest, ClockBurstWithinOneMillisecondGivesNoTempo) {
    platform::setMillisecondClockSource(&fakeClock);
    fakeNow = 5000;
    VstInstrument instrument(0);
    const std::int32_t id = load(instrument);
    // Four beats' worth of clocks at the same millisecond: the time between beats is 0, and
    // dividing by it would give no usable tempo.
    for (int clock = 0; clock < 96; ++clock) instrument.receiveMidi(0, packMidi(0xF8));
    EXPECT_EQ(fixture.callHost(id, vst::audioMasterGetTime), 0);
    EXPECT_LE(instrument.tempo(), 0.0);
    platform::setMillisecondClockSource(nullptr);
}

TEST_F(VstInstrumentTest, HostCallbackAnswersAboutTheHost) {
    VstInstrument instrument(0);
    const std::int32_t id = load(instrument);
    // These answers concern the host itself, so they have to be the same with an effect and
    // without one.
    for (AEffect* effect : {static_cast<AEffect*>(nullptr), fixture.effect(id)}) {
        EXPECT_EQ(hostCallback(effect, vst::audioMasterVersion, 0, 0, nullptr, 0.0f), 7);
        EXPECT_EQ(hostCallback(effect, vst::audioMasterCurrentId, 0, 0, nullptr, 0.0f), 0x54565348);
        char vendor[64];
        std::memset(vendor, 'x', sizeof(vendor));
        EXPECT_EQ(hostCallback(effect, vst::audioMasterGetVendorString, 0, 0, vendor, 0.0f), 0);
        EXPECT_STREQ(vendor, "BelcanoStandalone");
        // The name has 17 characters and its terminating zero sits at index 17, so index 18 is the
        // first byte the host must leave alone.
        EXPECT_EQ(vendor[18], 'x');
        char product[64] = "untouched";
        EXPECT_EQ(hostCallback(effect, vst::audioMasterGetProductString, 0, 0, product, 0.0f), 0);
        // A plug-in asking for the product name gets 0 and its buffer back as it was.
        EXPECT_STREQ(product, "untouched");
        for (std::int32_t other : {3, 8, 17, 33, 37, 42, 43, 44, 99, -1}) {
            EXPECT_EQ(hostCallback(effect, other, 0, 0, nullptr, 0.0f), 0) << other;
        }
    }
    // The rate, which some plug-ins ask for once, when they are opened.
    EXPECT_EQ(hostCallback(nullptr, vst::audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 0);
    // The answer follows the instance's current rate, first the one set up by load and then the
    // one set below.
    EXPECT_EQ(hostCallback(fixture.effect(id), vst::audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 44100);
    instrument.setSampleRate(48000.0f);
    EXPECT_EQ(hostCallback(fixture.effect(id), vst::audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 48000);
    // Without an effect there is no instance to ask.
    instrument.setNotifyCallback(&recordNotification, this);
    // The notify callback was set just before, so an empty list shows that the missing effect
    // stopped these requests, and not a missing callback.
    EXPECT_EQ(hostCallback(nullptr, vst::audioMasterAutomate, 1, 0, nullptr, 0.5f), 0);
    EXPECT_EQ(hostCallback(nullptr, vst::audioMasterSizeWindow, 100, 50, nullptr, 0.0f), 0);
    EXPECT_EQ(hostCallback(nullptr, vst::audioMasterGetTime, 0, 0, nullptr, 0.0f), 0);
    EXPECT_TRUE(notified.empty());
}

TEST_F(VstInstrumentTest, AutomationAndResizeRequestsReachTheNotifyCallback) {
    VstInstrument instrument(6);
    const std::int32_t id = load(instrument);
    // Before a callback is set the requests are answered and go nowhere.
    EXPECT_EQ(fixture.callHost(id, vst::audioMasterAutomate, 2, 0, nullptr, 0.25f), 0);
    instrument.setNotifyCallback(&recordNotification, this);
    EXPECT_EQ(fixture.callHost(id, vst::audioMasterAutomate, 3, 0, nullptr, 0.25f), 0);
    EXPECT_EQ(fixture.callHost(id, vst::audioMasterSizeWindow, 640, 480), 0);
    // Two and not three: the request made before the callback was set is not delivered later.
    ASSERT_EQ(notified.size(), 2u);
    // The slot is the number given to the constructor, which lets one callback serve several
    // instruments; the index is the parameter that was moved.
    EXPECT_EQ((std::vector<int>{notified[0].slot, notified[0].opcode, notified[0].index}), (std::vector<int>{6, 0, 3}));
    EXPECT_EQ(notified[0].context, this);
    // A resize request carries the width in the index and the height in the value.
    EXPECT_EQ((std::vector<int>{notified[1].slot, notified[1].opcode, notified[1].index, notified[1].value}),
              (std::vector<int>{6, 15, 640, 480}));
}

TEST_F(VstInstrumentTest, OpeningTheEditorReportsItsSize) {
    VstInstrument instrument(1);
    const std::int32_t id = load(instrument);
    instrument.setNotifyCallback(&recordNotification, this);
    int parent = 0;
    // Opening asks the plug-in for its rectangle right after effEditOpen and reports it like a
    // resize request, so the receiver of the callback sizes the window the same way in both cases.
    EXPECT_EQ(instrument.openEditor(&parent), 0);
    const auto calls = fixture.callsOf(id);
    EXPECT_EQ(opcodes(id, calls.size() - 2), (std::vector<std::int32_t>{vst::effEditOpen, vst::effEditGetRect}));
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_EQ((std::vector<int>{notified[0].slot, notified[0].opcode, notified[0].index, notified[0].value}),
              (std::vector<int>{1, 15, 320, 200}));
    int width = 0;
    int height = 0;
    EXPECT_EQ(instrument.getEditorSize(width, height), 0);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);

    // Taken again here, so that calls made while the size was read are not counted with the two
    // below.
    const std::size_t before = fixture.callsOf(id).size();
    instrument.idleEditor();
    instrument.setKnobMode(vst::kLinearMode);
    const auto later = fixture.callsOf(id);
    EXPECT_EQ(opcodes(id, before), (std::vector<std::int32_t>{vst::effEditIdle, vst::effSetEditKnobMode}));
    EXPECT_EQ(later.back().value, vst::kLinearMode);
}

TEST_F(VstInstrumentTest, EditorWithoutARectangleReportsNoSize) {
    fixture.config().rectMode = FixtureRectNone;
    VstInstrument instrument(0);
    load(instrument);
    instrument.setNotifyCallback(&recordNotification, this);
    // Without a rectangle there is no size to pass on, so no notification is sent; a made-up size
    // would resize the window wrongly.
    instrument.openEditor(nullptr);
    EXPECT_TRUE(notified.empty());
    int width = -1;
    int height = -1;
    // The missing rectangle is reported by the status, so a caller has to check it before using
    // width and height.
    EXPECT_EQ(instrument.getEditorSize(width, height), status::kNoEditorSize);
}

TEST_F(VstInstrumentTest, ParametersChunksAndProgramNamesPassThrough) {
    fixture.config().usesChunks = 1;
    fixture.config().numParams = 3;
    VstInstrument instrument(0);
    load(instrument);
    EXPECT_TRUE(instrument.usesChunks());
    EXPECT_EQ(instrument.getParameterCount(), 3);
    // With three parameters the valid indexes are 0 to 2, so this is the last one; the next index
    // up must be stopped by the instrument.
    instrument.setParameter(2, 0.75f);
    EXPECT_FLOAT_EQ(instrument.getParameter(2), 0.75f);
    // Indexes the plug-in does not have (from a damaged document) never reach it.
    instrument.setParameter(3, 0.5f);
    instrument.setParameter(-1, 0.5f);
    EXPECT_EQ(instrument.getParameter(7), 0.0f);
    EXPECT_EQ(fixture.violations(), 0);

    void* data = nullptr;
    const auto size = instrument.getChunk(&data);
    // The 13 characters of "fixture-chunk" and the terminating zero. The size comes from the
    // plug-in, not from a search for the end of a string, since a chunk may hold any bytes.
    ASSERT_EQ(size, 14);
    EXPECT_STREQ(static_cast<const char*>(data), "fixture-chunk");
    char replacement[] = "new state";
    // sizeof counts the terminating zero, so ten bytes go in and the same ten must come back. The
    // 1 returned is the plug-in's own answer passed through.
    EXPECT_EQ(instrument.setChunk(replacement, sizeof(replacement)), 1);
    EXPECT_EQ(instrument.getChunk(&data), static_cast<std::intptr_t>(sizeof(replacement)));
    EXPECT_STREQ(static_cast<const char*>(data), "new state");

    char name[VstInstrument::kProgramNameBufferSize + 1];
    EXPECT_EQ(instrument.setProgramName("Lead"), 0);
    instrument.getProgramName(name);
    EXPECT_STREQ(name, "Lead");
}

TEST_F(VstInstrumentTest, OverlongProgramNameIsCutTo24Characters) {
    // The plug-in writes a name of 100 characters, far more than the caller's buffer takes, so it
    // cannot be allowed to write there directly.
    fixture.config().programNameLength = 100;
    VstInstrument instrument(0);
    load(instrument);
    char name[VstInstrument::kProgramNameBufferSize + 8];
    // The marks show where writing stopped: the first byte past the promised buffer size must
    // still be '#' afterwards, and the comparison of the text finds the terminating zero after 24
    // characters.
    std::memset(name, '#', sizeof(name));
    instrument.getProgramName(name);
    EXPECT_EQ(std::string(name), std::string(24, 'P'));
    EXPECT_EQ(name[VstInstrument::kProgramNameBufferSize], '#');
}

TEST_F(VstInstrumentTest, WithoutChunksOrEffectStateCallsAreHarmless) {
    // Nothing is loaded yet, so each call below has to give a neutral answer by itself.
    VstInstrument instrument(0);
    EXPECT_EQ(instrument.dispatch(vst::effEditIdle, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(instrument.getParameterCount(), 0);
    EXPECT_EQ(instrument.getParameter(0), 0.0f);
    instrument.setParameter(0, 1.0f);
    EXPECT_FALSE(instrument.usesChunks());
    // Starts out non-null, so that the null found below must have been written by getChunk. The
    // name further down starts as "x" for the same reason.
    void* data = &instrument;
    EXPECT_EQ(instrument.getChunk(&data), 0);
    EXPECT_EQ(data, nullptr);
    int width = 0;
    int height = 0;
    EXPECT_EQ(instrument.getEditorSize(width, height), status::kNoEditorSize);
    EXPECT_EQ(instrument.openEditor(nullptr), 0);
    char name[VstInstrument::kProgramNameBufferSize] = "x";
    instrument.getProgramName(name);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(instrument.setSampleRate(48000.0f), 0);
    EXPECT_EQ(instrument.close(), 0);

    // The same instance can still be loaded after calls without an effect and after a close that
    // had nothing to close. This effect does not use chunks, so getChunk still gives a size of 0.
    load(instrument);
    EXPECT_FALSE(instrument.usesChunks());
    EXPECT_EQ(instrument.getChunk(&data), 0);
}

TEST_F(VstInstrumentTest, RenderingAfterCloseProducesNothingAndEmptiesTheQueue) {
    VstInstrument instrument(0);
    const std::int32_t id = load(instrument);
    // Left in the queue on purpose, as nothing is rendered before the close.
    for (int i = 0; i < 5; ++i) instrument.receiveMidi(0, packMidi(0x90, 60 + i, 100));
    instrument.close();
    const std::size_t afterClose = fixture.callsOf(id).size();

    DriverBuffers out(2, 100, 0.25f);
    // With no effect the queue still has to be emptied, as messages keep coming in from the MIDI
    // side. The 0.25 in the buffers must stay, since there is nothing to add.
    instrument.render(nullptr, 0, out.table(), 2, 100);
    EXPECT_EQ(fixture.callsOf(id).size(), afterClose);
    EXPECT_FLOAT_EQ(out.sample(0, 0), 0.25f);
    EXPECT_FLOAT_EQ(out.sample(1, 99), 0.25f);

    // The queue was emptied: a whole queue's worth fits again.
    for (int i = 0; i < 256; ++i) instrument.receiveMidi(0, packMidi(0x90, 60, 100));
    // Had the five old messages stayed, 256 more would not have fitted and five would have been
    // counted as dropped.
    EXPECT_EQ(instrument.droppedMidiMessages(), 0u);
    // A block of one sub-block and a single send have to clear all 256 messages between them. One
    // message per call, as with a loaded effect, would leave 254 in the queue.
    instrument.render(nullptr, 0, out.table(), 2, 44);
    instrument.sendNextMidi();
    for (int i = 0; i < 256; ++i) instrument.receiveMidi(0, packMidi(0x90, 60, 100));
    EXPECT_EQ(instrument.droppedMidiMessages(), 0u);
    EXPECT_EQ(fixture.callsOf(id).size(), afterClose);
}

TEST_F(VstInstrumentTest, LoadFailures) {
    struct Case {
        // A label for the failure messages. The name is what load is asked for, and
        // mainReturnsNull makes the fixture's entry point answer with no effect.
        const char* what;
        std::string name;
        bool mainReturnsNull;
        int expected;
        bool reported;  // the library did not load
    };
    // The names with a path point at the fixture's own folder, so it is the form of the name that
    // gets them refused. A report is expected just for the library that cannot be loaded: names
    // that are no names are turned down before that, and the last two libraries do load.
    const std::vector<Case> cases{
        {"empty name", "", false, -101, false},
        {"parent directory", "..", false, -101, false},
        {"path", "../plugins-out/" + kFixtureName, false, -101, false},
        {"absolute path", kPluginDir + "/" + kFixtureName, false, -101, false},
        {"control character", kFixtureName + "\n", false, -101, false},
        {"library missing", "NoSuchInstrument", false, -101, true},
        {"no entry point", kFixtureNoEntryName, false, -101, false},
        {"entry point gives no effect", kFixtureName, true, -104, false},
    };
    testsupport::RecordedReports reported;
    const std::string before = std::filesystem::current_path().string();
    for (const Case& c : cases) {
        reported.reports.clear();
        fixture.reset();
        // Set after the reset and before the load, because the entry point reads it while load
        // runs.
        fixture.config().mainReturnsNull = c.mainReturnsNull ? 1 : 0;
        const std::int32_t effectsBefore = fixture.effectCount();
        VstInstrument instrument(0);
        EXPECT_EQ(instrument.load(c.name), c.expected) << c.what;
        EXPECT_EQ(instrument.effect(), nullptr) << c.what;
        // No case may leave a new effect in the fixture's record, not even the one in which the
        // entry point was called.
        EXPECT_EQ(fixture.effectCount(), effectsBefore) << c.what;
        EXPECT_EQ(reported.reports.size(), c.reported ? 1u : 0u) << c.what;
        // If the count above was wrong the list may be empty, so it is tested before its first
        // entry is read.
        if (c.reported && !reported.reports.empty()) {
            EXPECT_EQ(reported.reports[0].problem, platform::Problem::PluginLibraryNotLoaded) << c.what;
        }
        // The working directory has to be as before on the failing paths too, since file names
        // used later by the process may be relative.
        EXPECT_EQ(std::filesystem::current_path().string(), before) << c.what;
        // A failed instance renders nothing and is destroyed without touching the plug-in.
        DriverBuffers out(2, 44);
        instrument.render(nullptr, 0, out.table(), 2, 44);
        EXPECT_EQ(out.sample(0, 0), 0.0f);
    }
}

TEST_F(VstInstrumentTest, EffectThatCannotBeHostedIsRefusedWithoutBeingCalled) {
    // Each kind of damage gives an effect that exists but cannot be used: wrong magic, an
    // impossible number of channels, or no function to process with. Using the counts unchecked
    // would size buffers and tables from nonsense.
    for (const std::int32_t damage :
         {FixtureWrongMagic, FixtureNegativeOutputs, FixtureHugeInputs, FixtureNoProcessFunction}) {
        fixture.reset();
        fixture.config().damage = damage;
        VstInstrument instrument(0);
        EXPECT_EQ(instrument.load(kFixtureName), status::kNoEffect) << "damage " << damage;
        EXPECT_EQ(instrument.effect(), nullptr);
        // The entry point did make this effect, so it has an id, but its record is empty: not even
        // effOpen or effClose was sent to it.
        EXPECT_TRUE(fixture.callsOf(fixture.effectCount() - 1).empty()) << "damage " << damage;
        DriverBuffers out(2, 44);
        // The refused effect must not be kept for rendering, which for the last kind of damage
        // would call a function that is not there.
        instrument.render(nullptr, 0, out.table(), 2, 44);
    }
}

TEST_F(VstInstrumentTest, UncataloguedNameIsLookedUpInTheFirstEntrysDirectory) {
    // Takes the place of the catalogue set up for every test. The fixture's name is not in it, but
    // the one entry names the folder the fixture lies in, and that is enough to find it.
    TemporaryCatalogue other({{"AnotherInstrument", kPluginDir}});
    VstInstrument instrument(0);
    EXPECT_EQ(instrument.load(kFixtureName), 0);
    VstInstrument second(1);
    {
        // With no entry there is no folder to fall back on, so the same name now fails as a
        // library that cannot be found.
        TemporaryCatalogue empty;
        EXPECT_EQ(second.load(kFixtureName), -101);
    }
}
