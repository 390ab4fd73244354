// The song position plug-ins are told while the audio runs on JACK: a private JACK server whose
// transport jack_transport drives (timebase master, tempo, locate, play), the JACK driver that
// publishes it, and the fixture plug-in asking the host for the time as a plug-in does. A MIDI
// clock takes over from the transport, and the transport takes over again after two silent
// seconds.
#include "instrument/VstInstrument.h"
#include "platform/MillisecondClock.h"
#include "platform/WaitDeadline.h"
#include "platform/asio/JackAsioDriver.h"
#include "platform/jack/JackTransport.h"
#include "tests/instrument/InstrumentTestSupport.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/jack/JackServer.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/transport.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

using namespace instrumenttest;
using namespace std::chrono_literals;

namespace {

constexpr int kRate = 44100;

// jack_transport reading its commands from a pipe this test writes.
class TransportControl {
public:
    TransportControl() {
        ::mkfifo(fifo_.c_str(), 0600);
        process_.emplace(std::vector<std::string>{"sh", "-c", "exec jack_transport < '" + fifo_ + "'"});
        writer_ = ::open(fifo_.c_str(), O_WRONLY);
    }
    ~TransportControl() {
        if (writer_ >= 0) ::close(writer_);  // end of its input: it ends
        process_.reset();
    }
    bool ok() const { return writer_ >= 0; }
    void command(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(writer_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

private:
    testsupport::TempDirectory dir_;
    std::string fifo_ = dir_.file("commands");
    std::optional<testsupport::ChildProcess> process_;
    int writer_ = -1;
};

class TransportTime : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.running()) << server.failure();
        fixture.reset();
        ASSERT_EQ(instrument.load(kFixtureName), 0);
        effectId = fixture.effectCount() - 1;
    }
    void TearDown() override { instrument.close(); }

    // What the fixture is told when it asks for the time, or nothing when it is told nothing.
    std::optional<VstTimeInfo> askTime() const {
        const std::intptr_t answer = fixture.callHost(effectId, vst::audioMasterGetTime);
        if (answer == 0) return std::nullopt;
        return *reinterpret_cast<const VstTimeInfo*>(answer);
    }
    bool waitForTime(const std::function<bool(const VstTimeInfo&)>& wanted) const {
        return platform::waitUntil(
            [&] {
                const auto info = askTime();
                return info && wanted(*info);
            },
            platform::deadlineIn(10s), 1ms);
    }

    testsupport::JackServer server{kRate, 256};
    TemporaryCatalogue catalogue{{kFixtureName, kPluginDir}};
    Fixture fixture;
    VstInstrument instrument{0};
    std::int32_t effectId = -1;
};

constexpr std::int32_t kBarsAndBeats =
    vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstBarsValid | vst::kVstTimeSigValid;

}  // namespace

TEST_F(TransportTime, WithoutTheJackDriverNothingChanges) {
    // No MIDI clock, no driver with a transport: the time is not known.
    EXPECT_FALSE(askTime());
}

TEST_F(TransportTime, TheJackDriversTransportIsThePositionTempoAndSignature) {
    platform::JackAsioDriver driver;
    ASSERT_TRUE(driver.init(nullptr));
    TransportControl transport;
    ASSERT_TRUE(transport.ok());

    // Stopped at the start, no timebase master yet: a frame and a rate, nothing of bars.
    const auto stopped = askTime();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->samplePos, 0.0);
    EXPECT_EQ(stopped->sampleRate, kRate);
    EXPECT_EQ(stopped->flags & (vst::kVstTransportPlaying | kBarsAndBeats), 0);

    // Five seconds in at 90 beats a minute: seven and a half beats, in the second bar of 4/4.
    // The tempo before taking the timebase: jack_transport counts from the tempo it has then.
    transport.command("tempo 90");
    transport.command("master");
    ASSERT_TRUE(waitForTime([](const VstTimeInfo& info) { return (info.flags & vst::kVstBarsValid) != 0; }));
    transport.command("locate 220500");
    ASSERT_TRUE(waitForTime([](const VstTimeInfo& info) { return info.samplePos == 220500.0; }));
    // jack_transport may count bars for a new position before the server has given it the rate;
    // the tempo given again has it count afresh from the frame.
    transport.command("tempo 90");
    ASSERT_TRUE(waitForTime([](const VstTimeInfo& info) { return info.ppqPos == 7.5; }));
    const VstTimeInfo located = *askTime();
    EXPECT_EQ(located.flags & kBarsAndBeats, kBarsAndBeats);
    EXPECT_EQ(located.flags & vst::kVstTransportPlaying, 0);
    EXPECT_DOUBLE_EQ(located.tempo, 90.0);
    EXPECT_DOUBLE_EQ(located.ppqPos, 7.5);
    EXPECT_DOUBLE_EQ(located.barStartPos, 4.0);
    EXPECT_EQ(located.timeSigNumerator, 4);
    EXPECT_EQ(located.timeSigDenominator, 4);

    // Rolling: the flag, and the position moves on.
    transport.command("play");
    ASSERT_TRUE(waitForTime([](const VstTimeInfo& info) {
        return (info.flags & vst::kVstTransportPlaying) && info.samplePos > 220500.0 && info.ppqPos > 7.5;
    }));

    // A MIDI clock takes over: two beats of it measure a tempo, and the time is the clock's alone.
    const auto sendBeat = [&] {
        for (int i = 0; i < 24; ++i) instrument.receiveMidi(0, 0xF8);
    };
    sendBeat();
    const std::uint32_t beatStart = platform::millisecondClock();
    ASSERT_TRUE(
        platform::waitUntil([&] { return platform::millisecondClock() - beatStart >= 250; }, platform::deadlineIn(5s)));
    sendBeat();
    const auto clocked = askTime();
    ASSERT_TRUE(clocked);
    EXPECT_EQ(clocked->flags & kBarsAndBeats & ~vst::kVstTempoValid, 0);
    EXPECT_EQ(clocked->flags & vst::kVstTransportPlaying, 0);
    EXPECT_GT(clocked->tempo, 60.0);  // a beat of about a quarter second: some 240 a minute
    EXPECT_LT(clocked->tempo, 241.0);

    // Two seconds without a clock: the transport again.
    ASSERT_TRUE(waitForTime([](const VstTimeInfo& info) { return (info.flags & vst::kVstTransportPlaying) != 0; }));
    EXPECT_DOUBLE_EQ(askTime()->tempo, 90.0);
}

