#include "app/render/PartialFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kMark = ".partial-";
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler may only unlink a path made before the signal came: it is copied here while armed.
char removedPath[8192];
std::atomic<bool> armed{false};
struct sigaction previous[std::size(kSignals)];
bool installed[std::size(kSignals)];

void onSignal(int signal) {
    if (armed.load()) ::unlink(removedPath);
    // Installed with SA_RESETHAND: raised again, the signal does what it would have done.
    ::raise(signal);
}

// The PID of a partial file's name, or 0 when the name is not one.
pid_t pidOf(std::string_view name) {
    const std::size_t mark = name.rfind(kMark);
    if (name.empty() || name[0] != '.' || mark == std::string_view::npos || mark == 0) return 0;
    const std::string_view digits = name.substr(mark + kMark.size());
    if (digits.empty() || digits.size() > 9) return 0;
    pid_t pid = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

}  // namespace

std::string partialPath(const std::string& target, pid_t pid) {
    // Same folder, so the rename at the end is atomic; hidden, so a file manager shows no half-file.
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + "." + base + std::string(kMark) + std::to_string(pid);
}

int removeStalePartials(const std::string& folder) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const pid_t pid = pidOf(entry->d_name);
        // A process that runs, whoever's, may still be writing it.
        if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        struct stat status {};
        if (::fstatat(::dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) continue;
        if (::unlinkat(::dirfd(directory), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(directory);
    return removed;
}

RemoveOnSignal::RemoveOnSignal(const std::string& path) {
    if (path.size() >= sizeof removedPath) return;  // left to the next render's clean-up
    std::memcpy(removedPath, path.c_str(), path.size() + 1);
    armed.store(true);
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction before {};
        installed[i] = false;
        // nohup, or a shell's background job: the signal was not meant to end the process.
        if (::sigaction(kSignals[i], nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        installed[i] = ::sigaction(kSignals[i], &action, &previous[i]) == 0;
    }
}

RemoveOnSignal::~RemoveOnSignal() {
    armed.store(false);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (installed[i]) ::sigaction(kSignals[i], &previous[i], nullptr);
        installed[i] = false;
    }
}
