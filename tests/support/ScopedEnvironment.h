#pragma once
// Sets (or removes) an environment variable while it lives and puts back what was there before,
// so a test program run whole leaves each case the environment it started with.
//
//   testsupport::ScopedEnvironment home{"HOME", folder.path()};      // set
//   testsupport::ScopedEnvironment noServer{"JACK_DEFAULT_SERVER"};  // removed
//
// Lifetimes may overlap without nesting, as when a test replaces one JACK server by another
// (`server = std::make_unique<JackServer>()` makes the new one before the old one goes): a
// variable that was set again after this object set it belongs to the later setter and is left
// as it is.
//
// Not thread-safe (nor is setenv): create them on the test's own thread before starting others.

#include <optional>
#include <string>

namespace testsupport {

class ScopedEnvironment {
public:
    // With no value the variable is removed for the object's lifetime.
    explicit ScopedEnvironment(std::string name, const std::optional<std::string>& value = std::nullopt);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
    std::optional<std::string> set_;
};

}  // namespace testsupport
