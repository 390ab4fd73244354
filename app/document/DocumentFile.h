#pragma once
// Documents on disk: reading one whole, and replacing one so that a failed or interrupted save
// never costs the previous document (see WholeFile.h).

#include "platform/WholeFile.h"

#include <optional>
#include <string>

// The file's bytes; nullopt when it cannot be opened or read. Only regular files are read.
std::optional<std::string> readDocumentFile(const std::string& path);
