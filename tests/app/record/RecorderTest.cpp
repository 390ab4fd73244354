// The recorder between the audio thread and the disk: a disk slower than the audio costs frames,
// counted, never a wait or an allocation on the audio thread; what is kept is in order; a change
// of the driver's rate or channel count goes on into a file of its own, never over another; and a
// recording cut off by a crash leaves the file under its own name, readable.
#include "app/record/AudioRecorder.h"
#include "app/record/Recording.h"
#include "app/record/TakeChannels.h"
#include "app/render/WavWriter.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/WavHeader.h"
#ifdef TARVESSA_COUNT_ALLOCATIONS
#include "tests/support/AllocationCounter.h"
#endif

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr double kRate = 44100.0;
constexpr int kBlock = 256;
// What a file under 4 GiB reads as: a RIFF WAV, its format chunk the extensible kind, as
// libsndfile writes an RF64 file that did not need to be one.
constexpr int kWavFormat = SF_FORMAT_WAVEX | SF_FORMAT_FLOAT;

// The times the calling thread gave up the processor of its own accord: each wait, sleep or
// blocking call it made.
long voluntarySwitches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

using testsupport::waitUntil;

// Up to four channels of a ramp that goes on from block to block, so the frames kept show their
// order: channel c holds (c + 1) times the frame's number, negated on odd channels.
struct RampSource {
    std::vector<std::vector<float>> data = std::vector<std::vector<float>>(4, std::vector<float>(kBlock));
    const float* channels[4] = {data[0].data(), data[1].data(), data[2].data(), data[3].data()};
    float next = 0.0f;
    void advance() {
        for (int n = 0; n < kBlock; ++n) {
            for (std::size_t c = 0; c < data.size(); ++c) {
                const float value = next * static_cast<float>(c + 1);
                data[c][static_cast<std::size_t>(n)] = c % 2 == 0 ? value : -value;
            }
            next += 1.0f;
        }
    }
    // One block into the tap, `width` channels at `rate`.
    void into(RenderTap& tap, int width, float rate) {
        advance();
        tap.onBlock(channels, width, kBlock, rate);
    }
};

// A sink that keeps what it is given, each stretch of one format apart; `delay` stands for a slow disk.
struct KeepingSink final : RecordSink {
    struct Stretch {
        FrameFormat format;
        std::vector<float> samples;
    };
    explicit KeepingSink(FrameFormat first, std::chrono::milliseconds writeDelay = 0ms) : delay(writeDelay) {
        stretches.push_back({first, {}});
    }
    bool beginFormat(FrameFormat format) override {
        const std::lock_guard lock(mutex);
        stretches.push_back({format, {}});
        return true;
    }
    bool write(const float* interleaved, std::size_t frames) override {
        if (delay > 0ms) std::this_thread::sleep_for(delay);
        const std::lock_guard lock(mutex);
        auto& kept = stretches.back();
        kept.samples.insert(kept.samples.end(), interleaved,
                            interleaved + frames * static_cast<std::size_t>(kept.format.channels));
        return true;
    }
    bool checkpoint() override {
        ++checkpoints;
        return true;
    }
    std::chrono::milliseconds delay;
    std::mutex mutex;
    std::vector<Stretch> stretches;
    std::atomic<int> checkpoints{0};
};

struct SndFileInfo {
    bool opened = false;
    int channels = 0;
    int rate = 0;
    int format = 0;
    std::int64_t frames = -1;
    std::vector<float> samples;
};

SndFileInfo readWav(const std::string& path) {
    SndFileInfo result;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return result;
    result.opened = true;
    result.channels = info.channels;
    result.rate = info.samplerate;
    result.format = info.format;
    result.frames = info.frames;
    result.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, result.samples.data(), info.frames);
    sf_close(file);
    return result;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Frame n of `samples` (interleaved, `channels` wide) is RampSource's frame `first + n`.
