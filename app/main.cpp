// The program's entry. Each way of running it is one command; the first that recognises the
// command line runs.

#include "Application.h"
#include "CatalogueCommands.h"
#include "HeadlessPlayer.h"
#include "PluginCalls.h"
#include "JackMessages.h"

#ifdef TARVESSA_WITH_SHELL
#include "ShellMain.h"
#endif

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

void printUsage(std::ostream& out) {
    out << "usage:\n"
#ifdef TARVESSA_WITH_SHELL
        << "  tarvessa [FILE.tavdoc]        opens the document, or a new window with the Tarvessa instrument\n"
#endif
        << catalogueCommandsUsage() << headlessCommandUsage();
}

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

    if (const auto status = runCatalogueCommand(arguments, std::cout, std::cerr)) return *status;
    if (const auto status = runHeadlessCommand(arguments, std::cout, std::cerr)) return finish(*status);

    if (!arguments.empty() && (arguments.front() == "--help" || arguments.front() == "-h")) {
        printUsage(std::cout);
        return 0;
    }
    if (!arguments.empty() && arguments.front().starts_with("--")) {
        std::cerr << "tarvessa: unknown option '" << arguments.front() << "'\n";
        printUsage(std::cerr);
        return 2;
    }
#ifdef TARVESSA_WITH_SHELL
    // The windows: with the document to open, if one is named, and Qt's own "-" options.
    return finish(runShell(argc, argv));
#else
    std::cerr << (arguments.empty() ? "tarvessa: this build has no windows; choose a command\n"
                                    : "tarvessa: this build has no windows to open '" + arguments.front() + "' in\n");
    printUsage(std::cerr);
    return 2;
#endif
}
