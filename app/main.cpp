// The program's entry. Each way of running it is one command; the first that recognises the
// command line runs.

#include "CatalogueCommands.h"
#include "HeadlessPlayer.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

void printUsage(std::ostream& out) {
    out << "usage:\n" << catalogueCommandsUsage() << headlessCommandUsage();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);

    if (const auto status = runCatalogueCommand(arguments, std::cout, std::cerr)) return *status;
    if (const auto status = runHeadlessCommand(arguments, std::cout, std::cerr)) return *status;

    if (!arguments.empty() && (arguments.front() == "--help" || arguments.front() == "-h")) {
        printUsage(std::cout);
        return 0;
    }
    if (!arguments.empty()) {
        std::cerr << "tarvessa: unknown option '" << arguments.front() << "'\n";
    } else {
        std::cerr << "tarvessa: nothing to do yet without a command\n";
    }
    printUsage(std::cerr);
    return 2;
}