void expectRamp(const std::vector<float>& samples, int channels, float first, const std::string& where) {
    const std::size_t width = static_cast<std::size_t>(channels);
    for (std::size_t n = 0; n < samples.size() / width; ++n) {
        for (std::size_t c = 0; c < width; ++c) {
            const float value = (first + static_cast<float>(n)) * static_cast<float>(c + 1);
            ASSERT_EQ(samples[n * width + c], c % 2 == 0 ? value : -value)
                << where << " frame " << n << " channel " << c;
        }
    }
}

}  // namespace

TEST(AudioRecorder, ASlowDiskCostsCountedFramesAndTheAudioThreadNeverWaits) {
    // A disk that takes 20 ms for every write, whatever its size: far slower than blocks offered
    // back to back.
    KeepingSink sink({2, kRate}, 20ms);
    AudioRecorder recorder({2, kRate}, sink, 0.05);
    RampSource source;
    constexpr int kBlocks = 4000;
    long switches = 0;
    std::size_t allocations = 0;
    std::thread audio([&] {
        const long before = voluntarySwitches();
#ifdef TARVESSA_COUNT_ALLOCATIONS
        testsupport::AllocationCounter::ThisThread counting;
#endif
        for (int block = 0; block < kBlocks; ++block) source.into(recorder, 2, static_cast<float>(kRate));
#ifdef TARVESSA_COUNT_ALLOCATIONS
        allocations = counting.count();
#endif
        switches = voluntarySwitches() - before;
    });
    audio.join();
    recorder.finish();

    EXPECT_EQ(switches, 0) << "the audio thread waited";
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(recorder.framesOffered(), kBlocks * kBlock);
    EXPECT_GT(recorder.framesDropped(), 0);
    EXPECT_EQ(recorder.framesWritten() + recorder.framesDropped(), recorder.framesOffered());
    ASSERT_EQ(sink.stretches.size(), 1u);
    const std::vector<float>& kept = sink.stretches[0].samples;
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(recorder.framesWritten()) * 2);
    // Whole blocks go: what is kept runs on in order, left and right together.
    for (std::size_t n = 0; n + 1 < kept.size() / 2; ++n) {
        ASSERT_LT(kept[2 * n], kept[2 * n + 2]) << "frame " << n;
        ASSERT_EQ(kept[2 * n + 1], -2.0f * kept[2 * n]) << "frame " << n;
    }
}

TEST(AudioRecorder, AFastEnoughDiskKeepsEveryFrame) {
    KeepingSink sink({1, kRate});
    AudioRecorder recorder({1, kRate}, sink);
    RampSource source;
    for (int block = 0; block < 100; ++block) source.into(recorder, 1, static_cast<float>(kRate));
    recorder.finish();
    EXPECT_EQ(recorder.framesDropped(), 0);
    ASSERT_EQ(sink.stretches.size(), 1u);
    ASSERT_EQ(sink.stretches[0].samples.size(), 100u * kBlock);
    expectRamp(sink.stretches[0].samples, 1, 0.0f, "mono");
}

