/*
 * Stores one run's unsaved work in a folder and finds what earlier runs left there. File names tie
 * it together: a run's lock file, documents and source files all carry its run id, and an earlier
 * run counts as ended once its lock can be taken. The expected order is leftBehind, claim, adopt
 * or setAside for the work found, then releaseLeftBehind. Writing, removing and adopting do
 * nothing until claim has set lockFd_.
 */
#include "app/recovery/RecoveryFolder.h"

#include "app/SavedSettings.h"
#include "app/StoredPath.h"
#include "app/document/DocumentFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A run id begins with the digits of a process id, so a search for names starting with "<run id>-"
// finds a run's window files but not its "run-" lock file.
constexpr const char* kLockPrefix = "run-";
constexpr const char* kLockSuffix = ".lock";

// A relative or empty value counts as unset, so the folder does not depend on the directory the
// program was started in.
std::string absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

// Opens and locks a file without waiting; -1 when another process holds it (or on failure).
int lockFile(const std::string& path, bool create) {
    // O_CLOEXEC keeps the descriptor out of programs started from this one. An flock lasts while
    // any copy of its descriptor is open, so an inherited copy would make a crashed run look
    // alive.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string RecoveryFolder::defaultFolder() {
    std::string state = absoluteVariable("XDG_STATE_HOME");
    if (state.empty()) state = absoluteVariable("HOME") + "/.local/state";
    return state + "/" + settings::kRegistryKey + "/" + settings::kApplicationName;
}

