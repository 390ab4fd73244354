#include "TempDirectory.h"

#include <cstdlib>
#include <filesystem>

namespace testsupport {

TempDirectory::TempDirectory() {
    char pattern[] = "/tmp/tvtest-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path_ = pattern;
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace testsupport
