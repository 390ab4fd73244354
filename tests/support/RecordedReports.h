#pragma once
// Keeps what the lower layers report (platform/ErrorReporter.h) while it exists, in place of the
// front end's reporter.

#include "platform/ErrorReporter.h"

#include <vector>

namespace testsupport {

class RecordedReports final : public platform::ErrorReporter {
public:
    RecordedReports() : previous_(platform::setErrorReporter(this)) {}
    ~RecordedReports() override { platform::setErrorReporter(previous_); }
    RecordedReports(const RecordedReports&) = delete;
    RecordedReports& operator=(const RecordedReports&) = delete;
    void report(const platform::ErrorReport& report) override { reports.push_back(report); }

    std::vector<platform::ErrorReport> reports;

private:
    platform::ErrorReporter* previous_;
};

}  // namespace testsupport