RecoveryFolder::RecoveryFolder(std::string folder) : folder_(std::move(folder)) {
    // Unique across processes and across reboots (a pid alone is reused).
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    runId_ = std::to_string(::getpid()) + "-" +
             std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

// Closing the descriptors drops the locks. deadRuns_ still has entries here only if
// releaseLeftBehind did not run after leftBehind.
RecoveryFolder::~RecoveryFolder() {
    for (const DeadRun& run : deadRuns_) ::close(run.fd);
    if (lockFd_ >= 0) ::close(lockFd_);
}

std::vector<RecoveryFolder::Left> RecoveryFolder::leftBehind() {
    std::vector<Left> left;
    std::error_code error;
    if (!fs::is_directory(folder_, error)) return left;
    std::vector<std::string> locks;
    for (const auto& entry : fs::directory_iterator(folder_, error)) {
        const std::string name = entry.path().filename().string();
        if (startsWith(name, kLockPrefix) && name.ends_with(kLockSuffix)) locks.push_back(name);
    }
    std::sort(locks.begin(), locks.end());
    for (const std::string& lock : locks) {
        // Cuts the run id out of the middle: "run-4711-17.lock" has 16 characters, less 4 and 5
        // leaves the 7 of "4711-17".
        const std::string runId =
            lock.substr(std::string(kLockPrefix).size(),
                        lock.size() - std::string(kLockPrefix).size() - std::string(kLockSuffix).size());
        if (runId == runId_) continue;
        // Opened without creating: a lock file that another start has removed since the listing
        // must not come back.
        const int fd = lockFile(folder_ + "/" + lock, false);
        if (fd < 0) continue;  // that run is alive
        // Recorded even if no document turns up below, so that releaseLeftBehind can remove the
        // lock file of a run that left nothing else.
        deadRuns_.push_back({fd, folder_ + "/" + lock, runId});
        std::vector<std::string> documents;
        for (const auto& entry : fs::directory_iterator(folder_, error)) {
            const std::string name = entry.path().filename().string();
            if (startsWith(name, runId + "-") && name.ends_with(".tavdoc")) documents.push_back(entry.path().string());
        }
        // The order is that of text, not of numbers: window 10 comes before window 2.
        std::sort(documents.begin(), documents.end());
        for (const std::string& document : documents) {
            Left item;
            item.documentFile = document;
            item.sourceFile = document.substr(0, document.size() - std::string(".tavdoc").size()) + ".source";
            // With the source file missing, both lines read as empty and the document is still
            // offered.
            std::istringstream source(readSmallFile(item.sourceFile));
            std::string pathLine;
            std::getline(source, pathLine);
            item.documentPath = pathOfStored(pathLine);
            std::getline(source, item.instrumentName);
            left.push_back(std::move(item));
        }
    }
    return left;
}

// A second call finds the lock held and changes nothing. A folder that could not be made is
// noticed when the lock file in it cannot be opened.
bool RecoveryFolder::claim() {
    if (lockFd_ >= 0) return true;
    std::error_code error;
    fs::create_directories(folder_, error);
    lockFd_ = lockFile(folder_ + "/" + kLockPrefix + runId_ + kLockSuffix, true);
    return lockFd_ >= 0;
}

std::string RecoveryFolder::fileOf(int window, const char* extension) const {
    return folder_ + "/" + runId_ + "-" + std::to_string(window) + extension;
}

bool RecoveryFolder::write(int window, const std::string& documentPath, const std::string& instrumentName,
                           std::string_view bytes) {
    if (lockFd_ < 0) return false;
    // The source first: a document file is only ever offered with the source that names it.
    return replaceFile(fileOf(window, ".source"), storablePath(documentPath) + "\n" + instrumentName + "\n") == 0 &&
           replaceFile(fileOf(window, ".tavdoc"), bytes) == 0;
}

void RecoveryFolder::remove(int window) {
    if (lockFd_ < 0) return;
    std::error_code error;
    // The document goes first, the reverse of write: a crash between the two leaves a lone source
    // file, which leftBehind ignores because it looks for documents.
    fs::remove(fileOf(window, ".tavdoc"), error);
    fs::remove(fileOf(window, ".source"), error);
}

void RecoveryFolder::removeAllBut(const std::vector<int>& keep) {
    if (lockFd_ < 0) return;
    std::error_code error;
    std::vector<std::string> doomed;
    for (const auto& entry : fs::directory_iterator(folder_, error)) {
        const std::string name = entry.path().filename().string();
        if (!startsWith(name, runId_ + "-")) continue;
        const bool kept = std::any_of(keep.begin(), keep.end(), [&](int window) {
            // The dot ends the number: without it, keeping window 1 would also keep the files of
            // window 12.
            return startsWith(name, runId_ + "-" + std::to_string(window) + ".");
        });
        if (!kept) doomed.push_back(entry.path().string());
    }
    for (const std::string& file : doomed) fs::remove(file, error);
    // With work kept, the lock file stays too: the next start offers that work.
    if (keep.empty()) fs::remove(folder_ + "/" + kLockPrefix + runId_ + kLockSuffix, error);
}

bool RecoveryFolder::adopt(const Left& left, int window) {
    if (lockFd_ < 0) return false;
    std::error_code error;
    // The source moves first, as in write, so the document does not appear under this run's name
    // before its source. If this first move fails, neither file has moved.
    fs::rename(left.sourceFile, fileOf(window, ".source"), error);
    if (error) return false;
    fs::rename(left.documentFile, fileOf(window, ".tavdoc"), error);
    return !error;
}

std::string RecoveryFolder::newAsideFolder() const {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    // This lies in a subfolder, which the listing in leftBehind does not enter, so work set aside
    // is not offered again.
    std::string aside = folder_ + "/declined/" + stamp;
    std::error_code error;
    // A second folder within the same second gets "_2" after the stamp, the next "_3".
    for (int attempt = 2; fs::exists(aside, error); ++attempt) {
        aside = folder_ + "/declined/" + stamp + "_" + std::to_string(attempt);
    }
    return aside;
}

bool RecoveryFolder::setAside(const std::vector<Left>& left, const std::string& aside) {
    std::error_code error;
    fs::create_directories(aside, error);
    if (error) return false;
    bool allMoved = true;
    for (const Left& item : left) {
        for (const std::string& file : {item.documentFile, item.sourceFile}) {
            // The file keeps its name, which holds run id and window number, so work of several
            // runs can share the folder. A failed move is remembered but does not stop the others.
            fs::rename(file, aside + "/" + fs::path(file).filename().string(), error);
            allMoved = allMoved && !error;
        }
    }
    return allMoved;
}

void RecoveryFolder::releaseLeftBehind() {
    std::error_code error;
    for (const DeadRun& run : deadRuns_) {
        bool empty = true;
        // One remaining file of the run is enough to keep its lock file, and through that lock
        // file the next start finds the work again.
        for (const auto& entry : fs::directory_iterator(folder_, error)) {
            if (startsWith(entry.path().filename().string(), run.runId + "-")) empty = false;
        }
        // Removed while still locked: no other start can have taken it in between.
        if (empty) fs::remove(run.lockFile, error);
        ::close(run.fd);
    }
    deadRuns_.clear();
}
