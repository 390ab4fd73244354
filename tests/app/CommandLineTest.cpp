// The program's command line in process: which command each one is and what it carries, and
// the message for each one the program cannot take.
#include "app/CommandLine.h"
#include "app/QtPlatformChoice.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Command = CommandLine::Command;
using Arguments = std::vector<std::string>;

// Feeds accepted lines to parseCommandLine() and compares the command and the operands it gives
// back. The headless and render commands have no row here; their fields are checked in the next
// test.
TEST(CommandLine, EachCommandWithWhatItCarries) {
    struct Case {
        Arguments arguments;
        Command command;
        // What is left once the parser has taken out commands and options, in the order given:
        // "--scan /a --progress /b" leaves /a and /b, although an option stood between them.
        std::vector<std::string> operands;
    };
    // Two rows look odd but are meant. With "-platform offscreen" the option itself is gone from
    // the operands while its value stays in them, because the parser does not know that the
    // toolkit's option takes one. With --probe the operands are empty because the path is stored
    // in probeFile.
    const std::vector<Case> cases{
        {{}, Command::Windows, {}},
        {{"song.tavdoc"}, Command::Windows, {"song.tavdoc"}},
        // The toolkit's own options are left to it.
        {{"-platform", "offscreen", "/a.tavdoc"}, Command::Windows, {"offscreen", "/a.tavdoc"}},
        {{"--help"}, Command::Help, {}},
        {{"-h"}, Command::Help, {}},
        {{"--headless", "--help"}, Command::Help, {}},
        {{"--version"}, Command::Version, {}},
        {{"--list-instruments"}, Command::ListInstruments, {}},
        {{"--remove-instrument", "Synth"}, Command::RemoveInstrument, {"Synth"}},
        // Operands are bytes, whatever their encoding, and may be empty.
        {{"--add-instrument", "", "/opt/vst/caf\xe9"}, Command::AddInstrument, {"", "/opt/vst/caf\xe9"}},
        {{"--scan", "/a", "--progress", "/b"}, Command::Scan, {"/a", "/b"}},
        {{"--probe", "/usr/lib/vst/Kars-vst.so"}, Command::Probe, {}},
    };
    for (const Case& c : cases) {
        // A new stream for each row, so that text from one line cannot be counted against the
        // next.
        std::ostringstream err;
        const auto line = parseCommandLine(c.arguments, err);
        // An assertion rather than an expectation, because the result is dereferenced just below.
        // A refused row therefore ends the whole test, and the rows after it do not run.
        ASSERT_TRUE(line) << ::testing::PrintToString(c.arguments) << err.str();
        EXPECT_EQ(line->command, c.command) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(line->operands, c.operands) << ::testing::PrintToString(c.arguments);
        // An accepted line must also be silent: nothing may be written to the stream.
        EXPECT_EQ(err.str(), "");
    }
}

