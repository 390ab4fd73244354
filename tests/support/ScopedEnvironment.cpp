/*
 * Remembers a variable's old value, sets or removes it, and on destruction puts the old value back
 * only if the variable still holds what this object gave it.
 */
#include "tests/support/ScopedEnvironment.h"

#include <cstdlib>

namespace testsupport {

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), set_(value) {
    // Copied at once, since the setenv below may invalidate the pointer.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    const char* now = std::getenv(name_.c_str());
    // nullopt means unset here, which keeps a removed variable distinct from an empty one.
    const std::optional<std::string> current = now != nullptr ? std::optional<std::string>(now) : std::nullopt;
    if (current != set_) return;  // set again since: the later setter puts it back
    if (previous_) {
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

}  // namespace testsupport
