#pragma once
// Text that came from files (a document's instrument name, a plug-in's file name, a catalogue's
// folder) on its way to a terminal or to a line-by-line reader: every control character is shown
// escaped ("\n", "\t", "\x1b"), so none can end a line early or drive the terminal.

#include <string>
#include <string_view>

std::string printable(std::string_view text);
