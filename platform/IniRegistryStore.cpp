// The registry stand-in over INI files in QSettings' format. Every change is made to the file as
// it is on disk at that moment, under a lock, and the file is replaced whole: what another
// program wrote meanwhile, and every line this one cannot read, stays.

#include "platform/RegistryStore.h"

#include "platform/FileLock.h"
#include "platform/IniText.h"
#include "platform/WholeFile.h"

#include <QStandardPaths>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

namespace platform {
namespace {

// Far more than any catalogue or profile holds; a larger file is not ours to read whole.
constexpr std::size_t kMaxStoreBytes = 16u * 1024u * 1024u;
// Other writers hold the lock for the moment a small file takes to write.
constexpr std::chrono::seconds kLockPatience{10};

// An empty key means the root, so the value name stands alone, without a leading "/" that would
// count as a level.
std::string joinPath(std::string_view key, std::string_view valueName) {
    if (key.empty()) return std::string(valueName);
    return std::string(key) + "/" + std::string(valueName);
}

// A bare file name has no parent, and "" cannot be created as a folder, so "x.conf" gives ".".
std::string folderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// Reads answer from text_, the copy of the file in memory; each write goes through change(), which
// reads the file again. What another program writes is therefore seen here only after the next
// change().
class IniRegistryStore final : public RegistryStore {
public:
    explicit IniRegistryStore(std::string filePath) : path_(std::move(filePath)) {
        std::string bytes;
        readError_ = readWholeFile(path_, bytes, kMaxStoreBytes);
        // A file that is not there yet is an empty store. Any other failure also leaves text_
        // empty but stays in readError_.
        if (readError_ == ENOENT) readError_ = 0;
        if (readError_ == 0) text_ = IniText(bytes);
    }

    std::vector<std::string> subkeys(std::string_view key) const override { return text_.childGroups(key); }

    std::optional<std::string> readText(std::string_view key, std::string_view valueName) const override {
        return text_.value(joinPath(key, valueName));
    }

    StoreStatus writeText(std::string_view key, std::string_view valueName, std::string_view text) override {
        return apply({StoreEdit::write(std::string(key), std::string(valueName), std::string(text))});
    }

    StoreStatus removeKey(std::string_view key) override { return apply({StoreEdit::remove(std::string(key))}); }

    // All edits share one lock, one read and at most one replacement of the file. They run in
    // order: a removal followed by a write under the same key leaves just the new value there.
    StoreStatus apply(const std::vector<StoreEdit>& edits) override {
        return change([&](IniText& ini) {
            for (const StoreEdit& edit : edits) {
                if (edit.removes) {
                    ini.remove(edit.key);
                } else {
                    ini.setValue(joinPath(edit.key, edit.valueName), edit.text);
                }
            }
        });
    }

    std::string location() const override { return path_; }

    std::vector<StoreProblem> problems() const override {
        std::vector<StoreProblem> result;
        for (const IniProblem& problem : text_.problems()) result.push_back({problem.line, problem.reason});
        return result;
    }

    int readError() const override { return readError_; }

private:
    StoreStatus failure(int error, const std::string& what) const {
        return {error, what + " " + path_ + ": " + std::generic_category().message(error)};
    }

    // Lock, read, edit, replace: the order matters, since a read before the lock could miss
    // another writer's change and then overwrite it. `lock` is a local, so each return after it
    // lets it go.
    StoreStatus change(const std::function<void(IniText&)>& edit) {
        std::error_code created;
        // Comes before the lock, whose file sits in the same folder. An existing folder is no
        // error, so the error code is tested and not the result.
        std::filesystem::create_directories(folderOf(path_), created);
        if (created) return failure(created.value(), "cannot write");

        FileLock lock;
        if (const int error = lock.lock(path_, kLockPatience); error != 0) {
            if (error == EWOULDBLOCK)
                return {error, "cannot write " + path_ + ": another program holds " + path_ + ".lock"};
            return failure(error, "cannot write");
        }
        // The file as it is now: another program may have changed it since we read it.
        std::string before;
        readError_ = readWholeFile(path_, before, kMaxStoreBytes);
        if (readError_ == ENOENT) readError_ = 0;
        // Editing from an empty text here would replace a file that exists but could not be read,
        // so nothing is written and text_ stays as it was.
        if (readError_ != 0) {
            StoreStatus status = failure(readError_, "cannot read");
            status.message += "; it is left as it is";
            return status;
        }
        IniText ini(before);
        edit(ini);
        // Removing a key that is not there, or writing the text a value already has in the same
        // spelling, leaves the bytes equal and the file untouched.
        if (ini.bytes() != before) {
            if (const int error = replaceFile(path_, ini.bytes()); error != 0) {
                // Reads then show what the file held under the lock, without the edits that did
                // not reach it.
                text_ = IniText(before);
                return failure(error, "cannot write");
            }
        }
        text_ = std::move(ini);
        return {};
    }

    std::string path_;
    IniText text_;
    int readError_ = 0;
};

std::string firstSystemConfigDirectory() {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    if (dirs != nullptr && *dirs != '\0') {
        std::string all(dirs);
        // With "/a:/b" this is "/a"; without a colon find() gives npos and substr() takes the
        // whole text. An empty first entry, as in ":/b", falls through to the default.
        std::string first = all.substr(0, all.find(':'));
        if (!first.empty()) return first;
    }
    return "/etc/xdg";
}

}  // namespace

std::vector<std::string> describeStoreProblems(const RegistryStore& store) {
    std::vector<std::string> lines;
    if (const int error = store.readError(); error != 0)
        lines.push_back("cannot read " + store.location() + ": " + std::generic_category().message(error) +
                        "; it is read as empty");
    for (const StoreProblem& problem : store.problems()) {
        lines.push_back(store.location() + ":" + std::to_string(problem.line) + ": " + problem.reason +
                        "; the line is kept as it is");
    }
    return lines;
}

std::string instrumentCatalogueStorePath() { return firstSystemConfigDirectory() + "/Belcano/Instruments.conf"; }

std::unique_ptr<RegistryStore> openInstrumentCatalogueStore() {
    return openIniRegistryStore(instrumentCatalogueStorePath());
}

std::string userInstrumentCatalogueStorePath() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base.toStdString() + "/Belcano/Instruments.conf";
}

std::unique_ptr<RegistryStore> openUserInstrumentCatalogueStore() {
    return openIniRegistryStore(userInstrumentCatalogueStorePath());
}

std::unique_ptr<RegistryStore> openUserProfileStore(std::string_view organisation, std::string_view application) {
    // Follows $XDG_CONFIG_HOME, with ~/.config when it is unset.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The views need not end in a null character, so their sizes go along. "Org" and "App" give
    // "Org/App.conf" under the base folder.
    const QString file = base + '/' +
                         QString::fromUtf8(organisation.data(), static_cast<qsizetype>(organisation.size())) + '/' +
                         QString::fromUtf8(application.data(), static_cast<qsizetype>(application.size())) + ".conf";
    return openIniRegistryStore(file.toStdString());
}

// The file is read here, but a failure still yields a store: callers find it in readError().
std::unique_ptr<RegistryStore> openIniRegistryStore(const std::string& filePath) {
    return std::make_unique<IniRegistryStore>(filePath);
}

}  // namespace platform
