/*
 * Applies edits to the machine-wide catalogue or the user's own, and words the messages when that
 * fails. The edits are computed from the store they go to, so the callback runs once for each
 * catalogue tried.
 */
#include "app/commands/CatalogueWriter.h"

#include <cerrno>
#include <ostream>

bool isPermissionError(int error) { return error == EACCES || error == EPERM || error == EROFS; }

void reportStoreProblems(const platform::RegistryStore& store, std::ostream& err) {
    for (const std::string& line : platform::describeStoreProblems(store)) err << "tarvessa: " << line << '\n';
}

int reportCatalogueWriteFailure(const CatalogueWrite& failed, std::ostream& err) {
    err << "tarvessa: " << failed.status.message;
    if (isPermissionError(failed.status.error) && !failed.usersOwn)
        err << " (run as root, or use --user for a catalogue of your own)";
    err << '\n';
    return 1;
}

CatalogueWrite writeCatalogue(bool userOnly, const CatalogueEdits& edits, std::ostream& err) {
    if (!userOnly) {
        const auto machine = platform::openInstrumentCatalogueStore();
        CatalogueWrite written{machine->apply(edits(*machine)), machine->location(), false};
        reportStoreProblems(*machine, err);
        // Only a matter of permission, a read-only file system included, leads on to the user's
        // catalogue; a full disk, say, is returned to the caller as the failure it is.
        if (written.status || !isPermissionError(written.status.error)) return written;
        err << "tarvessa: " << written.status.message << "; writing your own catalogue instead\n";
    }
    const auto user = platform::openUserInstrumentCatalogueStore();
    CatalogueWrite written{user->apply(edits(*user)), user->location(), true};
    reportStoreProblems(*user, err);
    return written;
}
