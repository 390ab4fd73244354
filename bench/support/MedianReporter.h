#pragma once
// A console reporter that also keeps the median CPU time of each benchmark's repetitions, so a
// benchmark can print ratios between its cases at the end. CPU time, not wall time: the machine
// may be shared, and waiting for a core is not what is being measured.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace benchsupport {

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

}  // namespace benchsupport
