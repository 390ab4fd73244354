#pragma once
// Where the catalogue commands write: the machine-wide catalogue, or the user's own when asked
// to (--user) or when the machine-wide one may not be written by this user.

#include "platform/RegistryStore.h"

#include <functional>
#include <iosfwd>
#include <vector>

// The changes to make, worked out from the catalogue they are made to.
using CatalogueEdits = std::function<std::vector<platform::StoreEdit>(const platform::RegistryStore&)>;

struct CatalogueWrite {
    platform::StoreStatus status;
    std::string file;       // the catalogue written, or the one that failed
    bool usersOwn = false;  // `file` is the user's own catalogue
};

// Makes the changes; says on `err` when it turns to the user's catalogue, and why.
CatalogueWrite writeCatalogue(bool userOnly, const CatalogueEdits& edits, std::ostream& err);

// "cannot write ...", with the way out when it is a matter of permission and the catalogue was
// the machine's (the user's own has no other to turn to); returns exit status 1.
int reportCatalogueWriteFailure(const CatalogueWrite& failed, std::ostream& err);

// Every unreadable line of the store, one "tarvessa: FILE:LINE: ..." line each.
void reportStoreProblems(const platform::RegistryStore& store, std::ostream& err);

bool isPermissionError(int error);