// The format travels with the frames: the sink hears of each change exactly where its frames
// begin, the audio thread neither waits nor allocates for it, and a block whose rate is not known
// keeps the rate before.
TEST(AudioRecorder, EachChangeOfRateOrChannelsReachesTheSinkWhereItsFramesBegin) {
    struct Run {
        int channels;
        float rate;
        int blocks;
    };
    const Run runs[] = {{2, 44100.0f, 30}, {2, 48000.0f, 20}, {2, 0.0f, 5}, {4, 48000.0f, 10}, {1, 44100.0f, 7}};
    const std::vector<FrameFormat> expected = {{2, 44100.0}, {2, 48000.0}, {4, 48000.0}, {1, 44100.0}};
    const std::vector<int> expectedBlocks = {30, 25, 10, 7};

    KeepingSink sink(expected[0]);
    AudioRecorder recorder(expected[0], sink);
    RampSource source;
    long switches = 0;
    std::size_t allocations = 0;
    std::thread audio([&] {
        const long before = voluntarySwitches();
#ifdef TARVESSA_COUNT_ALLOCATIONS
        testsupport::AllocationCounter::ThisThread counting;
#endif
        for (const Run& run : runs) {
            for (int block = 0; block < run.blocks; ++block) source.into(recorder, run.channels, run.rate);
        }
#ifdef TARVESSA_COUNT_ALLOCATIONS
        allocations = counting.count();
#endif
        switches = voluntarySwitches() - before;
    });
    audio.join();
    recorder.finish();

    EXPECT_EQ(switches, 0) << "the audio thread waited";
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(recorder.framesDropped(), 0);
    EXPECT_NEAR(recorder.secondsOffered(), (30.0 / 44100 + 25.0 / 48000 + 10.0 / 48000 + 7.0 / 44100) * kBlock, 1e-9);
    ASSERT_EQ(sink.stretches.size(), expected.size());
    float first = 0.0f;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& stretch = sink.stretches[i];
        EXPECT_EQ(stretch.format, expected[i]) << "stretch " << i;
        ASSERT_EQ(stretch.samples.size(), static_cast<std::size_t>(expectedBlocks[i] * kBlock * expected[i].channels))
            << "stretch " << i;
        expectRamp(stretch.samples, expected[i].channels, first, "stretch " + std::to_string(i));
        first += static_cast<float>(expectedBlocks[i] * kBlock);
    }
}

// The sink is asked to make its frames safe while the recording runs, not only at its end.
TEST(AudioRecorder, TheSinkIsCheckpointedWhileFramesArrive) {
    KeepingSink sink({2, kRate});
    AudioRecorder recorder({2, kRate}, sink);
    RampSource source;
    EXPECT_TRUE(waitUntil(10s, [&] {
        source.into(recorder, 2, static_cast<float>(kRate));
        std::this_thread::sleep_for(5ms);
        return sink.checkpoints.load() >= 2;
    }));
    recorder.finish();
}

TEST(Recording, FollowerNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"take.wav", "take-2.wav"},
        {"/music/take.WAV", "/music/take-2.WAV"},
        {"take", "take-2"},
        {"/music/v1.0/take", "/music/v1.0/take-2"},
        {"/music/a.b.wav", "/music/a.b-2.wav"},
        {"/music/.wav", "/music/.wav-2"},
    };
    for (const auto& [path, follower] : cases) EXPECT_EQ(Recording::followerPath(path, 2), follower) << path;
    EXPECT_EQ(Recording::followerPath("take.wav", 13), "take-13.wav");
}

TEST(Recording, TheFileHoldsEveryChannelAtTheRateUnderItsNameFromTheStart) {
    testsupport::TempDirectory dir;
    Recording recording;
    std::string error;
    ASSERT_TRUE(recording.start(dir.file("take.wav"), 3, 48000.0, error)) << error;
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"take.wav"});
    RampSource source;
    for (int block = 0; block < 10; ++block) source.into(*recording.tap(), 3, 48000.0f);
    const Recording::Summary summary = recording.finish();
    ASSERT_TRUE(summary.ok) << summary.error;
    EXPECT_NEAR(summary.seconds, 10.0 * kBlock / 48000.0, 1e-9);
    EXPECT_EQ(summary.files, std::vector<std::string>{dir.file("take.wav")});
    const SndFileInfo wav = readWav(dir.file("take.wav"));
    EXPECT_EQ(wav.format, kWavFormat);
    EXPECT_TRUE(testsupport::readWavHeader(dir.file("take.wav")).valid) << "a RIFF header";
    EXPECT_EQ(wav.channels, 3);
    EXPECT_EQ(wav.rate, 48000);
    ASSERT_EQ(wav.frames, 10 * kBlock);
    expectRamp(wav.samples, 3, 0.0f, "take.wav");
    // Nothing else is left in the folder.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"take.wav"});
}

