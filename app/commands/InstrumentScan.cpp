/*
 * Walks the plug-in folders for libraries and sorts each into skipped, already there or added,
 * asking a child process about the new ones and about registered ones that lack a description.
 * Edits are only gathered during the loop and go to writeCatalogue in one batch at the end, so a
 * scan stopped midway writes nothing. Each file found gives one tab-separated line on `out`;
 * progress, problems and the closing summary go to `err`.
 */
#include "app/commands/InstrumentScan.h"

#include "app/commands/CatalogueWriter.h"
#include "app/commands/PluginProbe.h"
#include "instrument/InstrumentCatalogue.h"
#include "platform/RegistryStore.h"
#include "platform/TerminalText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <utility>

namespace {

namespace fs = std::filesystem;

// Loading the heaviest plug-ins takes a few seconds on a busy machine.
constexpr std::chrono::seconds kProbeLimit{10};

struct Candidate {
    std::string path;
    std::string problem;  // a file that cannot be probed, and why
};

std::vector<std::string> splitPath(const char* value) {
    std::vector<std::string> folders;
    std::string all(value);
    // Empty parts are dropped: "/a::/b" gives "/a" and "/b", as the second colon is found at its
    // own start position.
    for (std::size_t start = 0; start <= all.size();) {
        const std::size_t colon = std::min(all.find(':', start), all.size());
        if (colon > start) folders.push_back(all.substr(start, colon - start));
        start = colon + 1;
    }
    return folders;
}

// Every ".so" under `folder`; a folder reached twice (through a link) is read once.
void collect(const fs::path& folder, std::set<std::pair<dev_t, ino_t>>& seen, std::vector<Candidate>& found) {
    struct stat status {};
    // Device and inode identify a folder whatever path led to it, so a link back to a parent ends
    // here instead of recursing without end. The set is shared by all the starting folders, which
    // may therefore overlap.
    if (::stat(folder.c_str(), &status) != 0 || !seen.insert({status.st_dev, status.st_ino}).second) return;
    std::error_code error;
    std::vector<fs::path> children;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error))
        children.push_back(it->path());
    // Directory order is unspecified. Sorting makes the result repeatable, which matters because
    // the first usable file of a name keeps that name.
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children) {
        const bool isLink = fs::is_symlink(fs::symlink_status(child, error));
        const fs::file_status target = fs::status(child, error);
        const bool library = child.extension() == ".so";
        if (isLink && !fs::exists(target)) {
            // Kept as a candidate so that the scan can report it; other dangling links are passed
            // over silently.
            if (library) found.push_back({child.string(), "a link to nothing"});
        } else if (fs::is_directory(target)) {
            // The directory test comes before the one for libraries, so a folder called "x.so" is
            // searched and not probed.
            collect(child, seen, found);
        } else if (library && fs::is_regular_file(target)) {
            found.push_back({child.string(), {}});
        }
    }
}

// Shows which file is probed on a terminal; clears the line before anything else is written.
// With `lines`, one line a file that a window reads instead.
class Progress {
public:
    Progress(std::ostream& err, bool lines)
        : err_(err), lines_(lines), shown_(!lines && ::isatty(STDERR_FILENO) == 1) {}
    // `index` counts from 0 and goes to a window unchanged, while the terminal shows it from 1. A
    // call with index equal to count tells the window that the scan's loop is over and draws
    // nothing on a terminal.
    void show(std::size_t index, std::size_t count, const std::string& path) {
        if (lines_) err_ << "progress\t" << index << '\t' << count << '\t' << printable(path) << std::endl;
        if (shown_ && index < count)
            err_ << "\r[" << index + 1 << "/" << count << "] " << printable(path) << "\033[K" << std::flush;
    }
    void clear() {
        if (shown_) err_ << "\r\033[K" << std::flush;
    }

private:
    std::ostream& err_;
    bool lines_;
    bool shown_;
};

