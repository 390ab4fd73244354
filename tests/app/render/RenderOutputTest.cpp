// Where `tarvessa --render` may put its file: a new name, or a regular file the user said to
// replace (--force); never the files it renders from, however they are named, nor a device, a
// FIFO or a folder, and through a symbolic link rather than over it. A render cut off by a signal
// takes its hidden file with it; one killed outright leaves it for the next render to remove.
#include "app/document/DocumentFormat.h"
#include "tests/app/render/RenderProgram.h"
#include "tests/app/render/SmfBuilder.h"
#include "tests/instrument/InstrumentTestSupport.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>

using namespace rendertest;
using namespace std::chrono_literals;
using instrumenttest::TemporaryCatalogue;
using testsupport::waitUntil;

namespace {

namespace fs = std::filesystem;

std::string shortSong() { return smfFile(0, 480, {{noteOn(0, 69), noteOff(240, 69)}}); }

// What stands under each name in the folder, hidden ones too: a file by its first bytes (a
// render's by its RIFF mark), a link by what it names, anything else by its kind.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string path = entry.path().string();
        struct stat status {};
        ::lstat(path.c_str(), &status);
        std::string what;
        if (S_ISLNK(status.st_mode)) {
            what = "link to " + fs::read_symlink(path).string();
        } else if (S_ISREG(status.st_mode)) {
            const std::string bytes = testsupport::readText(path);
            what = bytes.starts_with("RIFF") ? "a WAV file" : "file: " + bytes;
        } else if (S_ISFIFO(status.st_mode)) {
            what = "FIFO";
        } else if (S_ISCHR(status.st_mode)) {
            what = "character device " + std::to_string(major(status.st_rdev)) + "," +
                   std::to_string(minor(status.st_rdev));
        } else if (S_ISDIR(status.st_mode)) {
            what = "folder";
        }
        names[entry.path().filename().string()] = what;
    }
    return names;
}

struct Fixture {
    testsupport::TempDirectory dir;
    std::string song = dir.file("song.mid");
    std::string document = dir.file("song.tavdoc");
    Fixture() {
        writeFile(song, shortSong());
        StandaloneDocument saved;
        saved.instrumentName = "Tarvessa";
        writeFile(document, encodeDocument(saved));
        writeFile(dir.file("old.wav"), "an earlier render");
    }
};

}  // namespace

TEST(RenderOutput, WritesOnlyANewNameOrARegularFileItMayReplace) {
    TemporaryCatalogue catalogue{{"Tarvessa", TARVESSA_PLUGIN_OUTPUT_DIR}};
    struct Case {
        const char* what;
        // Puts what the case needs beside the song and the document; returns --out, or "" when
        // this machine cannot make it.
        std::function<std::string(Fixture&)> prepare;
        bool force;
        const char* reason;         // nullptr: written
        const char* written = "";   // the name that now holds the render
        bool fromDocument = false;  // --document in place of --instrument
    };
    const auto name = [](const char* file) { return [file](Fixture& f) { return f.dir.file(file); }; };
    const auto link = [](const char* file, const char* to) {
        return [file, to](Fixture& f) {
            fs::create_symlink(to, f.dir.file(file));
            return f.dir.file(file);
        };
    };
    const Case cases[] = {
        {"a new name", name("new.wav"), false, nullptr, "new.wav"},
        {"an existing file", name("old.wav"), false, "it already exists; --force replaces it"},
        {"an existing file with --force", name("old.wav"), true, nullptr, "old.wav"},
        {"a link to an existing file", link("link.wav", "old.wav"), false, "it already exists; --force replaces it"},
        {"a link to an existing file with --force: the file it names", link("link.wav", "old.wav"), true, nullptr,
         "old.wav"},
        {"a link to nothing", link("link.wav", "nowhere.wav"), true,
         "it is a symbolic link to a file that does not exist"},
        {"a FIFO",
         [](Fixture& f) {
             ::mkfifo(f.dir.file("pipe.wav").c_str(), 0600);
             return f.dir.file("pipe.wav");
         },
         true, "it is a FIFO, not a regular file"},
        {"a character device (/dev/null's own numbers)",
         [](Fixture& f) {
             const std::string node = f.dir.file("null.wav");
             return ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? node : std::string();
         },
         true, "it is a character device, not a regular file"},
        {"a folder",
         [](Fixture& f) {
             fs::create_directory(f.dir.file("folder.wav"));
             return f.dir.file("folder.wav");
         },
         true, "it is a folder, not a regular file"},
        {"the MIDI file itself", name("song.mid"), true, "it is the MIDI file being rendered"},
        {"a link to the MIDI file", link("link.wav", "song.mid"), true, "it is the MIDI file being rendered"},
        {"a second hard link to the MIDI file",
         [](Fixture& f) {
             fs::create_hard_link(f.song, f.dir.file("hard.wav"));
             return f.dir.file("hard.wav");
         },
         true, "it is the MIDI file being rendered"},
        {"the document rendered from", name("song.tavdoc"), true, "it is the document being rendered", "", true},
    };
    for (const Case& c : cases) {
        Fixture fixture;
        const std::string out = c.prepare(fixture);
        if (out.empty()) {
            std::cout << "skipped, cannot be made here: " << c.what << '\n';
            continue;
        }
        std::map<std::string, std::string> expected = snapshot(fixture.dir.path());
        std::vector<std::string> arguments{"--render", fixture.song, "--out", out, "--tail", "0.1"};
        if (c.fromDocument) {
            arguments.insert(arguments.end(), {"--document", fixture.document});
        } else {
            arguments.insert(arguments.end(), {"--instrument", "Tarvessa"});
        }
        if (c.force) arguments.push_back("--force");
        const ProgramRun run = tarvessa(arguments);
        if (c.reason == nullptr) {
            EXPECT_EQ(run.status, 0) << c.what << '\n' << run.output;
            expected[c.written] = "a WAV file";
        } else {
            EXPECT_NE(run.status, 0) << c.what;
            EXPECT_NE(run.output.find("tarvessa: " + out + " cannot be written: " + c.reason + "; nothing was written"),
                      std::string::npos)
                << c.what << '\n'
                << run.output;
        }
        // Nothing else changed: no half-file, hidden or not, and every other name as it was.
        EXPECT_EQ(snapshot(fixture.dir.path()), expected) << c.what;
    }
}

