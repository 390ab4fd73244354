/*
 * Turns a whole-file read into an optional, discarding the buffer on failure.
 */
#include "app/document/DocumentFile.h"

std::optional<std::string> readDocumentFile(const std::string& path) {
    std::string bytes;
    if (readWholeFile(path, bytes) != 0) return std::nullopt;
    return bytes;
}
