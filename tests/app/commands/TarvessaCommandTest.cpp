// The catalogue options of the real program, run as a process against a catalogue in a
// temporary XDG system configuration folder.
#include "instrument/InstrumentCatalogue.h"
#include "instrument/VstInstrument.h"
#include "tests/instrument/InstrumentTestSupport.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace instrumenttest;

namespace {

// Starts the real program with its catalogue options and checks the exit status, the messages and
// the catalogue file that results. `tarvessa` returns both output streams as one text, enough to
// look for a reason or compare a listing; `tarvessaApart` separates them where warnings and
// listing are checked on their own. A TemporaryCatalogue has to exist before the program is
// started, so that it works on a catalogue of the test's own. Tests that then ask
// InstrumentCatalogue or load an instrument in their own process call `rebuild` first, to take up
// what the program wrote.
struct Result {
    int status;
    std::string output;  // standard output and error together
};

// No shell is involved, so an empty argument or one like "../Synth" reaches the program exactly as
// written.
Result tarvessa(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{TARVESSA_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Result result{};
    result.status = testsupport::runCommand(argv, &result.output);
    return result;
}

// A folder holding an instrument library file (its content does not matter to registration).
struct InstallDir {
    // `dir` is declared further down but is built before this body runs. The unnamed stream closes
    // at the end of the statement, so the file is complete before any program looks for it.
    InstallDir() { std::ofstream(dir.file("Synth.so")) << "not really a library"; }
    testsupport::TempDirectory dir;
};

}  // namespace

TEST(TarvessaCommand, AddListAndRemoveInstruments) {
    TemporaryCatalogue catalogue;
    InstallDir install;
    EXPECT_EQ(tarvessa({"--add-instrument", kFixtureName, kPluginDir}).status, 0);
    // The folder is given with a trailing slash, which the listing below must not show.
    EXPECT_EQ(tarvessa({"--add-instrument", "Synth", install.dir.path() + "/"}).status, 0);

    const Result listed = tarvessa({"--list-instruments"});
    EXPECT_EQ(listed.status, 0);
    // The listing does not follow the order of adding: Synth was added second and comes first.
    EXPECT_EQ(listed.output, "Synth\t" + install.dir.path() + "\n" + kFixtureName + "\t" + kPluginDir + "\n");

    // What the program registered is what the host loads.
    catalogue.rebuild();
    // Loading by name in this process shows that the stored folder really leads to the library,
    // which the text of the listing alone would not.
    VstInstrument instrument(0);
    EXPECT_EQ(instrument.load(kFixtureName), 0);
    instrument.close();

    // Registered as "Synth" and removed as "synth": names match without regard to letter case.
    EXPECT_EQ(tarvessa({"--remove-instrument", "synth"}).status, 0);
    EXPECT_EQ(tarvessa({"--list-instruments"}).output, kFixtureName + "\t" + kPluginDir + "\n");
}

TEST(TarvessaCommand, DirectoryIsStoredAsAnAbsolutePath) {
    TemporaryCatalogue catalogue;
    InstallDir install;
    const std::filesystem::path parent = std::filesystem::path(install.dir.path()).parent_path();
    // For a folder /tmp/abc this gives "./abc/../abc", which has both a relative start and a
    // detour to resolve.
    const std::string relative = "./" + std::filesystem::path(install.dir.path()).filename().string() + "/../" +
                                 std::filesystem::path(install.dir.path()).filename().string();
    // The `cd` happens in the shell, so only the program's working directory changes and not that
    // of the test process.
    const int status = testsupport::runCommand(
        {"sh", "-c", "cd '" + parent.string() + "' && '" TARVESSA_PROGRAM "' --add-instrument Synth " + relative});
    EXPECT_EQ(status, 0);
    catalogue.rebuild();
    // Asserted rather than expected, because the next line reads the first entry and must not do
    // so on an empty list.
    ASSERT_EQ(InstrumentCatalogue::count(), 1);
    EXPECT_EQ(InstrumentCatalogue::entries()[0].installDir, install.dir.path());
}

TEST(TarvessaCommand, RegisteringAgainInAnotherLetterCaseReplacesTheEntry) {
    TemporaryCatalogue catalogue;
    InstallDir first;
    InstallDir second;
    // File names are case-sensitive here and InstallDir makes only Synth.so, so the second
    // spelling needs a library file of its own.
    std::ofstream(second.dir.file("SYNTH.so")) << "x";
    EXPECT_EQ(tarvessa({"--add-instrument", "Synth", first.dir.path()}).status, 0);
    const Result replacing = tarvessa({"--add-instrument", "SYNTH", second.dir.path()});
    EXPECT_EQ(replacing.status, 0);
    // The message gives the old entry's spelling and folder, not those of the new one.
    EXPECT_NE(replacing.output.find("replaces the instrument 'Synth' (" + first.dir.path() + ")"), std::string::npos)
        << replacing.output;
    // The whole output is compared, so an old entry left beside the new one would fail the test.
    EXPECT_EQ(tarvessa({"--list-instruments"}).output, "SYNTH\t" + second.dir.path() + "\n");
}

TEST(TarvessaCommand, WhatCannotBeRegisteredIsRefusedWithAReason) {
    TemporaryCatalogue catalogue;
    InstallDir install;
    struct Case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    // Each case is wrong in one respect, so that only the expected reason can apply. The first
    // three name a good folder and fail on the name; "Other" is a proper name, but the folder
    // holds only Synth.so.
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
        // The text of the reason tells the cases apart; the status need only differ from 0.
        EXPECT_NE(result.status, 0) << c.reason;
        EXPECT_NE(result.output.find(c.reason), std::string::npos) << result.output;
    }
    // None of the refused commands may have left an entry behind.
    EXPECT_EQ(tarvessa({"--list-instruments"}).output, "");
}

