#pragma once
// `tarvessa --headless`: the engine without windows. It applies the protocol, driver, latency,
// rate and knob mode from the command line or, where an option is absent, from the saved
// settings (read, never written); opens the instruments given, each listening to every port and
// channel; plays until --seconds have passed or SIGINT / SIGTERM arrives; then shuts the engine
// down in its own order. `--list` prints what there is to choose from instead.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// The exit status when `arguments` starts with "--headless"; nothing otherwise.
std::optional<int> runHeadlessCommand(const std::vector<std::string>& arguments, std::ostream& out,
                                      std::ostream& err);

// The usage lines of the option, for the program's help text.
const char* headlessCommandUsage();
