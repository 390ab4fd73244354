/*
 * Creates a uniquely named folder, removes it with its contents on destruction, and reads whole
 * files as text.
 */
#include "tests/support/TempDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace testsupport {

TempDirectory::TempDirectory() {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/tvtest-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path_ = pattern;
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    // An empty path means creation failed, so there is nothing to remove.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace testsupport