TEST(TarvessaCommand, StoreThatCannotBeWrittenIsAnError) {
    TemporaryCatalogue catalogue;
    InstallDir install;
    // The configuration folder lies under a plain file: nothing can be created there, not even by root.
    std::ofstream(catalogue.configDir() + "/plain-file") << "x";
    ::setenv("XDG_CONFIG_DIRS", (catalogue.configDir() + "/plain-file").c_str(), 1);
    // Name and folder are both valid, which leaves the store as the only thing that can fail.
    const Result result = tarvessa({"--add-instrument", "Synth", install.dir.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("cannot write " + catalogue.configDir() +
                                 "/plain-file/Belcano/Instruments.conf: Not a directory"),
              std::string::npos)
        << result.output;
}

namespace {

// Warnings about unreadable lines go to standard error and the listing to standard output, so
// checking that the listing is unharmed needs the two apart.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// The program with its standard output and error apart.
Outcome tarvessaApart(const std::vector<std::string>& arguments) {
    testsupport::TempDirectory scratch;
    // Only descriptor 2 goes to the file. As exec replaces the shell, the status is the program's
    // own, and "$@" keeps each argument whole.
    std::vector<std::string> argv{"sh", "-c", "exec \"$@\" 2>\"" + scratch.file("err") + "\"", "sh", TARVESSA_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Outcome outcome{};
    outcome.status = testsupport::runCommand(argv, &outcome.out);
    std::ifstream in(scratch.file("err"));
    outcome.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return outcome;
}

// Binary mode keeps the comparison exact to the byte. A file that cannot be opened gives an empty
// string.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes out the first occurrence of each part and passes over parts that are not found. Later
// parts are searched for in the text already shortened: "abcabc" without "b" and "ca" becomes
// "acabc" and then "abc".
std::string erased(std::string text, const std::vector<std::string>& parts) {
    for (const std::string& part : parts) {
        const std::size_t at = text.find(part);
        if (at != std::string::npos) text.erase(at, part.size());
    }
    return text;
}

}  // namespace

// Catalogue files as users have them, by hand or from an earlier version: every command keeps
// each line it does not change, names the lines it cannot read, and succeeds when it wrote.
TEST(TarvessaCommand, CatalogueFilesKeepEveryLineThroughAddRemoveAndList) {
    const std::string longName(200, 'L');
    struct File {
        const char* what;
        // The exact bytes written to the catalogue before each command; the expected files after
        // adding and removing are derived from them.
        std::string text;
        std::string listing;
        std::string warning;  // on standard error for every command; empty for none
        std::string removed;  // the instrument --remove-instrument takes out
        // The pieces that must vanish with the instrument; every other byte has to stay.
        std::vector<std::string> removedText;
    };
    // The unclosed quote hides Alpha from the listing, yet its lines stay in the file. In the
    // third file the [Alpha] header outlives the removal because the note under it is kept; in the
    // fourth the blank line before the section goes too. Escaped headers are listed decoded, %DC
    // as the bytes C3 9C and %U65E5 as E6 97 A5, but keep their spelling on disk. The literals
    // break before "code" because its 'c' is a hex digit and would join the escape in front of it.
    const std::vector<File> files{
        {"a line that is no setting",
         "[Alpha]\ninstalldir=/opt/alpha\nthis line is not a setting\n[Beta]\ninstalldir=/opt/beta\n",
         "Alpha\t/opt/alpha\nBeta\t/opt/beta\n",
         "Instruments.conf:3: neither a [section], a comment nor a key=value line",
         "beta",
         {"[Beta]\ninstalldir=/opt/beta\n"}},
        {"a quote that is not closed",
         "[Alpha]\ninstalldir=\"/opt/alpha\n[Beta]\ninstalldir=/opt/beta\n[Gamma]\ninstalldir=/opt/gamma\n",
         "Beta\t/opt/beta\nGamma\t/opt/gamma\n",
         "Instruments.conf:2: a quote is not closed on its line",
         "Gamma",
         {"[Gamma]\ninstalldir=/opt/gamma\n"}},
        {"values, comments and groups we do not know",
         "; kept by hand\n[General]\nowner=studio\n\n[Alpha]\ninstalldir=/opt/alpha\npublisher=Somebody\n# a note\n\n"
         "[Extras]\nSub\\deep=1\n",
         "Alpha\t/opt/alpha\n",
         "",
         "Alpha",
         {"installdir=/opt/alpha\n", "publisher=Somebody\n"}},
        {"an instrument named General, as QSettings wrote it",
         "[General]\nversion=2\n\n[%General]\ninstalldir=/opt/general\n",
         "General\t/opt/general\n",
         "",
         "general",
         {"\n[%General]\ninstalldir=/opt/general\n"}},
        {"long and unicode names",
         "[%DCn%EFcode%20%U65E5%U672C]\ninstalldir=/opt/unicode\n[\xC3\x84rger "
         "Synth]\ninstalldir=/opt/\xC3\xA4rger\n[" +
             longName + "]\ninstalldir=/opt/long\n",
         longName + "\t/opt/long\n\xC3\x84rger Synth\t/opt/\xC3\xA4rger\n\xC3\x9Cn\xC3\xAF"
                    "code \xE6\x97\xA5\xE6\x9C\xAC\t/opt/unicode\n",
         "",
         "\xC3\x9Cn\xC3\xAF"
         "code \xE6\x97\xA5\xE6\x9C\xAC",
         {"[%DCn%EFcode%20%U65E5%U672C]\ninstalldir=/opt/unicode\n"}},
    };
    InstallDir install;
    for (const File& file : files) {
        SCOPED_TRACE(file.what);
        TemporaryCatalogue catalogue;
        const std::string path = catalogue.configDir() + "/Belcano/Instruments.conf";
        // Takes the outcome by value because it cuts a line out of the error text before comparing
        // the rest.
        auto check = [&](Outcome outcome, const std::string& after) {
            EXPECT_EQ(outcome.status, 0) << outcome.err;
            const std::string wrote = "tarvessa: wrote " + path + "\n";
            // A changed file must be reported, and the report is removed so that only warnings
            // remain. If the file should be unchanged the text is left alone, so for a file
            // without a warning a stray report fails the check for empty output.
            if (after != file.text) {
                EXPECT_NE(outcome.err.find(wrote), std::string::npos) << outcome.err;
                outcome.err = erased(outcome.err, {wrote});
            }
            if (file.warning.empty()) {
                EXPECT_EQ(outcome.err, "");
            } else {
                // "Instruments.conf" has 16 characters. Cutting them leaves the folder with its
                // slash, and the warning, which begins with the file name, completes the full
                // path.
                EXPECT_NE(outcome.err.find(path.substr(0, path.size() - 16) + file.warning), std::string::npos)
                    << outcome.err;
            }
            EXPECT_EQ(fileText(path), after);
        };

        std::filesystem::create_directories(catalogue.configDir() + "/Belcano");
        std::ofstream(path, std::ios::binary) << file.text;
        const Outcome listed = tarvessaApart({"--list-instruments"});
        check(listed, file.text);
        EXPECT_EQ(listed.out, file.listing);

        const Outcome added = tarvessaApart({"--add-instrument", "Synth", install.dir.path()});
        // The new section goes to the end after a blank line, with the text before it untouched,
        // unreadable lines included.
        check(added, file.text + "\n[Synth]\ninstalldir=" + install.dir.path() + "\n");
        EXPECT_EQ(added.out, "Synth\t" + install.dir.path() + "\n");

        // Puts the original back, so that removal is checked against the same text and not against
        // the result of adding.
        std::ofstream(path, std::ios::binary) << file.text;
        check(tarvessaApart({"--remove-instrument", file.removed}), erased(file.text, file.removedText));
    }
}

TEST(TarvessaCommand, AnInstrumentNamedGeneralIsFoundAndRemoved) {
    TemporaryCatalogue catalogue;
    testsupport::TempDirectory install;
    // Two files, because the library must exist in the same letter case as the name being
    // registered.
    for (const char* name : {"General", "general"}) std::ofstream(install.file(std::string(name) + ".so")) << "x";
    const Result first = tarvessa({"--add-instrument", "general", install.path()});
    EXPECT_EQ(first.status, 0);
    // Nothing was registered before, so a report of a replaced entry would be false.
    EXPECT_EQ(first.output.find("replaces"), std::string::npos) << first.output;
    EXPECT_EQ(tarvessa({"--list-instruments"}).output, "general\t" + install.path() + "\n");
    catalogue.rebuild();
    // The search ignores letter case, but the entry keeps the spelling it was registered with.
    EXPECT_EQ(InstrumentCatalogue::find("General")->name, "general");
    // The entry it takes the place of is named, never replaced silently.
    const Result again = tarvessa({"--add-instrument", "General", install.path()});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.output.find("tarvessa: replaces the instrument 'general' (" + install.path() + ")\n"),
              std::string::npos)
        << again.output;
    EXPECT_EQ(tarvessa({"--list-instruments"}).output, "General\t" + install.path() + "\n");
    // A third spelling, which matches neither earlier one letter for letter.
    EXPECT_EQ(tarvessa({"--remove-instrument", "GENERAL"}).status, 0);
    EXPECT_EQ(tarvessa({"--list-instruments"}).output, "");
}