// A scan stopped by a signal (Ctrl-C, a session's end, SIGTERM) takes its probe with it: the
// probe runs in a process group of its own, which the terminal's and the sender's signal miss.
void onStopSignal(int signal) {
    // The probe is killed first, since nothing here runs after the signal takes effect. The raised
    // signal stays blocked until this handler returns; then the default action ends the process,
    // and its parent sees a death by that signal.
    endRunningProbe();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Handlers are in place for the object's lifetime, and the previous ones come back with its
// destruction. previous_[i] belongs to kSignals[i], so both loops must use the same index.
class ProbeEndsWithTheScan {
public:
    ProbeEndsWithTheScan() {
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
    }
    ~ProbeEndsWithTheScan() {
        for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    ProbeEndsWithTheScan(const ProbeEndsWithTheScan&) = delete;
    ProbeEndsWithTheScan& operator=(const ProbeEndsWithTheScan&) = delete;

private:
    static constexpr std::array kSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    std::array<struct sigaction, kSignals.size()> previous_{};
};

// Both catalogues, as they were when the scan began.
struct CatalogueStores {
    std::unique_ptr<platform::RegistryStore> machine = platform::openInstrumentCatalogueStore();
    std::unique_ptr<platform::RegistryStore> user = platform::openUserInstrumentCatalogueStore();
};

// Whether either catalogue holds the plug-in's vendor or product for `name`.
bool isDescribed(const CatalogueStores& stores, const std::string& name) {
    // One value that is not empty, in either catalogue, is enough. A registered plug-in that
    // reports neither vendor nor product is therefore probed again at every scan.
    for (const platform::RegistryStore* store : {stores.machine.get(), stores.user.get()})
        for (const char* value : {"vendor", "product"})
            if (const auto text = store->readText(name, value); text && !text->empty()) return true;
    return false;
}

// The vendor and product a probe found, as catalogue values of `name`.
void describe(std::vector<platform::StoreEdit>& additions, const std::string& name, const ProbeResult& probe) {
    // A failed probe adds nothing, so an entry that is already registered stays as it is.
    if (probe.kind == ProbeResult::Kind::Refused) return;
    if (!probe.vendor.empty()) additions.push_back(platform::StoreEdit::write(name, "vendor", probe.vendor));
    if (!probe.product.empty()) additions.push_back(platform::StoreEdit::write(name, "product", probe.product));
}

}  // namespace

std::vector<std::string> standardPluginFolders() {
    const char* vstPath = std::getenv("VST_PATH");
    const char* lxvstPath = std::getenv("LXVST_PATH");
    // One variable that is not empty replaces all the usual places, those under HOME included. A
    // value of ":" counts as set and gives no folders at all.
    if ((vstPath != nullptr && *vstPath != '\0') || (lxvstPath != nullptr && *lxvstPath != '\0')) {
        std::vector<std::string> folders = splitPath(vstPath != nullptr ? vstPath : "");
        for (std::string& folder : splitPath(lxvstPath != nullptr ? lxvstPath : ""))
            folders.push_back(std::move(folder));
        return folders;
    }
    std::vector<std::string> folders;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        folders.push_back(std::string(home) + "/.vst");
        folders.push_back(std::string(home) + "/.lxvst");
    }
    for (const char* kind : {"vst", "lxvst"})
        for (const char* prefix : {"/usr/local/lib", "/usr/lib", "/usr/local/lib64", "/usr/lib64"})
            folders.push_back(std::string(prefix) + "/" + kind);
    return folders;
}