// Which outputs a take holds: a driver with few outputs gives every one; of the JACK driver's
// padded pairs, the first up to the highest pair a window plays into, at least the first pair.
TEST(TakeChannels, EveryOutputOfAFewAndOfManyThePairsPlayedInto) {
    struct Case {
        int outputs;
        int inUse;
        int taken;
    };
    const Case cases[] = {
        {2, 0, 2},    {2, 2, 2},    {4, 2, 4},
        {8, 0, 8},    {8, 2, 8},  // few: every output
        {16, 0, 2},   {16, 1, 2},   {16, 2, 2},
        {16, 3, 4},   {16, 6, 6},   {16, 16, 16},
        {16, 40, 16}, {32, 17, 18}, {16, kEveryChannel, 16},
        {0, 2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(takeChannels(c.outputs, c.inUse), c.taken) << c.outputs << ", " << c.inUse;
}

// Sixteen outputs, windows playing into the first two pairs: the file holds those four, each
// channel the output of its number; a driver change to one of few outputs goes on with every
// one of those, in a file of its own.
TEST(Recording, OfManyOutputsTheFileHoldsThePairsPlayedIntoInTheirOrder) {
    testsupport::TempDirectory dir;
    Recording recording;
    std::string error;
    ASSERT_TRUE(recording.start(dir.file("take.wav"), 16, kRate, error, WavWriter::Existing::Refuse, 3)) << error;
    // Output c holds c + 1 throughout.
    std::vector<std::vector<float>> outputs;
    std::vector<const float*> pointers;
    for (int c = 0; c < 16; ++c) outputs.emplace_back(kBlock, static_cast<float>(c + 1));
    for (const auto& output : outputs) pointers.push_back(output.data());
    for (int block = 0; block < 4; ++block) recording.tap()->onBlock(pointers.data(), 16, kBlock, kRate);
    for (int block = 0; block < 2; ++block) recording.tap()->onBlock(pointers.data(), 6, kBlock, kRate);
    const Recording::Summary summary = recording.finish();
    ASSERT_TRUE(summary.ok) << summary.error;
    ASSERT_EQ(summary.files, (std::vector<std::string>{dir.file("take.wav"), dir.file("take-2.wav")}));

    const struct {
        std::string file;
        int channels;
        int blocks;
    } expected[] = {{"take.wav", 4, 4}, {"take-2.wav", 6, 2}};
    for (const auto& e : expected) {
        const SndFileInfo wav = readWav(dir.file(e.file));
        ASSERT_EQ(wav.channels, e.channels) << e.file;
        ASSERT_EQ(wav.frames, e.blocks * kBlock) << e.file;
        for (std::size_t n = 0; n < wav.samples.size(); ++n) {
            const auto channel = static_cast<int>(n % static_cast<std::size_t>(e.channels));
            ASSERT_EQ(wav.samples[n], static_cast<float>(channel + 1)) << e.file << " sample " << n;
        }
    }
}

// The driver's rate changes, then its channel count: the take goes on in take-2.wav and then,
// take-3.wav being someone else's, in take-4.wav; each file whole in its own format, nothing lost
// between them, and the file written now is told.
TEST(Recording, AChangeOfFormatGoesOnInAFollowerFileAndOverwritesNothing) {
    testsupport::TempDirectory dir;
    std::ofstream(dir.file("take-3.wav")) << "someone else's";
    Recording recording;
    std::string error;
    ASSERT_TRUE(recording.start(dir.file("take.wav"), 2, 44100.0, error)) << error;
    EXPECT_EQ(recording.fileCount(), 1);
    RampSource source;
    struct Run {
        int channels;
        float rate;
        int blocks;
        std::string file;
    };
    const Run runs[] = {
        {2, 44100.0f, 20, "take.wav"}, {2, 48000.0f, 30, "take-2.wav"}, {1, 48000.0f, 10, "take-4.wav"}};
    for (std::size_t i = 0; i < std::size(runs); ++i) {
        for (int block = 0; block < runs[i].blocks; ++block)
            source.into(*recording.tap(), runs[i].channels, runs[i].rate);
        ASSERT_TRUE(waitUntil(10s, [&] { return recording.fileCount() == static_cast<int>(i) + 1; }));
        EXPECT_EQ(recording.current().path, dir.file(runs[i].file));
        EXPECT_EQ(recording.current().format, (FrameFormat{runs[i].channels, runs[i].rate}));
    }
    const Recording::Summary summary = recording.finish();
    ASSERT_TRUE(summary.ok) << summary.error;
    EXPECT_EQ(summary.framesDropped, 0);
    EXPECT_EQ(summary.files,
              (std::vector<std::string>{dir.file("take.wav"), dir.file("take-2.wav"), dir.file("take-4.wav")}));
    EXPECT_EQ(testsupport::readText(dir.file("take-3.wav")), "someone else's");
    float first = 0.0f;
    for (const Run& run : runs) {
        const SndFileInfo wav = readWav(dir.file(run.file));
        ASSERT_TRUE(wav.opened) << run.file;
        EXPECT_EQ(wav.format, kWavFormat) << run.file;
        EXPECT_EQ(wav.rate, static_cast<int>(run.rate)) << run.file;
        EXPECT_EQ(wav.channels, run.channels) << run.file;
        ASSERT_EQ(wav.frames, run.blocks * kBlock) << run.file;
        expectRamp(wav.samples, run.channels, first, run.file);
        first += static_cast<float>(run.blocks * kBlock);
    }
}

// A change before the first frame (the driver changed between the start and the first block):
// the file asked for is made again in the new format, and no follower is needed.
TEST(Recording, AChangeBeforeAnyFrameRemakesTheFileAskedFor) {
    testsupport::TempDirectory dir;
    Recording recording;
    std::string error;
    ASSERT_TRUE(recording.start(dir.file("take.wav"), 2, 44100.0, error)) << error;
    RampSource source;
    for (int block = 0; block < 10; ++block) source.into(*recording.tap(), 4, 96000.0f);
    const Recording::Summary summary = recording.finish();
    ASSERT_TRUE(summary.ok) << summary.error;
    EXPECT_EQ(summary.files, std::vector<std::string>{dir.file("take.wav")});
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"take.wav"});
    const SndFileInfo wav = readWav(dir.file("take.wav"));
    EXPECT_EQ(wav.rate, 96000);
    EXPECT_EQ(wav.channels, 4);
    EXPECT_EQ(wav.frames, 10 * kBlock);
}

