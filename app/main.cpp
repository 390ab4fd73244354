// The program's entry: the command line says which way to run it.

#include "app/CommandLine.h"
#include "app/ExitStatus.h"
#include "app/QtPlatformChoice.h"
#include "app/commands/CatalogueCommands.h"
#include "app/headless/HeadlessPlayer.h"
#include "app/render/RenderCommand.h"
#include "engine/Application.h"
#include "instrument/PluginCalls.h"
#include "instrument/isolation/IsolatedInstrument.h"
#include "platform/jack/JackAudioClient.h"
#include "platform/jack/JackMessages.h"

#ifdef TARVESSA_WITH_SHELL
#include "app/window/ShellMain.h"
#endif

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// With an instrument abandoned, a plug-in's code may still be running: the process ends here,
// without the handlers registered for exit (the plug-ins' own destructors among them).
int finish(int status) {
    if (Application::instance().abandonedInstruments().empty()) return status;
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // A plug-in that crashes takes the program with it; the user is at least told which one.
    plugincalls::installFatalSignalReport();
    // libjack's own complaints (no server, a lost connection) are ours to say, in our words.
    platform::routeJackMessages(false);

    const auto line = parseCommandLine(arguments, std::cerr);
    if (!line) return exit_status::kBadUsage;
    if (line->noAutoConnect) platform::setJackAutoConnect(false);
    switch (line->command) {
    case CommandLine::Command::Help: std::cout << commandLineHelp(); return exit_status::kSucceeded;
    case CommandLine::Command::Version: std::cout << versionText(); return exit_status::kSucceeded;
    case CommandLine::Command::Headless: return finish(runHeadlessCommand(line->headless, std::cout, std::cerr));
    case CommandLine::Command::Render: {
        RenderOptions render = line->render;
        render.progress = ::isatty(STDERR_FILENO) == 1;
        return finish(runRenderCommand(render, std::cout, std::cerr));
    }
    case CommandLine::Command::Windows:
        applyQtPlatformChoice(arguments, line->headless.verbose, std::cerr);
        isolation::IsolatedInstrument::setVerbose(line->headless.verbose);
        break;
    default: return runCatalogueCommand(*line, std::cout, std::cerr);
    }
#ifdef TARVESSA_WITH_SHELL
    // The windows: with the document to open, if one is named, and the toolkit's own options.
    return finish(runShell(argc, argv, *line));
#else
    std::cerr << (line->operands.empty()
                      ? "tarvessa: this build has no windows; choose a command\n"
                      : "tarvessa: this build has no windows to open '" + line->operands.front() + "' in\n")
              << commandLineHelp();
    return exit_status::kBadUsage;
#endif
}