int runInstrumentScan(const ScanRequest& request, std::ostream& out, std::ostream& err) {
    const bool given = !request.folders.empty();
    const std::vector<std::string> folders = given ? request.folders : standardPluginFolders();
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<Candidate> candidates;
    for (const std::string& folder : folders) {
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
            // Only folders the user named are worth a message; the usual places are tried on the
            // chance that they exist.
            if (given) err << "tarvessa: " << printable(folder) << " is not a directory\n";
            continue;
        }
        // Candidates inherit this absolute form, and the parent folder of a candidate is what gets
        // stored as its install folder.
        collect(fs::absolute(folder, error).lexically_normal(), seen, candidates);
    }

    // Built once, before the loop looks names up. Names added by this scan are not in it, which is
    // why `taken` is kept as well.
    InstrumentCatalogue::build();
    const CatalogueStores stores;
    std::vector<std::pair<std::string, std::string>> taken;  // names met in this scan, with their files
    std::vector<platform::StoreEdit> additions;
    int added = 0;
    int present = 0;
    int skipped = 0;
    Progress progress(err, request.progress);
    const ProbeEndsWithTheScan probesEnd;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& candidate = candidates[i];
        const fs::path path(candidate.path);
        const std::string name = path.stem().string();
        const std::string folder = path.parent_path().string();
        auto skip = [&](const std::string& why) {
            out << "skipped\t" << printable(candidate.path) << '\t' << printable(why) << '\n';
            ++skipped;
        };
        if (!candidate.problem.empty()) {
            skip(candidate.problem);
            continue;
        }
        if (!isValidInstrumentName(name)) {
            skip("its file name cannot be an instrument name");
            continue;
        }
        // Only files added or already there enter `taken`. If /a/Foo.so is refused, a later
        // /b/foo.so can still have the name; if it was added, the later one is skipped.
        const auto earlier = std::find_if(taken.begin(), taken.end(),
                                          [&](const auto& t) { return instrumentNamesEqual(t.first, name); });
        if (earlier != taken.end()) {
            skip("the name " + name + " is " + earlier->second + "'s");
            continue;
        }
        const auto entry = InstrumentCatalogue::count() > 0 ? InstrumentCatalogue::find(name) : std::nullopt;
        // Whatever find goes by, the entry counts only when its name equals this one. The line
        // shows the folder in the catalogue, which may not be the one scanned and is left
        // unchanged.
        if (entry && instrumentNamesEqual(entry->name, name)) {
            out << "already there\t" << entry->name << '\t' << printable(entry->installDir) << '\n';
            taken.emplace_back(name, candidate.path);
            ++present;
            // Registered without a description (by an installer's --add-instrument, say): the
            // scan has the plug-in at hand and fills in what it says about itself.
            if (!isDescribed(stores, entry->name)) {
                progress.show(i, candidates.size(), candidate.path);
                const ProbeResult probe = probePlugin(request.self, candidate.path, kProbeLimit);
                progress.clear();
                // Written under the entry's own name and not the file's, so that a difference in
                // letter case does not make a second key.
                describe(additions, entry->name, probe);
            }
            continue;
        }
        progress.show(i, candidates.size(), candidate.path);
        const ProbeResult probe = probePlugin(request.self, candidate.path, kProbeLimit);
        progress.clear();
        if (probe.kind == ProbeResult::Kind::Refused) {
            skip(probe.reason);
            continue;
        }
        // Whether a file is an effect is known only from its probe, so effects cost a probe even
        // when they are not wanted.
        if (probe.kind == ProbeResult::Kind::Effect && !request.all) {
            skip("an effect, not an instrument (--all registers effects too)");
            continue;
        }
        taken.emplace_back(name, candidate.path);
        additions.push_back(
            platform::StoreEdit::write(name, std::string(InstrumentCatalogue::kInstallDirValue), folder));
        describe(additions, name, probe);
        out << "added\t" << name << '\t' << printable(folder)
            << (probe.kind == ProbeResult::Kind::Effect ? "\t(an effect)" : "") << '\n';
        ++added;
    }

    progress.show(candidates.size(), candidates.size(), {});
    std::string file;
    // With nothing to add, no catalogue is written and the summary names no file.
    if (!additions.empty()) {
        const CatalogueWrite written = writeCatalogue(
            request.user, [&](const platform::RegistryStore&) { return additions; }, err);
        // The "added" lines are already out by now: they tell what the scan decided, and the exit
        // status tells whether it was saved.
        if (!written.status) return reportCatalogueWriteFailure(written, err);
        file = written.file;
    }
    err << "tarvessa: " << added << " added, " << present << " already there, " << skipped << " skipped";
    if (!file.empty()) err << "; wrote " << file;
    err << '\n';
    return 0;
}