// Without a timebase master the transport keeps no tempo: the one measured from MIDI clock stays
// the answer's tempo after the clock stops and the transport gives the position again.
TEST_F(TransportTime, ATempoFromMidiClockOutlastsTheClockWhenTheTransportKeepsNone) {
    platform::JackAsioDriver driver;
    ASSERT_TRUE(driver.init(nullptr));
    TransportControl transport;
    ASSERT_TRUE(transport.ok());
    transport.command("play");
    ASSERT_TRUE(waitForTime([](const VstTimeInfo& info) { return (info.flags & vst::kVstTransportPlaying) != 0; }));
    EXPECT_EQ(askTime()->flags & vst::kVstTempoValid, 0);

    const auto sendBeat = [&] {
        for (int i = 0; i < 24; ++i) instrument.receiveMidi(0, 0xF8);
    };
    sendBeat();
    const std::uint32_t beatStart = platform::millisecondClock();
    ASSERT_TRUE(
        platform::waitUntil([&] { return platform::millisecondClock() - beatStart >= 250; }, platform::deadlineIn(5s)));
    sendBeat();
    const auto clocked = askTime();
    ASSERT_TRUE(clocked);
    ASSERT_NE(clocked->flags & vst::kVstTempoValid, 0);
    EXPECT_EQ(clocked->flags & vst::kVstTransportPlaying, 0);

    // Two seconds without a clock: the transport's rolling position, and still the clock's tempo.
    ASSERT_TRUE(waitForTime([](const VstTimeInfo& info) { return (info.flags & vst::kVstTransportPlaying) != 0; }));
    const VstTimeInfo after = *askTime();
    EXPECT_NE(after.flags & vst::kVstTempoValid, 0);
    EXPECT_EQ(after.flags & vst::kVstPpqPosValid, 0);
    EXPECT_DOUBLE_EQ(after.tempo, clocked->tempo);
}

TEST_F(TransportTime, AClosedDriverLeavesNoTransport) {
    {
        platform::JackAsioDriver driver;
        ASSERT_TRUE(driver.init(nullptr));
        ASSERT_TRUE(askTime());
    }
    EXPECT_FALSE(askTime());
}

// JACK counts bars and beats from 1 in its beat type; a plug-in counts quarter notes from 0.
TEST(JackTransportPosition, BarsAndBeatsBecomeQuarterNotes) {
    struct Case {
        int bar, beat, tick;
        float beatsPerBar, beatType;
        double quarterNotes, barStart;
    };
    const Case cases[] = {
        {1, 1, 0, 4, 4, 0.0, 0.0},
        {2, 4, 960, 4, 4, 7.5, 4.0},
        {3, 2, 0, 6, 8, 6.5, 6.0},    // 6/8: a bar is three quarter notes, a beat an eighth
        {2, 1, 480, 3, 2, 6.5, 6.0},  // 3/2: a beat is two quarter notes
    };
    for (const Case& c : cases) {
        jack_position_t jack{};
        jack.valid = JackPositionBBT;
        jack.bar = c.bar;
        jack.beat = c.beat;
        jack.tick = c.tick;
        jack.ticks_per_beat = 1920;
        jack.beats_per_bar = c.beatsPerBar;
        jack.beat_type = c.beatType;
        jack.beats_per_minute = 120;
        const platform::TransportPosition position = platform::transportPositionOf(jack, true);
        EXPECT_TRUE(position.hasBarsAndBeats);
        EXPECT_DOUBLE_EQ(position.quarterNotes, c.quarterNotes) << c.bar << "|" << c.beat << "|" << c.tick;
        EXPECT_DOUBLE_EQ(position.barStartQuarterNotes, c.barStart) << c.bar << "|" << c.beat << "|" << c.tick;
    }
    jack_position_t noBars{};
    noBars.frame = 1000;
    EXPECT_FALSE(platform::transportPositionOf(noBars, false).hasBarsAndBeats);
}
