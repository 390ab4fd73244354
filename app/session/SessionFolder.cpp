/*
 * Turns a session's windows into files and back. save() writes one numbered document per window
 * and then the list; read() checks the listed names and returns them as full paths. Both rely on
 * isDocumentName(), so the clean-up after a save removes only names that a list could hold.
 * Failures come back as text in the result.
 */
#include "app/session/SessionFolder.h"

#include "platform/WholeFile.h"

#include <cerrno>
#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>

namespace {

constexpr const char* kDocumentPrefix = "window-";
constexpr const char* kDocumentSuffix = ".tavdoc";

// Indexes count from 0 and file names from 1: index 0 gives "window-1.tavdoc".
std::string documentName(std::size_t index) { return kDocumentPrefix + std::to_string(index + 1) + kDocumentSuffix; }

// A name the list may hold: a document in this folder, never a way out of it.
bool isDocumentName(const std::string& name) {
    // The name must be longer than the suffix, so ".tavdoc" alone fails, and the slash test turns
    // down "../window-1.tavdoc".
    const std::string suffix = kDocumentSuffix;
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           name.find('/') == std::string::npos && name.front() != '.' && name.find('\0') == std::string::npos;
}

// Documents we wrote once ("window-N.tavdoc") that the new list no longer names.
void removeStaleDocuments(const std::filesystem::path& folder, const std::set<std::string>& kept) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // After a save of two windows "window-3.tavdoc" goes, while "notes.tavdoc" lacks the
        // prefix and stays.
        if (name.rfind(kDocumentPrefix, 0) != 0 || !isDocumentName(name) || kept.count(name) != 0) continue;
        std::error_code ignored;
        // A file that cannot be removed does not fail the save: the new list no longer names it.
        std::filesystem::remove(entry.path(), ignored);
    }
}

}  // namespace

SessionFolder::SessionFolder(std::string path) : path_(std::move(path)) {}

std::string SessionFolder::documentPath(std::size_t index) const {
    return (std::filesystem::path(path_) / documentName(index)).string();
}

SessionFolder::Contents SessionFolder::read() const {
    Contents contents;
    const std::string listPath = (std::filesystem::path(path_) / kListName).string();
    std::string bytes;
    const int error = readWholeFile(listPath, bytes, kListLimit);
    // No list, or no such folder, is a new session and not an error.
    if (error == ENOENT || error == ENOTDIR) return contents;
    // Set before the error check, so an unreadable list is never taken for a new session.
    contents.isNew = false;
    if (error != 0) {
        contents.error = listPath + ": " +
                         (error == EFBIG ? std::string("too large to be a list of windows") : fileErrorText(error));
        return contents;
    }
    std::istringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
        // Accepts a list with CRLF line ends; the leftover "\r" would fail the suffix test.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        if (!isDocumentName(line)) {
            contents.error = listPath + ": \"" + line + "\" is not a document of this session";
            // One bad name rejects the whole list, so an error never comes with some of the
            // documents.
            contents.documents.clear();
            return contents;
        }
        contents.documents.push_back((std::filesystem::path(path_) / line).string());
    }
    return contents;
}

SessionFolder::Saved SessionFolder::save(const std::vector<std::string>& documentBytes) const {
    Saved saved;
    std::error_code made;
    std::filesystem::create_directories(path_, made);
    if (made) {
        saved.error = path_ + ": " + made.message();
        return saved;
    }
    // With no windows the list is this line alone, which read() skips, returning no documents and
    // isNew false.
    std::string list = "# Tarvessa: the windows of this session, in order\n";
    std::set<std::string> kept;
    for (std::size_t i = 0; i < documentBytes.size(); ++i) {
        const std::string path = documentPath(i);
        if (const int error = replaceFile(path, documentBytes[i]); error != 0) {
            saved.error = path + ": " + fileErrorText(error);
            saved.documents.clear();
            return saved;
        }
        saved.documents.push_back(path);
        kept.insert(documentName(i));
        list += documentName(i) + '\n';
    }
    const std::string listPath = (std::filesystem::path(path_) / kListName).string();
    if (const int error = replaceFile(listPath, list); error != 0) {
        saved.error = listPath + ": " + fileErrorText(error);
        saved.documents.clear();
        return saved;
    }
    // Comes last, because until the new list is in place the old one may still name these
    // documents.
    removeStaleDocuments(path_, kept);
    return saved;
}