// No follower can be made (the folder went away): the take stops with words that name the file,
// and what came before stays as it was.
TEST(Recording, AFollowerThatCannotBeCreatedStopsTheTakeAndSaysWhy) {
    testsupport::TempDirectory dir;
    const std::string folder = dir.file("takes");
    std::filesystem::create_directory(folder);
    Recording recording;
    std::string error;
    ASSERT_TRUE(recording.start(folder + "/take.wav", 2, 44100.0, error)) << error;
    RampSource source;
    for (int block = 0; block < 10; ++block) source.into(*recording.tap(), 2, 44100.0f);
    ASSERT_TRUE(
        waitUntil(10s, [&] { return static_cast<AudioRecorder*>(recording.tap())->framesWritten() == 10 * kBlock; }));
    std::filesystem::remove_all(folder);
    for (int block = 0; block < 10; ++block) source.into(*recording.tap(), 2, 48000.0f);
    ASSERT_TRUE(waitUntil(10s, [&] { return recording.failed(); }));
    EXPECT_NE(recording.failure().find(folder + "/take-2.wav"), std::string::npos) << recording.failure();
    EXPECT_NE(recording.failure().find("48000 Hz"), std::string::npos) << recording.failure();
    const Recording::Summary summary = recording.finish();
    EXPECT_FALSE(summary.ok);
    EXPECT_NE(summary.error.find("take-2.wav"), std::string::npos) << summary.error;
}

