#pragma once
// The catalogue options of the program, which stand in for the instruments' installers:
//   --add-instrument NAME DIR    registers DIR/NAME.so as the instrument NAME
//   --remove-instrument NAME     takes NAME out of the catalogue
//   --list-instruments           prints "NAME<TAB>DIR", one instrument per line

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// Runs the catalogue command that `arguments` (the command line without the program name)
// starts with, and returns its exit status; nothing when they start with no catalogue option.
std::optional<int> runCatalogueCommand(const std::vector<std::string>& arguments, std::ostream& out,
                                       std::ostream& err);

// The usage lines of the catalogue options, for the program's help text.
const char* catalogueCommandsUsage();
