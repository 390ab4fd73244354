// The program's entry. Each way of running it is one command; the first that recognises the
// command line runs.

#include "CatalogueCommands.h"
#include "HeadlessPlayer.h"
#include "JackMessages.h"

#ifdef TARVESSA_WITH_SHELL
#include "ShellMain.h"
#endif

#include <iostream>
#include <string>
#include <vector>

namespace {

void printUsage(std::ostream& out) {
    out << "usage:\n"
#ifdef TARVESSA_WITH_SHELL
        << "  tarvessa [FILE.tavdoc]        opens the document, or a new window with the Tarvessa instrument\n"
#endif
        << catalogueCommandsUsage() << headlessCommandUsage();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // libjack's own complaints (no server, a lost connection) are ours to say, in our words.
    platform::routeJackMessages(false);

    if (const auto status = runCatalogueCommand(arguments, std::cout, std::cerr)) return *status;
    if (const auto status = runHeadlessCommand(arguments, std::cout, std::cerr)) return *status;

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
    return runShell(argc, argv);
#else
    std::cerr << (arguments.empty() ? "tarvessa: this build has no windows; choose a command\n"
                                    : "tarvessa: this build has no windows to open '" + arguments.front() + "' in\n");
    printUsage(std::cerr);
    return 2;
#endif
}