TEST(Recording, ACrashLeavesTheFileUnderItsNameReadable) {
    testsupport::TempDirectory dir;
    const std::string take = dir.file("crash.wav");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Recording recording;
        std::string error;
        if (!recording.start(take, 2, kRate, error)) ::_exit(2);
        RampSource source;
        for (int block = 0; block < 50; ++block) source.into(*recording.tap(), 2, static_cast<float>(kRate));
        // Until the file's own header counts every frame; then the process dies with no clean-up
        // at all.
        const bool whole = waitUntil(20s, [&] { return testsupport::readWavHeader(take).dataFrames == 50 * kBlock; });
        if (!whole) ::_exit(3);
        ::abort();
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child should have crashed; exit " << WEXITSTATUS(status);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"crash.wav"});
    const testsupport::WavHeader header = testsupport::readWavHeader(take);
    EXPECT_EQ(header.dataFrames, 50 * kBlock);
    EXPECT_EQ(header.bitsPerSample, 32);
    const SndFileInfo wav = readWav(take);
    EXPECT_EQ(wav.channels, 2);
    ASSERT_EQ(wav.frames, 50 * kBlock);
    expectRamp(wav.samples, 2, 0.0f, "crash.wav");
}

// Which user gets which naming: a render's file appears only once finished and an unfinished one
// leaves nothing; a recording's is there from the start and kept however it ends; and a name
// refused is never overwritten.
TEST(WavWriter, EachNamingKeepsItsPromise) {
    testsupport::TempDirectory dir;
    const float frame[2] = {0.5f, -0.5f};
    std::string error;
    {
        WavWriter render(WavWriter::Naming::AfterFinish);
        ASSERT_TRUE(render.open(dir.file("render.wav"), 2, 44100, error, WavWriter::Existing::Refuse)) << error;
        ASSERT_TRUE(render.write(frame, 1));
        EXPECT_FALSE(std::filesystem::exists(dir.file("render.wav")));
        EXPECT_TRUE(std::filesystem::exists(render.writingPath()));
    }
    EXPECT_TRUE(filesIn(dir.path()).empty()) << "an unfinished render leaves nothing";
    {
        WavWriter take(WavWriter::Naming::FromTheStart);
        ASSERT_TRUE(take.open(dir.file("take.wav"), 2, 44100, error, WavWriter::Existing::Refuse)) << error;
        ASSERT_TRUE(take.write(frame, 1));
        EXPECT_EQ(take.writingPath(), dir.file("take.wav"));
        EXPECT_EQ(testsupport::readWavHeader(dir.file("take.wav")).dataFrames, 0);
        ASSERT_TRUE(take.syncToDisk());
        EXPECT_EQ(testsupport::readWavHeader(dir.file("take.wav")).dataFrames, 1)
            << "the header follows before the end";
        ASSERT_TRUE(take.write(frame, 1));
    }
    EXPECT_EQ(readWav(dir.file("take.wav")).frames, 2) << "an unfinished take is kept whole";

    WavWriter again(WavWriter::Naming::FromTheStart);
    bool exists = false;
    EXPECT_FALSE(again.open(dir.file("take.wav"), 1, 48000, error, WavWriter::Existing::Refuse, &exists));
    EXPECT_TRUE(exists);
    EXPECT_EQ(readWav(dir.file("take.wav")).frames, 2);
    ASSERT_TRUE(again.open(dir.file("take.wav"), 1, 48000, error, WavWriter::Existing::Replace, &exists)) << error;
    EXPECT_TRUE(exists);
    ASSERT_TRUE(again.finish(error)) << error;
    EXPECT_EQ(readWav(dir.file("take.wav")).rate, 48000);
}