// SIGTERM or SIGINT in the middle of a long render: the program ends as the signal ends it, and
// its hidden file goes with it.
TEST(RenderOutput, ASignalMidRenderLeavesNoPartialFile) {
    TemporaryCatalogue catalogue{{"Tarvessa", TARVESSA_PLUGIN_OUTPUT_DIR}};
    for (const int signal : {SIGTERM, SIGINT}) {
        struct sigaction own {};
        ::sigaction(signal, nullptr, &own);
        // A signal this process ignores is ignored by the program it starts, which is right.
        if (own.sa_handler == SIG_IGN) continue;
        testsupport::TempDirectory dir;
        writeFile(dir.file("song.mid"), shortSong());
        testsupport::ChildProcess render({TARVESSA_PROGRAM, "--render", dir.file("song.mid"), "--instrument",
                                          "Tarvessa", "--out", dir.file("long.wav"), "--tail", "3600"});
        ASSERT_TRUE(render.started());
        const std::string partial = dir.file(".long.wav.partial-" + std::to_string(render.pid()));
        // Well past the header: the render is under way.
        ASSERT_TRUE(waitUntil(60s,
                              [&] {
                                  std::error_code error;
                                  const auto size = fs::file_size(partial, error);
                                  return !error && size > (1u << 20);
                              }))
            << "signal " << signal;
        EXPECT_EQ(render.stop(signal, 30s), 128 + signal);
        EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{{"song.mid", "file: " + shortSong()}}))
            << "signal " << signal;
    }
}

// Partial files of renders killed outright (their processes gone) are removed by the next render
// into the folder; one of a process that runs, and files that only look alike, are left alone.
TEST(RenderOutput, TheNextRenderRemovesPartialFilesOfDeadProcesses) {
    TemporaryCatalogue catalogue{{"Tarvessa", TARVESSA_PLUGIN_OUTPUT_DIR}};
    testsupport::TempDirectory dir;
    writeFile(dir.file("song.mid"), shortSong());
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone);
    const std::string alive = std::to_string(::getpid());
    for (const std::string& name :
         {".song.wav.partial-" + dead, ".other.wav.partial-" + dead, ".other.wav.partial-" + alive,
          "visible.wav.partial-" + dead, ".other.wav.partial-" + dead + "x"})
        writeFile(dir.file(name), "partial");

    const ProgramRun run = tarvessa(
        {"--render", dir.file("song.mid"), "--instrument", "Tarvessa", "--out", dir.file("song.wav"), "--tail", "0.1"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::map<std::string, std::string> expected{
        {"song.mid", "file: " + shortSong()},
        {"song.wav", "a WAV file"},
        {".other.wav.partial-" + alive, "file: partial"},
        {"visible.wav.partial-" + dead, "file: partial"},
        {".other.wav.partial-" + dead + "x", "file: partial"},
    };
    EXPECT_EQ(snapshot(dir.path()), expected);
}

// A disk without room for the render: the render is refused before it writes, with what it needs
// and what the disk has, and nothing is kept. (A disk that fills up under a writer is named by the
// system's words: Recording.AFullDiskStopsTheTakeAndNamesTheCause.)
TEST(RenderOutput, AFullDiskIsNamedAndLeavesNothing) {
    TemporaryCatalogue catalogue{{"Tarvessa", TARVESSA_PLUGIN_OUTPUT_DIR}};
    testsupport::SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    testsupport::TempDirectory dir;
    writeFile(dir.file("song.mid"), shortSong());
    const ProgramRun run = tarvessa(
        {"--render", dir.file("song.mid"), "--instrument", "Tarvessa", "--out", disk.file("song.wav"), "--tail", "2"});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(disk.file("song.wav") + " cannot be written: the render needs "), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("free; nothing was written"), std::string::npos) << run.output;
    EXPECT_TRUE(snapshot(disk.path()).empty());
}