// Checks that options end up in the part of the result that belongs to their command: headless,
// render, or the line itself. Options that were not given must still read as unset.
TEST(CommandLine, OptionsOfTheCommandsAreRead) {
    std::ostringstream err;
    // Mixes both ways of giving a value, "--latency=256" and "--protocol Asio". The repeated
    // --instrument adds to a list in the order given instead of replacing the earlier name.
    const auto headless = parseCommandLine({"--headless", "--protocol", "Asio", "--instrument", "A", "--latency=256",
                                            "--instrument", "B", "--seconds", "1.5", "--knob-mode", "2", "--verbose"},
                                           err);
    ASSERT_TRUE(headless) << err.str();
    EXPECT_EQ(headless->headless.protocol, "Asio");
    EXPECT_EQ(headless->headless.instruments, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(headless->headless.latency, 256);
    // 1.5 has an exact binary form, so plain equality is enough here, as it is for the tail of 0.5
    // below.
    EXPECT_EQ(headless->headless.seconds, 1.5);
    EXPECT_EQ(headless->headless.knobMode, 2);
    EXPECT_TRUE(headless->headless.verbose);
    EXPECT_FALSE(headless->headless.list);
    // The driver is tested for presence and not compared with a text, since no --driver was on the
    // line.
    EXPECT_FALSE(headless->headless.driver);
    EXPECT_FALSE(headless->headless.force);
    EXPECT_FALSE(headless->noAutoConnect);
    // This option is stored in the line itself and not under headless, so the same field has to be
    // set with and without --headless.
    for (const Arguments& unwired : {Arguments{"--no-auto-connect"}, Arguments{"--headless", "--no-auto-connect"}}) {
        const auto line = parseCommandLine(unwired, err);
        ASSERT_TRUE(line) << err.str();
        EXPECT_TRUE(line->noAutoConnect) << ::testing::PrintToString(unwired);
    }
    // Here --force is accepted because --record stands beside it; "--headless --force" alone is
    // refused in the next test.
    const auto forced = parseCommandLine({"--headless", "--record", "take.wav", "--force"}, err);
    ASSERT_TRUE(forced) << err.str();
    EXPECT_EQ(forced->headless.record, "take.wav");
    EXPECT_TRUE(forced->headless.force);

    const auto scan = parseCommandLine({"--scan", "--all", "--user"}, err);
    ASSERT_TRUE(scan) << err.str();
    EXPECT_TRUE(scan->all);
    EXPECT_TRUE(scan->user);
    EXPECT_FALSE(scan->progress);

    // The four numbers all differ, so two fields filled the wrong way round would show. A block of
    // 100 frames shows that the size need not be a power of two, and 90000 seconds, which is 25
    // hours, that a length may go past a day.
    const auto render =
        parseCommandLine({"--render", "song.mid", "--document", "a.tavdoc", "--out", "song.wav", "--rate", "48000",
                          "--block", "100", "--tail", "0.5", "--max-length", "90000"},
                         err);
    ASSERT_TRUE(render) << err.str();
    EXPECT_EQ(render->command, Command::Render);
    EXPECT_EQ(render->render.midiFile, "song.mid");
    EXPECT_EQ(render->render.document, "a.tavdoc");
    // The instrument must stay unset beside a document: --render takes exactly one of the two, and
    // the next test refuses both together as well as neither.
    EXPECT_FALSE(render->render.instrument);
    EXPECT_EQ(render->render.out, "song.wav");
    EXPECT_EQ(render->render.rate, 48000.0);
    EXPECT_EQ(render->render.blockFrames, 100);
    EXPECT_EQ(render->render.tailSeconds, 0.5);
    EXPECT_EQ(render->render.maxLengthSeconds, 90000.0);
    EXPECT_FALSE(render->render.force);
    // The second render line takes the other source, a named instrument, and adds --force, which
    // the first one left unset.
    const auto forcedRender =
        parseCommandLine({"--render", "song.mid", "--instrument", "A", "--out", "song.wav", "--force"}, err);
    ASSERT_TRUE(forcedRender) << err.str();
    EXPECT_TRUE(forcedRender->render.force);

    const auto probe = parseCommandLine({"--probe", "/usr/lib/vst/Kars-vst.so"}, err);
    ASSERT_TRUE(probe) << err.str();
    EXPECT_EQ(probe->probeFile, "/usr/lib/vst/Kars-vst.so");
}

// A refused line gives an empty result and one message, compared character by character including
// the newline at its end. Any change of wording in the parser therefore has to be made in these
// rows as well.
TEST(CommandLine, WhatCannotBeTakenIsSaidInOneLine) {
    struct Case {
        Arguments arguments;
        std::string message;
    };
    // A misplaced option is worded by where it stands. "--headless --user" calls it unknown for
    // --headless, "--list-instruments --user" says that the command does not take it, and "--all"
    // without a command names the commands it goes with. Ranges differ too: --seconds may be 0 but
    // --max-length must be above 0, and 1e10 is ten times the upper limit of both. A document
    // after --headless is reported as an unknown option, since that command takes no operands.
    const std::vector<Case> cases{
        {{"--frobnicate"}, "tarvessa: unknown option '--frobnicate'; tarvessa --help lists them\n"},
        {{"song.tavdoc", "--frobnicate"}, "tarvessa: unknown option '--frobnicate'; tarvessa --help lists them\n"},
        {{"--headless", "--loud"}, "tarvessa: unknown option '--loud' for --headless\n"},
        {{"--headless", "-x"}, "tarvessa: unknown option '-x' for --headless\n"},
        {{"--headless", "song.tavdoc"}, "tarvessa: unknown option 'song.tavdoc' for --headless\n"},
        {{"--headless", "--user"}, "tarvessa: unknown option '--user' for --headless\n"},
        {{"--headless", "--instrument"}, "tarvessa: --instrument needs a value\n"},
        {{"--headless", "--latency", "0"}, "tarvessa: --latency takes a number of frames above 0, not '0'\n"},
        {{"--headless", "--rate", "fast"}, "tarvessa: --rate takes a sample rate in Hz above 0, not 'fast'\n"},
        {{"--headless", "--knob-mode", "7"}, "tarvessa: --knob-mode takes 0, 1 or 2, not '7'\n"},
        {{"--headless", "--seconds", "1e10"},
         "tarvessa: --seconds takes a number of seconds from 0 to 1000000000, not '1e10'\n"},
        {{"--headless", "--scan"}, "tarvessa: --headless and --scan are two commands; give one\n"},
        {{"--protocol", "Asio"}, "tarvessa: --protocol goes with --headless\n"},
        {{"--all"}, "tarvessa: --all goes with --add-instrument, --remove-instrument or --scan\n"},
        {{"--list-instruments", "--user"}, "tarvessa: --list-instruments does not take --user\n"},
        {{"--add-instrument", "--all", "A", "/b"}, "tarvessa: --add-instrument does not take --all\n"},
        {{"--scan", "--verbose"}, "tarvessa: --scan does not take --verbose\n"},
        {{"--probe", "/a.so", "/b.so"}, "tarvessa: --probe takes one FILE and nothing else\n"},
        {{"--list=yes"}, "tarvessa: Unexpected value after '--list'.\n"},
        {{"--render", "a.mid", "--out", "a.wav"},
         "tarvessa: --render takes one of --instrument NAME and --document FILE.tavdoc\n"},
        {{"--render", "a.mid", "--instrument", "A", "--document", "b.tavdoc", "--out", "a.wav"},
         "tarvessa: --render takes one of --instrument NAME and --document FILE.tavdoc\n"},
        {{"--render", "a.mid", "--instrument", "A"}, "tarvessa: --render needs --out SONG.wav\n"},
        {{"--render", "a.mid", "--instrument", "A", "--out", "a.wav", "--latency", "64"},
         "tarvessa: --render does not take --latency\n"},
        {{"--render", "a.mid", "--instrument", "A", "--out", "a.wav", "--block", "0"},
         "tarvessa: --block takes a number of frames from 1 to 65536, not '0'\n"},
        {{"--headless", "--out", "a.wav"}, "tarvessa: unknown option '--out' for --headless\n"},
        {{"--out", "a.wav"}, "tarvessa: --out goes with --render\n"},
        {{"--headless", "--tail", "1"}, "tarvessa: --tail goes with --play or --render\n"},
        {{"--headless", "--max-length", "60"}, "tarvessa: --max-length goes with --play or --render\n"},
        {{"--headless", "--play", "a.mid", "--max-length", "1e10"},
         "tarvessa: --max-length takes a number of seconds above 0, up to 1000000000, not '1e10'\n"},
        {{"--render", "a.mid", "--instrument", "A", "--out", "a.wav", "--max-length", "0"},
         "tarvessa: --max-length takes a number of seconds above 0, up to 1000000000, not '0'\n"},
        {{"--headless", "--force"}, "tarvessa: --force goes with --record or --render\n"},
        {{"--force"}, "tarvessa: --force goes with --render or --headless --record\n"},
        {{"--scan", "--force"}, "tarvessa: --scan does not take --force\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream err;
        // Nothing is dereferenced here, so an expectation is enough and a failing row does not
        // keep the others from running.
        EXPECT_FALSE(parseCommandLine(c.arguments, err)) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(err.str(), c.message) << ::testing::PrintToString(c.arguments);
    }
}

// Every front end that plays takes the choice, each where it reads it; none else takes it.
TEST(CommandLine, IsolationIsChosenForTheWindowsThePlayerAndTheRender) {
    struct Case {
        Arguments arguments;
        // Unasked is a value of its own and not the same as InProcess: it leaves the decision to
        // the saved settings, as requestedIsolation() shows in the tests of those settings.
        IsolationChoice choice;
    };
    const std::vector<Case> cases{
        {{}, IsolationChoice::Unasked},
        {{"--isolated", "song.tavdoc"}, IsolationChoice::Isolated},
        {{"--in-process"}, IsolationChoice::InProcess},
        {{"--headless", "--instrument", "A", "--isolated"}, IsolationChoice::Isolated},
        {{"--headless", "--play", "a.mid", "--in-process"}, IsolationChoice::InProcess},
        {{"--headless"}, IsolationChoice::Unasked},
        {{"--render", "a.mid", "--instrument", "A", "--out", "a.wav", "--isolated"}, IsolationChoice::Isolated},
        {{"--render", "a.mid", "--instrument", "A", "--out", "a.wav", "--in-process"}, IsolationChoice::InProcess},
        {{"--render", "a.mid", "--instrument", "A", "--out", "a.wav"}, IsolationChoice::Unasked},
    };
    for (const Case& c : cases) {
        std::ostringstream err;
        const auto line = parseCommandLine(c.arguments, err);
        ASSERT_TRUE(line) << ::testing::PrintToString(c.arguments) << err.str();
        // Reads the choice from the place that belongs to the command: headless.isolation,
        // render.isolation, or the line's own field for the windows. If the parser put the choice
        // of a --headless line into the line's own field, this would read Unasked and the row
        // would fail.
        const IsolationChoice read = line->command == Command::Headless ? line->headless.isolation
                                     : line->command == Command::Render ? line->render.isolation
                                                                        : line->isolation;
        EXPECT_EQ(read, c.choice) << ::testing::PrintToString(c.arguments);
    }

    // The pair is refused in both orders, so neither the first nor the last option wins. The other
    // two rows are commands that take no such choice, and the message names the command.
    const std::vector<std::pair<Arguments, std::string>> refused{
        {{"--isolated", "--in-process"}, "tarvessa: --isolated and --in-process are two choices; give one\n"},
        {{"--headless", "--in-process", "--isolated"},
         "tarvessa: --isolated and --in-process are two choices; give one\n"},
        {{"--scan", "--isolated"}, "tarvessa: --scan does not take --isolated\n"},
        {{"--list-instruments", "--in-process"}, "tarvessa: --list-instruments does not take --in-process\n"},
    };
    for (const auto& [arguments, message] : refused) {
        std::ostringstream err;
        EXPECT_FALSE(parseCommandLine(arguments, err)) << ::testing::PrintToString(arguments);
        EXPECT_EQ(err.str(), message) << ::testing::PrintToString(arguments);
    }
    EXPECT_NE(commandLineHelp().find("--in-process"), std::string::npos);
}

TEST(CommandLine, HelpAndVersionNameTheProgram) {
    // rfind() with a start position of 0 can match only at index 0, so this asks whether the help
    // begins with the usage line.
    EXPECT_EQ(commandLineHelp().rfind("Usage: tarvessa ", 0), 0u) << commandLineHelp();
    // The version may stand anywhere in the text, so the words around it can change freely.
    EXPECT_NE(versionText().find(TARVESSA_VERSION_FOR_TESTS), std::string::npos) << versionText();
}

TEST(CommandLine, VerboseGoesWithTheWindowsToo) {
    std::ostringstream err;
    const auto line = parseCommandLine({"--verbose", "song.tavdoc"}, err);
    ASSERT_TRUE(line) << err.str();
    EXPECT_EQ(line->command, Command::Windows);
    // The flag is stored under headless even when the command is Windows, so code that opens the
    // windows has to read it there. It takes no value: the document after it remains an operand.
    EXPECT_TRUE(line->headless.verbose);
    EXPECT_EQ(line->operands, Arguments{"song.tavdoc"});
}

// Editors are X11 windows: under Wayland the windows go to XWayland unless the user chose.
TEST(QtPlatformChoice, XWaylandUnderWaylandUnlessAPlatformWasChosen) {
    // A null pointer stands for a variable that is not set, and an empty text has to count the
    // same: an empty QT_QPA_PLATFORM still gives xcb, while an empty WAYLAND_DISPLAY means no
    // Wayland and leaves the choice to Qt. A platform named in the variable or in the arguments,
    // with one dash or two, also leaves it to Qt.
    const struct {
        const char* wayland;
        const char* qtPlatform;
        Arguments arguments;
        bool xcb;
    } cases[] = {
        {"wayland-0", nullptr, {}, true},
        {"wayland-0", "", {"song.tavdoc"}, true},
        {nullptr, nullptr, {}, false},
        {"", nullptr, {}, false},
        {"wayland-0", "wayland", {}, false},
        {"wayland-0", "offscreen", {}, false},
        {"wayland-0", nullptr, {"-platform", "wayland"}, false},
        {"wayland-0", nullptr, {"--platform", "wayland"}, false},
        {"wayland-0", nullptr, {"-platform=wayland"}, false},
        // After "--" it is a file name, not an option.
        {"wayland-0", nullptr, {"--", "-platform"}, true},
    };
    for (const auto& c : cases) {
        // The null checks are needed for more than looks: adding a null const char* to a
        // std::string is undefined behaviour.
        SCOPED_TRACE(::testing::PrintToString(c.arguments) + " WAYLAND_DISPLAY=" + (c.wayland ? c.wayland : "(unset)") +
                     " QT_QPA_PLATFORM=" + (c.qtPlatform ? c.qtPlatform : "(unset)"));
        // The variables are passed in as plain values, so the rows need not change the environment
        // of the test process.
        const auto chosen = chooseQtPlatform(c.wayland, c.qtPlatform, c.arguments);
        // An empty result means that Qt decides. It is replaced by a marker text so that both
        // outcomes compare, and print on failure, as strings.
        EXPECT_EQ(chosen.value_or("(Qt's own)"), c.xcb ? "xcb" : "(Qt's own)");
    }
}

}  // namespace
