// `tarvessa --render` with the instrument in a process of its own, run as the real program: the
// child renders what the program renders, asked for on the command line or in the profile, and
// an instrument that crashes or hangs there ends the render with its fault instead of ending the
// program or leaving a gap in the file.
#include "tests/app/render/RenderProgram.h"
#include "tests/app/render/SmfBuilder.h"
#include "tests/instrument/InstrumentTestSupport.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Signal.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

using namespace rendertest;
using instrumenttest::TemporaryCatalogue;

namespace {

// Two tests run the real program against a temporary instrument catalogue and judge it by its exit
// status, its output and the files it leaves. The first renders one song twice, in-process and
// isolated, then reads both WAV files back and compares them sample by sample. The second goes
// through a table of failing instruments and ways of asking for isolation, with a fresh profile
// and folder for each row. The helpers here supply the decoded samples, the song and the profile.
std::vector<float> samplesOf(const std::string& path, int& channels) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // An unreadable file gives no samples and leaves the caller's channel count as it was.
    if (file == nullptr) return {};
    channels = info.channels;
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    // This call counts in frames, not samples, so the buffer holds frames times channels: 100
    // stereo frames fill 200 floats.
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    return interleaved;
}

// Chords with their releases, across block edges, at an odd block size.
std::string chords() {
    std::vector<SmfEvent> notes;
    for (int i = 0; i < 6; ++i) {
        const auto tick = static_cast<std::uint32_t>(i * 170);
        for (const int key : {48 + i, 55 + i, 64 + i}) {
            notes.push_back(noteOn(tick, key));
            notes.push_back(noteOff(tick + 150, key));
        }
    }
    // The loop pushes each key's release before the next key's start, so the ticks run 0, 150, 0,
    // 150; a track stores the time between events, which cannot go backwards. Events at the same
    // tick keep the order they were pushed in.
    std::stable_sort(notes.begin(), notes.end(), [](const SmfEvent& a, const SmfEvent& b) { return a.tick < b.tick; });
    return smfFile(0, 480, {notes});
}

// XDG_CONFIG_HOME must be set before the call, since a null pointer cannot become a path. Each
// call replaces the previous profile whole, so no setting carries over from one case to the next.
void writeProfile(const std::string& settingsLines) {
    const std::filesystem::path folder = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Belcano";
    std::filesystem::create_directories(folder);
    writeFile((folder / "Tarvessa.conf").string(), "[Settings]\n" + settingsLines);
}

}  // namespace

TEST(RenderIsolated, TheChildRendersTheSamplesTheProgramRenders) {
    struct Instrument {
        const char* name;
        std::string dir;
    };
    for (const Instrument& instrument :
         {Instrument{"Nekobi-vst", "/usr/lib/vst"}, Instrument{"Tarvessa", TARVESSA_PLUGIN_OUTPUT_DIR}}) {
        // Moves on instead of skipping the test, so the other instrument still gets its turn.
        if (!std::filesystem::exists(instrument.dir + "/" + instrument.name + ".so")) continue;
        TemporaryCatalogue catalogue{{instrument.name, instrument.dir}};
        testsupport::TempDirectory dir;
        writeFile(dir.file("chords.mid"), chords());
        auto render = [&](const std::string& out, const char* choice) {
            const ProgramRun run = tarvessa({"--render", dir.file("chords.mid"), "--instrument", instrument.name,
                                             "--out", dir.file(out), "--tail", "0.5", "--block", "300", choice});
            EXPECT_EQ(run.status, 0) << instrument.name << ' ' << choice << ": " << run.output;
        };
        render("program.wav", "--in-process");
        render("child.wav", "--isolated");
        int programChannels = 0;
        int childChannels = 0;
        const std::vector<float> program = samplesOf(dir.file("program.wav"), programChannels);
        const std::vector<float> child = samplesOf(dir.file("child.wav"), childChannels);
        EXPECT_EQ(childChannels, programChannels) << instrument.name;
        // Stops here on a mismatch, because the loop below indexes both renders by the program's
        // length.
        ASSERT_EQ(child.size(), program.size()) << instrument.name;
        // Two silent renders would match sample for sample and prove nothing.
        EXPECT_GT(testsupport::rms(program, 0, program.size()), 1e-3) << instrument.name << " played nothing";
        std::size_t differing = 0;
        // Compared exactly, with no tolerance, and counted so that a mismatch reports one total
        // rather than a failure per sample.
        for (std::size_t i = 0; i < program.size(); ++i) differing += child[i] != program[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << instrument.name << ": samples that differ from the program's render";
    }
}

TEST(RenderIsolated, AFaultInTheChildEndsTheRenderWithItAndWritesNothing) {
    struct Case {
        const char* instrument;
        const char* option;   // nullptr: none
        const char* profile;  // the [Settings] lines
        const char* said;
    };
    // The rows cover isolation asked for by the option, by the profile and by neither; in the
    // last, the option wins over a profile that turns it off.
    const std::vector<Case> cases{
        {"TarvessaCrashesInProcess", "--isolated", "", "killed by SIGSEGV"},
        {"TarvessaCrashesInProcess", nullptr, "isolation=1\n", "killed by SIGSEGV"},
        {"TarvessaCrashesInProcess", nullptr, "", "killed by SIGSEGV"},  // asked nowhere
        {"TarvessaHangsInProcess", "--isolated", "isolation=0\n", "left a block unanswered for 2 s"},
    };
    const testsupport::ScopedEnvironment noTrigger("TARVESSA_FIXTURE_TRIGGER");
    for (const Case& c : cases) {
        TemporaryCatalogue catalogue{{c.instrument, instrumenttest::kPluginDir}};
        writeProfile(c.profile);
        testsupport::TempDirectory dir;
        writeFile(dir.file("chords.mid"), chords());
        std::vector<std::string> arguments{"--render", dir.file("chords.mid"), "--instrument", c.instrument,
                                           "--out",    dir.file("out.wav")};
        // Without an option, the choice is left to the profile written above.
        if (c.option != nullptr) arguments.emplace_back(c.option);
        const ProgramRun run = tarvessa(arguments);
        EXPECT_EQ(run.status, 1) << c.instrument << ": " << run.output;
        const std::string expected =
            std::string("tarvessa: the process of instrument \"") + c.instrument + "\": " + c.said;
        EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
        // Checked apart from the fault, so the words between the two are left open.
        EXPECT_NE(run.output.find("; nothing was written\n"), std::string::npos) << run.output;
        // Neither the file asked for nor its hidden one under way: only the song is left.
        const auto left = std::distance(std::filesystem::directory_iterator(dir.path()), {});
        EXPECT_EQ(left, 1) << c.instrument;
    }
}