// What a take may start over: a new name; an existing take only when the user agreed (the
// window's overwrite question, --force); never a FIFO or a link to nothing; through a link, the
// file it names.
TEST(Recording, AnExistingTakeIsReplacedOnlyWhenAskedAndNothingButAFileEver) {
    struct Case {
        const char* what;
        std::function<void(const testsupport::TempDirectory&)> prepare;
        WavWriter::Existing existing;
        const char* reason;                 // nullptr: the take starts
        std::vector<std::string> wavFiles;  // what holds a WAV afterwards
    };
    const auto earlierTake = [](const testsupport::TempDirectory& dir) {
        std::ofstream(dir.file("take.wav")) << "an earlier take";
    };
    const Case cases[] = {
        {"a new name", [](const testsupport::TempDirectory&) {}, WavWriter::Existing::Refuse, nullptr, {"take.wav"}},
        {"an earlier take", earlierTake, WavWriter::Existing::Refuse, "it already exists", {}},
        {"an earlier take, replacing agreed", earlierTake, WavWriter::Existing::Replace, nullptr, {"take.wav"}},
        {"a FIFO, replacing agreed",
         [](const testsupport::TempDirectory& dir) { ::mkfifo(dir.file("take.wav").c_str(), 0600); },
         WavWriter::Existing::Replace,
         "it is a FIFO, not a regular file",
         {}},
        {"a link to an earlier take, replacing agreed",
         [&](const testsupport::TempDirectory& dir) {
             std::ofstream(dir.file("kept.wav")) << "an earlier take";
             std::filesystem::create_symlink("kept.wav", dir.file("take.wav"));
         },
         WavWriter::Existing::Replace,
         nullptr,
         {"kept.wav"}},
        {"a link to nothing, replacing agreed",
         [](const testsupport::TempDirectory& dir) {
             std::filesystem::create_symlink("nowhere.wav", dir.file("take.wav"));
         },
         WavWriter::Existing::Replace,
         "it is a symbolic link to a file that does not exist",
         {}},
    };
    for (const Case& c : cases) {
        testsupport::TempDirectory dir;
        c.prepare(dir);
        const std::vector<std::string> before = filesIn(dir.path());
        Recording recording;
        std::string error;
        const bool started = recording.start(dir.file("take.wav"), 2, kRate, error, c.existing);
        if (started) {
            RampSource source;
            for (int block = 0; block < 4; ++block) source.into(*recording.tap(), 2, static_cast<float>(kRate));
            EXPECT_TRUE(recording.finish().ok) << c.what;
        }
        EXPECT_EQ(started, c.reason == nullptr) << c.what << ": " << error;
        if (c.reason != nullptr) {
            EXPECT_EQ(error, c.reason) << c.what;
        }
        // The names are as they were (a link stays a link), and only the take's file holds a WAV.
        std::vector<std::string> expected = before;
        if (expected.empty() && started) expected = {"take.wav"};
        EXPECT_EQ(filesIn(dir.path()), expected) << c.what;
        for (const std::string& name : filesIn(dir.path())) {
            // A link is what it names (looked at under that name); a FIFO opened to be read
            // would wait for a writer.
            if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.file(name)))) continue;
            const bool wav = std::find(c.wavFiles.begin(), c.wavFiles.end(), name) != c.wavFiles.end();
            EXPECT_EQ(readWav(dir.file(name)).frames, wav ? 4 * kBlock : -1) << c.what << ": " << name;
        }
        if (std::filesystem::is_symlink(dir.file("take.wav")) && started) {
            EXPECT_EQ(std::filesystem::read_symlink(dir.file("take.wav")), "kept.wav") << c.what;
        }
    }
}

// The disk fills up under the take: it stops, and says why in the system's words; what was
// written before stays a readable file.
TEST(Recording, AFullDiskStopsTheTakeAndNamesTheCause) {
    testsupport::SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    Recording recording;
    std::string error;
    ASSERT_TRUE(recording.start(disk.file("take.wav"), 2, kRate, error)) << error;
    RampSource source;
    // 64 KiB hold some 8000 stereo frames; the ring, four seconds.
    for (int block = 0; block < 100; ++block) source.into(*recording.tap(), 2, static_cast<float>(kRate));
    ASSERT_TRUE(waitUntil(10s, [&] { return recording.failed(); }));
    EXPECT_EQ(recording.failure(), "the disk refused the recording: No space left on device");
    const Recording::Summary summary = recording.finish();
    EXPECT_FALSE(summary.ok);
    EXPECT_EQ(summary.error, "the disk refused the recording: No space left on device");
    EXPECT_TRUE(readWav(disk.file("take.wav")).opened);
}

