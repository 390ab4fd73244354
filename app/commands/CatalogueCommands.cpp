/*
 * Runs the catalogue command of a parsed command line and returns its exit status; a scan or a
 * probe is handed on to the code that does it. Adding and removing both look up every key that
 * names the instrument and pass their edits to a store in one batch. Adding goes through
 * writeCatalogue, which may turn to the user's catalogue, while removing picks its store first and
 * stays with it. Results go to `out`, messages to `err`.
 */
#include "app/commands/CatalogueCommands.h"

#include "app/ExitStatus.h"
#include "app/commands/CatalogueWriter.h"
#include "app/commands/InstrumentScan.h"
#include "app/commands/PluginProbe.h"
#include "instrument/InstrumentCatalogue.h"
#include "platform/RegistryStore.h"
#include "platform/TerminalText.h"

#include <QString>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <ostream>
#include <system_error>
#include <utility>

namespace {

namespace fs = std::filesystem;

using exit_status::kBadUsage;
using exit_status::kFailed;
using exit_status::kSucceeded;

// Keys that name the instrument, whatever their letter case (and "QX40R" for "QX-40R").
std::vector<std::string> keysNamed(const platform::RegistryStore& store, const std::string& name) {
    std::vector<std::string> keys;
    for (const std::string& key : store.subkeys("")) {
        // A key counts when either its own text or the name catalogueNameOfKey gives for it
        // matches, so one name can bring back several keys and callers must deal with them all.
        if (instrumentNamesEqual(key, name) || instrumentNamesEqual(catalogueNameOfKey(key), name)) keys.push_back(key);
    }
    return keys;
}

bool isUtf8(const std::string& text) {
    // fromUtf8 puts replacement characters where bytes are malformed, so such text no longer
    // equals itself after the round trip.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString() == text;
}

// The name, the folder and the library file are checked in that order, and a failure returns
// before any catalogue is opened.
int addInstrument(const std::string& name, const std::string& directory, bool user, std::ostream& out,
                  std::ostream& err) {
    if (!isValidInstrumentName(name) || !isUtf8(name)) {
        err << "tarvessa: '" << name
            << "' is not an instrument name (UTF-8 text without '/', '\\', '..' or control characters)\n";
        return kFailed;
    }
    std::error_code error;
    // The stored folder must mean the same from any working directory: "../vst" given in /home/a/x
    // becomes /home/a/vst. Links in the path are not resolved.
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

    // The entries this one takes the place of, in the catalogue written, with their folders.
    std::vector<std::pair<std::string, std::string>> replaced;
    // writeCatalogue may call this function twice, for the machine-wide catalogue and then for the
    // user's own. `replaced` is therefore emptied at each call; otherwise the messages below would
    // name entries of the catalogue that was not written.
    const CatalogueWrite written = writeCatalogue(
        user,
        [&](const platform::RegistryStore& store) {
            // One entry per instrument: an earlier registration under another letter case is replaced.
            replaced.clear();
            std::vector<platform::StoreEdit> edits;
            for (const std::string& key : keysNamed(store, name)) {
                const std::string folder =
                    store.readText(key, std::string(InstrumentCatalogue::kInstallDirValue)).value_or("");
                // Registering the same name and folder again is not reported as a replacement.
                // Adding "foo" in /b to a store with "Foo" and "foo" in /a reports both but
                // removes only "Foo", because the write below overwrites "foo" itself.
                if (key != name || folder != installDir) replaced.emplace_back(key, folder);
                if (key != name) edits.push_back(platform::StoreEdit::remove(key));
            }
            edits.push_back(
                platform::StoreEdit::write(name, std::string(InstrumentCatalogue::kInstallDirValue), installDir));
            return edits;
        },
        err);
    // Replacements are announced only past this point, once they have really been made.
    if (!written.status) return reportCatalogueWriteFailure(written, err);
    for (const auto& [key, folder] : replaced)
        err << "tarvessa: replaces the instrument '" << key << "' (" << printable(folder) << ")\n";
    out << name << '\t' << printable(installDir) << '\n';
    err << "tarvessa: wrote " << written.file << '\n';
    return kSucceeded;
}

int removeInstrument(const std::string& name, bool user, std::ostream& err) {
    // From the catalogue that has it: the machine-wide one first, unless the user's is asked for.
    std::unique_ptr<platform::RegistryStore> store;
    // A machine-wide store without a matching key is dropped, and the null pointer then selects
    // the user's store. A name held by both catalogues loses only its machine-wide entry here; a
    // second run removes the user's.
    if (!user) {
        store = platform::openInstrumentCatalogueStore();
        if (keysNamed(*store, name).empty()) store.reset();
    }
    const bool usersOwn = !store;
    if (!store) store = platform::openUserInstrumentCatalogueStore();
    reportStoreProblems(*store, err);
    const std::vector<std::string> keys = keysNamed(*store, name);
    if (keys.empty()) {
        // Without --user, getting here means that neither catalogue had the name, so the message
        // gives both locations.
        err << "tarvessa: no instrument '" << name << "' in "
            << (user ? "" : platform::instrumentCatalogueStorePath() + " or ") << store->location() << '\n';
        return kFailed;
    }
    std::vector<platform::StoreEdit> edits;
    for (const std::string& key : keys) edits.push_back(platform::StoreEdit::remove(key));
    // A refusal for lack of permission does not turn to the user's catalogue as adding does: the
    // keys to remove were found in this one.
    if (const platform::StoreStatus status = store->apply(edits); !status)
        return reportCatalogueWriteFailure({status, store->location(), user || usersOwn}, err);
    err << "tarvessa: wrote " << store->location() << '\n';
    return kSucceeded;
}

int listInstruments(std::ostream& out, std::ostream& err) {
    const auto machine = platform::openInstrumentCatalogueStore();
    const auto user = platform::openUserInstrumentCatalogueStore();
    reportStoreProblems(*machine, err);
    reportStoreProblems(*user, err);
    // The stores whose unreadable lines were just reported are the ones the list is built from.
    // build has to come before entries(), and neither those lines nor an empty list changes the
    // exit status.
    InstrumentCatalogue::build(*machine, *user);
    for (const InstrumentEntry& entry : InstrumentCatalogue::entries())
        out << entry.name << '\t' << printable(entry.installDir) << '\n';
    return kSucceeded;
}

// The usage lines of the catalogue options, after a command line they cannot take.
const char* catalogueCommandsUsage() {
    return "  tarvessa --add-instrument [--user] NAME DIR   register DIR/NAME.so as the instrument NAME\n"
           "  tarvessa --remove-instrument [--user] NAME    remove the instrument NAME from the catalogue\n"
           "  tarvessa --list-instruments          list the instruments, one \"NAME<TAB>DIR\" per line\n"
           "  tarvessa --scan [--all] [--user] [DIR ...]   find the VST 2 instruments (--all: effects too)\n"
           "                                       in DIR, or in VST_PATH and LXVST_PATH, or the usual places\n"
           "  (--user, or a machine-wide catalogue you may not write: your own "
           "$XDG_CONFIG_HOME/Belcano/Instruments.conf)\n";
}

// `expected` completes the sentence "OPTION takes ...", so callers pass a phrase such as "a NAME
// and a DIR".
int wrongArguments(const std::string& option, const char* expected, std::ostream& err) {
    err << "tarvessa: " << option << " takes " << expected << "\n" << catalogueCommandsUsage();
    return kBadUsage;
}

}  // namespace

