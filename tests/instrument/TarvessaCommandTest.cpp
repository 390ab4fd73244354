// The catalogue options of the real program, run as a process against a catalogue in a
// temporary XDG system configuration folder.
#include "ChildProcess.h"
#include "InstrumentCatalogue.h"
#include "InstrumentTestSupport.h"
#include "VstInstrument.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace instrumenttest;

namespace {

// With both streams in one string, a test that compares the whole output also fails on a stray
// warning, and a refusal test finds its reason whichever stream carries it.
struct Result {
    int status;
    std::string output;  // standard output and error together
};

// Each call starts a new process, so what a later call lists or removes must have reached the
// stored catalogue, not just the memory of an earlier one. The child finds that catalogue through
// its environment, so a TemporaryCatalogue has to be alive around the call.
Result tarvessa(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{TARVESSA_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Result result{};
    result.status = testsupport::runCommand(argv, &result.output);
    return result;
}

// A folder holding an instrument library file (its content does not matter to registration).
struct InstallDir {
    // The member dir is built before this body runs, although it is declared below it. The
    // temporary stream closes at the end of the statement, so the file is on disk before a child
    // process looks for it.
    InstallDir() { std::ofstream(dir.file("Synth.so")) << "not really a library"; }
    testsupport::TempDirectory dir;
};

}  // namespace

TEST(TarvessaCommand, AddListAndRemoveInstruments) {
    TemporaryCatalogue catalogue;
    InstallDir install;
    EXPECT_EQ(tarvessa({"--add-instrument", kFixtureName, kPluginDir}).status, 0);
    // The slash at the end has to be gone from the listing below, which expects the bare path.
    EXPECT_EQ(tarvessa({"--add-instrument", "Synth", install.dir.path() + "/"}).status, 0);

    const Result listed = tarvessa({"--list-instruments"});
    EXPECT_EQ(listed.status, 0);
    // Synth comes first although it was added second, so the listing does not follow the order of
    // registration.
    EXPECT_EQ(listed.output, "Synth\t" + install.dir.path() + "\n" + kFixtureName + "\t" + kPluginDir + "\n");

    // What the program registered is what the host loads.
    catalogue.rebuild();
    // The load runs in this process, while the entries were written by child processes; the
    // rebuild before it brings them in.
    VstInstrument instrument(0);
    EXPECT_EQ(instrument.load(kFixtureName), 0);
    instrument.close();

    // The entry was added as "Synth": removal ignores letter case.
    EXPECT_EQ(tarvessa({"--remove-instrument", "synth"}).status, 0);
    EXPECT_EQ(tarvessa({"--list-instruments"}).output, kFixtureName + "\t" + kPluginDir + "\n");
}

TEST(TarvessaCommand, DirectoryIsStoredAsAnAbsolutePath) {
    TemporaryCatalogue catalogue;
    InstallDir install;
    const std::filesystem::path parent = std::filesystem::path(install.dir.path()).parent_path();
    // For a folder /tmp/abc this gives "./abc/../abc", to be resolved from /tmp. Both the missing
    // root and the detour through ".." must be gone from the stored path.
    const std::string relative = "./" + std::filesystem::path(install.dir.path()).filename().string() + "/../" +
                                 std::filesystem::path(install.dir.path()).filename().string();
    // The shell changes folder in the child alone, so the working directory of the test process
    // stays as it was. If the cd fails, && passes its status on and the check below catches it.
    const int status = testsupport::runCommand(
        {"sh", "-c", "cd '" + parent.string() + "' && '" TARVESSA_PROGRAM "' --add-instrument Synth " + relative});
    EXPECT_EQ(status, 0);
    catalogue.rebuild();
    // Fatal, because the next line reads the first entry.
    ASSERT_EQ(InstrumentCatalogue::count(), 1);
    EXPECT_EQ(InstrumentCatalogue::entries()[0].installDir, install.dir.path());
}

TEST(TarvessaCommand, RegisteringAgainInAnotherLetterCaseReplacesTheEntry) {
    TemporaryCatalogue catalogue;
    InstallDir first;
    InstallDir second;
    // InstallDir creates Synth.so alone, and registration looks for a file spelled like the given
    // name.
    std::ofstream(second.dir.file("SYNTH.so")) << "x";
    EXPECT_EQ(tarvessa({"--add-instrument", "Synth", first.dir.path()}).status, 0);
    EXPECT_EQ(tarvessa({"--add-instrument", "SYNTH", second.dir.path()}).status, 0);
    EXPECT_EQ(tarvessa({"--list-instruments"}).output, "SYNTH\t" + second.dir.path() + "\n");
}

TEST(TarvessaCommand, WhatCannotBeRegisteredIsRefusedWithAReason) {
    TemporaryCatalogue catalogue;
    InstallDir install;
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    // Each case spoils one thing: a bad name comes with a good folder, and a missing folder or
    // library with a good name.
    const std::vector<Case> cases{
        {{"--add-instrument", "../Synth", install.dir.path()}, "not an instrument name"},
        {{"--add-instrument", "a/Synth", install.dir.path()}, "not an instrument name"},
        {{"--add-instrument", "", install.dir.path()}, "not an instrument name"},
        {{"--add-instrument", "Synth", install.dir.file("missing")}, "is not a directory"},
        {{"--add-instrument", "Other", install.dir.path()}, "Other.so does not exist"},
        {{"--add-instrument", "Synth"}, "takes a NAME and a DIR"},
        {{"--remove-instrument", "Synth"}, "no instrument 'Synth'"},
        {{"--remove-instrument"}, "takes a NAME"},
        {{"--list-instruments", "extra"}, "takes no arguments"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
    };
    for (const Case& c : cases) {
        const Result result = tarvessa(c.arguments);
        EXPECT_NE(result.status, 0) << c.reason;
        EXPECT_NE(result.output.find(c.reason), std::string::npos) << result.output;
    }
    // No refused registration may leave an entry behind.
    EXPECT_EQ(tarvessa({"--list-instruments"}).output, "");
}

TEST(TarvessaCommand, StoreThatCannotBeWrittenIsAnError) {
    TemporaryCatalogue catalogue;
    InstallDir install;
    // The configuration folder lies under a plain file: nothing can be created there, not even by root.
    std::ofstream(catalogue.configDir() + "/plain-file") << "x";
    ::setenv("XDG_CONFIG_DIRS", (catalogue.configDir() + "/plain-file").c_str(), 1);
    // Name, folder and library are all valid here, so the store is the one thing left to fail.
    const Result result = tarvessa({"--add-instrument", "Synth", install.dir.path()});
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find("cannot write the instrument catalogue"), std::string::npos) << result.output;
}
