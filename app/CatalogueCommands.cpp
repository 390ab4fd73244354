/*
 * Carries out the catalogue options straight from the argument list and turns the outcome into an
 * exit status. runCatalogueCommand picks the command by the first argument and checks the argument
 * count before any work is done. Each command opens the catalogue store afresh; adding checks the
 * name and the files first, so a refused registration leaves the store untouched. Results go to
 * `out`, while complaints and the store's own problems go to `err`.
 */
#include "CatalogueCommands.h"

#include "InstrumentCatalogue.h"
#include "RegistryStore.h"

#include <QString>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// A command that was understood but could not be done gives 1; one that was wrongly written gives
// 2, so scripts can tell them apart.
constexpr int kSucceeded = 0;
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

// Keys that name the instrument, whatever their letter case (and "QX40R" for "QX-40R").
std::vector<std::string> keysNamed(const platform::RegistryStore& store, const std::string& name) {
    std::vector<std::string> keys;
    for (const std::string& key : store.subkeys("")) {
        // Several keys can match one name, so the result is a list. It is a copy, which lets the
        // callers remove keys from the store while they walk through it.
        if (instrumentNamesEqual(key, name) || instrumentNamesEqual(catalogueNameOfKey(key), name)) keys.push_back(key);
    }
    return keys;
}

void reportProblems(const platform::RegistryStore& store, std::ostream& err) {
    for (const std::string& line : platform::describeStoreProblems(store)) err << "tarvessa: " << line << '\n';
}

int reportWriteFailure(const platform::StoreStatus& status, std::ostream& err) {
    err << "tarvessa: " << status.message;
    // Only a lack of permission or a read-only file system gets the hint; for other errors, such
    // as a full disk, it would mislead.
    if (status.error == EACCES || status.error == EPERM || status.error == EROFS)
        err << " (run as root, or point XDG_CONFIG_DIRS at a directory you can write)";
    err << '\n';
    return kFailed;
}

bool isUtf8(const std::string& text) {
    // Decoding replaces malformed bytes with U+FFFD, so a bad text comes back different: a lone
    // 0xFF returns as the three bytes EF BF BD and the comparison fails.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString() == text;
}

// One line per instrument, whatever its folder holds: control characters are shown escaped.
std::string printable(const std::string& text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        // Plain char may be signed, and a UTF-8 byte such as 0xC3 would then be negative and count
        // as below 0x20. As unsigned it passes unchanged, while 0x1B becomes "\x1b".
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        }
    }
    return out;
}

int addInstrument(const std::string& name, const std::string& directory, std::ostream& out, std::ostream& err) {
    // The name is checked first because it becomes both a file name (NAME.so) and a key in the
    // store.
    if (!isValidInstrumentName(name) || !isUtf8(name)) {
        err << "tarvessa: '" << name
            << "' is not an instrument name (UTF-8 text without '/', '\\', '..' or control characters)\n";
        return kFailed;
    }
    std::error_code error;
    // Made absolute so that the entry does not depend on the folder the command was run from; "."
    // and ".." are resolved by text alone.
    const fs::path absolute = fs::absolute(directory, error).lexically_normal();
    if (error || !fs::is_directory(absolute, error)) {
        err << "tarvessa: " << directory << " is not a directory\n";
        return kFailed;
    }
    const fs::path library = absolute / (name + ".so");
    if (!fs::is_regular_file(library, error)) {
        err << "tarvessa: " << library.string() << " does not exist\n";
        return kFailed;
    }
    // lexically_normal keeps a trailing separator ("/usr/lib/vst/"); the catalogue holds the plain path.
    std::string installDir = absolute.string();
    while (installDir.size() > 1 && installDir.back() == '/') installDir.pop_back();

    const auto store = platform::openInstrumentCatalogueStore();
    // One entry per instrument: an earlier registration under another letter case is replaced.
    for (const std::string& key : keysNamed(*store, name)) {
        // The key spelled exactly like the name stays, and writeText below sets its folder.
        if (key == name) continue;
        if (const platform::StoreStatus status = store->removeKey(key); !status) return reportWriteFailure(status, err);
    }
    const platform::StoreStatus status = store->writeText(name, InstrumentCatalogue::kInstallDirValue, installDir);
    // The store's problems are printed before the status is looked at, so they appear whether or
    // not the write succeeded.
    reportProblems(*store, err);
    if (!status) return reportWriteFailure(status, err);
    out << name << '\t' << printable(installDir) << '\n';
    return kSucceeded;
}

int removeInstrument(const std::string& name, std::ostream& err) {
    const auto store = platform::openInstrumentCatalogueStore();
    const std::vector<std::string> keys = keysNamed(*store, name);
    // Removing a name that matches nothing is a failure, not a silent success.
    if (keys.empty()) {
        reportProblems(*store, err);
        err << "tarvessa: no instrument '" << name << "' in " << store->location() << '\n';
        return kFailed;
    }
    for (const std::string& key : keys) {
        if (const platform::StoreStatus status = store->removeKey(key); !status) {
            reportProblems(*store, err);
            return reportWriteFailure(status, err);
        }
    }
    reportProblems(*store, err);
    return kSucceeded;
}

int listInstruments(std::ostream& out, std::ostream& err) {
    const auto store = platform::openInstrumentCatalogueStore();
    reportProblems(*store, err);
    // build has to come first: entries() is read from what it gathered out of this store.
    InstrumentCatalogue::build(*store);
    for (const InstrumentEntry& entry : InstrumentCatalogue::entries())
        out << entry.name << '\t' << printable(entry.installDir) << '\n';
    return kSucceeded;
}

int wrongArguments(const std::string& option, const char* expected, std::ostream& err) {
    err << "tarvessa: " << option << " takes " << expected << "\n" << catalogueCommandsUsage();
    return kBadUsage;
}

}  // namespace

const char* catalogueCommandsUsage() {
    return "  tarvessa --add-instrument NAME DIR   register DIR/NAME.so as the instrument NAME\n"
           "  tarvessa --remove-instrument NAME    remove the instrument NAME from the catalogue\n"
           "  tarvessa --list-instruments          list the instruments, one \"NAME<TAB>DIR\" per line\n";
}

std::optional<int> runCatalogueCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.empty()) return std::nullopt;
    const std::string& option = arguments.front();
    if (option == "--add-instrument") {
        // The count includes the option itself: 3 is the option, NAME and DIR.
        if (arguments.size() != 3) return wrongArguments(option, "a NAME and a DIR", err);
        return addInstrument(arguments[1], arguments[2], out, err);
    }
    if (option == "--remove-instrument") {
        if (arguments.size() != 2) return wrongArguments(option, "a NAME", err);
        return removeInstrument(arguments[1], err);
    }
    if (option == "--list-instruments") {
        if (arguments.size() != 1) return wrongArguments(option, "no arguments", err);
        return listInstruments(out, err);
    }
    return std::nullopt;
}
