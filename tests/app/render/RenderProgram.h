#pragma once
// `tarvessa` run to its end as the real program, for the render tests.

#include "tests/support/ChildProcess.h"

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace rendertest {

struct ProgramRun {
    int status = -1;
    std::string output;  // standard output and error
};

inline ProgramRun tarvessa(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{TARVESSA_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProgramRun run;
    run.status = testsupport::runCommand(argv, &run.output, std::chrono::seconds(120));
    return run;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace rendertest
