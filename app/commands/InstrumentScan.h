#pragma once
// `tarvessa --scan [--all] [--user] [--progress] [DIR ...]`: finds the VST 2 plug-ins in the given folders (or
// the standard places), probes each in a child process, and registers the instruments (with
// --all the effects too) under their file names.

#include <iosfwd>
#include <string>
#include <vector>

// The folders a scan looks in when none is given: VST_PATH and LXVST_PATH when set, else the
// usual places of Linux VST 2 plug-ins.
std::vector<std::string> standardPluginFolders();

struct ScanRequest {
    std::vector<std::string> folders;  // empty: the standard ones
    bool all = false;                  // effects too
    bool user = false;                 // the user's own catalogue
    bool progress = false;             // "progress<TAB>I<TAB>N<TAB>FILE" lines on stderr, for a window
    std::string self;                  // this program's file, which probes
};

int runInstrumentScan(const ScanRequest& request, std::ostream& out, std::ostream& err);
