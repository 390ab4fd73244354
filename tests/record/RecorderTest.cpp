// The recorder between the audio thread and the disk: a disk slower than the audio costs frames,
// counted, never a wait or an allocation on the audio thread; what is kept is in order; and a
// recording cut off by a crash still reads as a WAV file.
#include "AudioRecorder.h"
#include "Recording.h"
#include "TempDirectory.h"
#ifdef TARVESSA_COUNT_ALLOCATIONS
#include "AllocationCounter.h"
#endif

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 256;

// The times the calling thread gave up the processor of its own accord: each wait, sleep or
// blocking call it made.
long voluntarySwitches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// Two channels of a ramp that goes on from block to block, so the frames kept show their order.
struct RampSource {
    std::vector<float> left = std::vector<float>(kBlock);
    std::vector<float> right = std::vector<float>(kBlock);
    const float* channels[2] = {left.data(), right.data()};
    float next = 0.0f;
    void advance() {
        for (int n = 0; n < kBlock; ++n) {
            left[static_cast<std::size_t>(n)] = next;
            right[static_cast<std::size_t>(n)] = -next;
            next += 1.0f;
        }
    }
};

struct SndFileInfo {
    int channels = 0;
    int rate = 0;
    std::int64_t frames = -1;
    std::vector<float> samples;
};

SndFileInfo readWav(const std::string& path) {
    SndFileInfo result;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return result;
    result.channels = info.channels;
    result.rate = info.samplerate;
    result.frames = info.frames;
    result.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, result.samples.data(), info.frames);
    sf_close(file);
    return result;
}

}  // namespace

TEST(AudioRecorder, ASlowDiskCostsCountedFramesAndTheAudioThreadNeverWaits) {
    std::vector<float> kept;
    // A disk that takes 20 ms for every write, whatever its size: far slower than blocks offered
    // back to back.
    AudioRecorder recorder(2, kRate,
                           [&](const float* interleaved, std::size_t frames) {
                               std::this_thread::sleep_for(std::chrono::milliseconds(20));
                               kept.insert(kept.end(), interleaved, interleaved + frames * 2);
                               return true;
                           },
                           0.05);
    RampSource source;
    constexpr int kBlocks = 4000;
    long switches = 0;
    std::size_t allocations = 0;
    std::thread audio([&] {
        const long before = voluntarySwitches();
#ifdef TARVESSA_COUNT_ALLOCATIONS
        testsupport::AllocationCounter::ThisThread counting;
#endif
        for (int block = 0; block < kBlocks; ++block) {
            source.advance();
            recorder.onBlock(source.channels, 2, kBlock);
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
    EXPECT_EQ(recorder.framesOffered(), kBlocks * kBlock);
    EXPECT_GT(recorder.framesDropped(), 0);
    EXPECT_EQ(recorder.framesWritten() + recorder.framesDropped(), recorder.framesOffered());
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(recorder.framesWritten()) * 2);
    // Whole blocks go: what is kept runs on in order, left and right together.
    for (std::size_t n = 0; n + 1 < kept.size() / 2; ++n) {
        ASSERT_LT(kept[2 * n], kept[2 * n + 2]) << "frame " << n;
        ASSERT_EQ(kept[2 * n + 1], -kept[2 * n]) << "frame " << n;
    }
}

TEST(AudioRecorder, AFastEnoughDiskKeepsEveryFrame) {
    std::vector<float> kept;
    AudioRecorder recorder(1, kRate, [&](const float* interleaved, std::size_t frames) {
        kept.insert(kept.end(), interleaved, interleaved + frames);
        return true;
    });
    RampSource source;
    for (int block = 0; block < 100; ++block) {
        source.advance();
        recorder.onBlock(source.channels, 1, kBlock);
    }
    recorder.finish();
    EXPECT_EQ(recorder.framesDropped(), 0);
    ASSERT_EQ(kept.size(), 100u * kBlock);
    for (std::size_t n = 0; n < kept.size(); ++n) ASSERT_EQ(kept[n], static_cast<float>(n));
}

TEST(Recording, TheFileHoldsEveryChannelAtTheRate) {
    testsupport::TempDirectory dir;
    Recording recording;
    std::string error;
    ASSERT_TRUE(recording.start(dir.file("take.wav"), 3, 48000.0, error)) << error;
    // Two channels given to a three-channel recording: the third is silence.
    RampSource source;
    for (int block = 0; block < 10; ++block) {
        source.advance();
        recording.tap()->onBlock(source.channels, 2, kBlock);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("take.wav"))) << "named before it is finished";
    const Recording::Summary summary = recording.finish();
    ASSERT_TRUE(summary.ok) << summary.error;
    EXPECT_NEAR(summary.seconds, 10.0 * kBlock / 48000.0, 1e-9);
    const SndFileInfo wav = readWav(dir.file("take.wav"));
    EXPECT_EQ(wav.channels, 3);
    EXPECT_EQ(wav.rate, 48000);
    ASSERT_EQ(wav.frames, 10 * kBlock);
    EXPECT_EQ(wav.samples[3 * 100 + 0], 100.0f);
    EXPECT_EQ(wav.samples[3 * 100 + 1], -100.0f);
    EXPECT_EQ(wav.samples[3 * 100 + 2], 0.0f);
    // Nothing else is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(Recording, ACrashLeavesAReadableFile) {
    testsupport::TempDirectory dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Recording recording;
        std::string error;
        if (!recording.start(dir.file("crash.wav"), 2, kRate, error)) ::_exit(2);
        RampSource source;
        for (int block = 0; block < 50; ++block) {
            source.advance();
            recording.tap()->onBlock(source.channels, 2, kBlock);
        }
        // Until the writer has written them all, then the process dies with no clean-up at all.
        while (recording.seconds() > 0.0 && recording.tap() != nullptr &&
               static_cast<AudioRecorder*>(recording.tap())->framesWritten() < 50 * kBlock) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::abort();
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child should have crashed";
    // The only file is the one written under its temporary name, and it reads whole.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files.push_back(entry.path().string());
    ASSERT_EQ(files.size(), 1u);
    const SndFileInfo wav = readWav(files.front());
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.frames, 50 * kBlock);
}