int runCatalogueCommand(const CommandLine& line, std::ostream& out, std::ostream& err) {
    const std::vector<std::string>& operands = line.operands;
    switch (line.command) {
    // This is the child's side of a scan's probe. It returns only when its descriptors cannot be
    // set up; otherwise the process ends inside the call.
    case CommandLine::Command::Probe: return runPluginProbe(line.probeFile);
    case CommandLine::Command::AddInstrument:
        if (operands.size() != 2) return wrongArguments(line.commandOption, "a NAME and a DIR", err);
        return addInstrument(operands[0], operands[1], line.user, out, err);
    case CommandLine::Command::RemoveInstrument:
        if (operands.size() != 1) return wrongArguments(line.commandOption, "a NAME", err);
        return removeInstrument(operands[0], line.user, err);
    case CommandLine::Command::ListInstruments:
        if (!operands.empty()) return wrongArguments(line.commandOption, "no arguments", err);
        return listInstruments(out, err);
    case CommandLine::Command::Scan: break;
    default: return kBadUsage;
    }
    ScanRequest request;
    request.folders = operands;
    request.all = line.all;
    request.user = line.user;
    request.progress = line.progress;
    std::error_code error;
    // The scan starts this same executable again for each probe, so it needs the running program's
    // own file and not the name it was called by. If the link cannot be read, the path is empty,
    // the child cannot start the program and each probe comes back refused.
    request.self = std::filesystem::read_symlink("/proc/self/exe", error).string();
    return runInstrumentScan(request, out, err);
}