namespace {

// A stream that keeps the first bytes written to it (the header) and only counts the rest: a
// file past 4 GiB without the disk.
struct HeaderOnlyStream {
    static constexpr std::size_t kKept = 4096;
    unsigned char head[kKept] = {};
    sf_count_t position = 0;
    sf_count_t length = 0;

    static HeaderOnlyStream& of(void* user) { return *static_cast<HeaderOnlyStream*>(user); }
    static SF_VIRTUAL_IO io() {
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void* user) { return of(user).length; };
        io.seek = [](sf_count_t offset, int whence, void* user) {
            HeaderOnlyStream& s = of(user);
            s.position = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s.position + offset : s.length + offset;
            return s.position;
        };
        io.read = [](void* to, sf_count_t count, void* user) {
            HeaderOnlyStream& s = of(user);
            const sf_count_t n = std::max<sf_count_t>(0, std::min(count, s.length - s.position));
            for (sf_count_t i = 0; i < n; ++i, ++s.position) {
                static_cast<unsigned char*>(to)[i] =
                    s.position < static_cast<sf_count_t>(kKept) ? s.head[s.position] : 0;
            }
            return n;
        };
        io.write = [](const void* from, sf_count_t count, void* user) {
            HeaderOnlyStream& s = of(user);
            for (sf_count_t i = 0; i < count && s.position + i < static_cast<sf_count_t>(kKept); ++i)
                s.head[s.position + i] = static_cast<const unsigned char*>(from)[i];
            s.position += count;
            s.length = std::max(s.length, s.position);
            return count;
        };
        io.tell = [](void* user) { return of(user).position; };
        return io;
    }
    std::string mark() const { return std::string(reinterpret_cast<const char*>(head), 4); }
};

}  // namespace

// Under 4 GiB the file keeps a RIFF header; past it, where a RIFF header's sizes wrap round (a
// 4.6 GB file would claim some 13 minutes), the header turns RF64 and counts every frame: when the
// recording brings it up to date as it goes, and when the file is closed.
TEST(WavWriter, UnderFourGibTheHeaderIsRiffAndPastItRf64) {
    constexpr int kChannels = 2;
    const std::vector<float> block(static_cast<std::size_t>(65536 * kChannels), 0.25f);
    struct Case {
        sf_count_t frames;
        const char* mark;
        int format;
    };
    const Case cases[] = {
        {1000, "RIFF", kWavFormat}, {600'000'000, "RF64", SF_FORMAT_RF64 | SF_FORMAT_FLOAT},  // 4.8 GB of samples
    };
    for (const Case& c : cases) {
        HeaderOnlyStream stream;
        SF_VIRTUAL_IO io = HeaderOnlyStream::io();
        SF_INFO info;
        WavWriter::describe(info, kChannels, 48000);
        SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &stream);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        ASSERT_TRUE(WavWriter::prepare(file));
        EXPECT_EQ(stream.mark(), "RIFF") << "from the start";
        for (sf_count_t done = 0; done < c.frames;) {
            const sf_count_t frames = std::min<sf_count_t>(65536, c.frames - done);
            ASSERT_EQ(sf_writef_float(file, block.data(), frames), frames);
            done += frames;
        }
        sf_command(file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        EXPECT_EQ(stream.mark(), c.mark) << c.frames << " frames, while written";
        ASSERT_EQ(sf_close(file), 0);
        EXPECT_EQ(stream.mark(), c.mark) << c.frames << " frames, closed";

        stream.position = 0;
        SF_INFO read{};
        SNDFILE* back = sf_open_virtual(&io, SFM_READ, &read, &stream);
        ASSERT_NE(back, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(read.format, c.format);
        EXPECT_EQ(read.frames, c.frames);
        EXPECT_EQ(read.samplerate, 48000);
        sf_close(back);
    }
}
