#pragma once
// The catalogue options of the program, which stand in for the instruments' installers:
//   --add-instrument NAME DIR    registers DIR/NAME.so as the instrument NAME
//   --remove-instrument NAME     takes NAME out of the catalogue
//   --list-instruments           prints "NAME<TAB>DIR", one instrument per line

#include "app/CommandLine.h"

#include <iosfwd>

// Runs the catalogue command of the command line (--add-instrument, --remove-instrument,
// --list-instruments, --scan or --probe) and returns its exit status.
int runCatalogueCommand(const CommandLine& line, std::ostream& out, std::ostream& err);
