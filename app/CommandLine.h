#pragma once
// The program's command line, read by one QCommandLineParser: the document a window opens, the
// player without windows (--headless and its options), the catalogue options that stand in for
// the instruments' installers, --help and --version.
//
//   tarvessa [--verbose] [--no-auto-connect] [--isolated | --in-process] [FILE.tavdoc]
//   tarvessa --headless [--no-auto-connect] [--list] [--protocol NAME] [--driver NAME] [--latency FRAMES] [--rate HZ]
//                       [--isolated | --in-process] [--knob-mode N] [--instrument NAME]... [--seconds N] [--verbose]
//                       [--play SONG.mid [--tail SECONDS] [--max-length SECONDS]] [--record FILE.wav [--force]]
//   tarvessa --render SONG.mid (--instrument NAME | --document FILE.tavdoc) --out SONG.wav
//            [--isolated | --in-process] [--force] [--rate HZ] [--block FRAMES] [--tail SECONDS] [--max-length SECONDS]
//   tarvessa --add-instrument [--user] NAME DIR | --remove-instrument [--user] NAME
//          | --list-instruments | --scan [--all] [--user] [--progress] [DIR ...]
//   tarvessa --probe FILE        (the scan's child process)

#include "app/HeadlessOptions.h"
#include "app/IsolationChoice.h"
#include "app/render/RenderOptions.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

struct CommandLine {
    enum class Command {
        Windows,
        Help,
        Version,
        Headless,
        Render,
        AddInstrument,
        RemoveInstrument,
        ListInstruments,
        Scan,
        Probe
    };
    Command command = Command::Windows;
    // The option that named the command ("--scan"), for messages; empty for the windows.
    std::string commandOption;
    HeadlessOptions headless;
    // --no-auto-connect: the windows and the player leave every JACK connection to the user.
    bool noAutoConnect = false;
    // --isolated, --in-process: the windows', the player's and the render's instruments.
    IsolationChoice isolation = IsolationChoice::Unasked;
    RenderOptions render;
    bool user = false;      // the catalogue options: the user's own catalogue
    bool all = false;       // --scan: effects too
    bool progress = false;  // --scan: which file is probed, on a terminal
    // The arguments that are not options, byte for byte: the document, or the catalogue's operands.
    std::vector<std::string> operands;
    std::string probeFile;
};

// The command line without the program's name. Nothing after a message on `err` (and the exit
// status is then exit_status::kBadUsage). Options with one dash that the program does not know
// are left to the windows' toolkit (-platform, -style, -display ...); with two, they are errors.
std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& arguments, std::ostream& err);

// --help: what each command and option does.
std::string commandLineHelp();
// --version.
std::string versionText();
