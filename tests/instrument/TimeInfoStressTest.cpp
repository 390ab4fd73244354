// The time a plug-in is told, asked for at once from the audio thread (inside processReplacing)
// and from other threads (an editor's idle, a plug-in's own worker), while first the transport,
// then a MIDI clock, then the transport again keep the song position. Every answer must be one
// whole fill that no other thread writes while its asker reads it: ThreadSanitizer sees a write
// from elsewhere, and the transport's fields, which all carry the number of one query, disagree
// in an answer that mixes two fills.
#include "instrument/VstInstrument.h"
#include "platform/MillisecondClock.h"
#include "platform/TransportSource.h"
#include "platform/WaitDeadline.h"
#include "tests/instrument/InstrumentTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

using namespace instrumenttest;
using namespace std::chrono_literals;

namespace {

constexpr std::int32_t kTransportFlags =
    vst::kVstTransportPlaying | vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstBarsValid | vst::kVstTimeSigValid;
// Enough answers of each kind on every thread for fills to have met many times.
constexpr int kAnswersPerPhase = 300;

std::atomic<std::uint32_t> transportQueries{0};

// A rolling transport whose every field is the number of the query that read it.
bool countingTransport(void*, platform::TransportPosition& position) {
    const std::uint32_t n = transportQueries.fetch_add(1, std::memory_order_relaxed) + 1;
    const auto value = static_cast<double>(n);
    position.rolling = true;
    position.frame = value;
    position.sampleRate = value;
    position.hasBarsAndBeats = true;
    position.beatsPerMinute = value;
    position.quarterNotes = value;
    position.barStartQuarterNotes = value;
    position.beatsPerBar = static_cast<std::int32_t>(n);
    position.beatType = static_cast<std::int32_t>(n);
    return true;
}

struct Answers {
    std::atomic<int> fromTransport{0};
    std::atomic<int> fromClock{0};
    std::atomic<int> torn{0};

    void check(std::intptr_t answer) {
        if (answer == 0) return;  // the clock has begun and measured no tempo yet
        const VstTimeInfo seen = *reinterpret_cast<const VstTimeInfo*>(answer);
        if ((seen.flags & vst::kVstPpqPosValid) != 0) {
            const double n = seen.samplePos;
            const auto whole = static_cast<std::int32_t>(n);
            const bool coherent = seen.flags == kTransportFlags && seen.sampleRate == n && seen.tempo == n &&
                                  seen.ppqPos == n && seen.barStartPos == n && seen.timeSigNumerator == whole &&
                                  seen.timeSigDenominator == whole;
            (coherent ? fromTransport : torn).fetch_add(1);
        } else {
            const bool coherent = seen.flags == vst::kVstTempoValid && seen.tempo > 0.0;
            (coherent ? fromClock : torn).fetch_add(1);
        }
    }
};

// The fixture calls a plain function: what it finds on the audio thread is counted here.
Answers onAudioThread;
void probeOnAudioThread(std::intptr_t answer) { onAudioThread.check(answer); }

class PublishedTransport {
public:
    PublishedTransport() { platform::publishTransport(&countingTransport, nullptr); }
    ~PublishedTransport() { platform::withdrawTransport(); }
    PublishedTransport(const PublishedTransport&) = delete;
    PublishedTransport& operator=(const PublishedTransport&) = delete;
};

}  // namespace

TEST(TimeInfoStress, EveryThreadIsToldOneWholeTimeWhileTransportAndClockMove) {
    Fixture fixture;
    fixture.reset();
    fixture.config().logProcessCalls = 0;
    fixture.config().timeProbe = &probeOnAudioThread;
    TemporaryCatalogue catalogue{{kFixtureName, kPluginDir}};
    const PublishedTransport transport;
    VstInstrument instrument(0);
    ASSERT_EQ(instrument.load(kFixtureName), 0);
    const std::int32_t id = fixture.effectCount() - 1;

    std::atomic<bool> running{true};
    std::thread audio([&] {
        DriverBuffers out(2, 441);
        while (running.load()) instrument.render(nullptr, 0, out.table(), 2, 441);
    });
    std::array<Answers, 2> elsewhere;
    std::array<std::thread, 2> askers;
    for (Answers& answers : elsewhere) {
        askers[static_cast<std::size_t>(&answers - elsewhere.data())] = std::thread([&] {
            while (running.load()) answers.check(fixture.callHost(id, vst::audioMasterGetTime));
        });
    }
    const auto everyThread = [&](auto count) {
        return count(onAudioThread) >= kAnswersPerPhase && count(elsewhere[0]) >= kAnswersPerPhase &&
               count(elsewhere[1]) >= kAnswersPerPhase;
    };
    const auto transportAnswers = [](int from) {
        return [from](const Answers& answers) { return answers.fromTransport.load() - from; };
    };

    // The transport first, before any clock has come.
    EXPECT_TRUE(platform::waitUntil([&] { return everyThread(transportAnswers(0)); }, platform::deadlineIn(60s)));

    // A MIDI clock of a beat every 5 ms takes over, and beats on until every thread was told its tempo.
    const auto clockAnswers = [](const Answers& answers) { return answers.fromClock.load(); };
    const auto deadline = platform::deadlineIn(60s);
    while (!everyThread(clockAnswers) && std::chrono::steady_clock::now() < deadline) {
        for (int i = 0; i < 24; ++i) instrument.receiveMidi(0, packMidi(0xF8));
        const std::uint32_t beat = platform::millisecondClock();
        platform::waitUntil([&] { return platform::millisecondClock() - beat >= 5; }, platform::deadlineIn(1s));
    }
    EXPECT_TRUE(everyThread(clockAnswers));

    // The clock stops: after its silence the transport keeps the position again.
    const int before = std::max(
        {onAudioThread.fromTransport.load(), elsewhere[0].fromTransport.load(), elsewhere[1].fromTransport.load()});
    EXPECT_TRUE(platform::waitUntil([&] { return everyThread(transportAnswers(before)); }, platform::deadlineIn(60s)));

    running.store(false);
    audio.join();
    for (auto& asker : askers) asker.join();
    EXPECT_EQ(onAudioThread.torn.load(), 0);
    EXPECT_EQ(elsewhere[0].torn.load(), 0);
    EXPECT_EQ(elsewhere[1].torn.load(), 0);
    EXPECT_GT(instrument.tempo(), 0.0);
    instrument.close();
}
