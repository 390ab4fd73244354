#pragma once
// Stand-in for the registry: a tree of keys holding named text values. Keys are written with "/"
// between levels; "" is the store's root.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The outcome of a change to a store: `error` is 0 when the change is on disk, else the errno of
// what failed, and `message` says it in a sentence that names the file.
struct StoreStatus {
    int error = 0;
    std::string message;
    bool ok() const { return error == 0; }
    explicit operator bool() const { return ok(); }
};

// A line of the store's file that could not be read. It is kept as it is when the file is rewritten.
struct StoreProblem {
    int line = 0;
    std::string reason;
};

// One change in a batch: a value written, or a key removed with everything under it.
struct StoreEdit {
    static StoreEdit write(std::string key, std::string valueName, std::string text) {
        return {false, std::move(key), std::move(valueName), std::move(text)};
    }
    static StoreEdit remove(std::string key) { return {true, std::move(key), {}, {}}; }
    bool removes = false;
    std::string key;
    std::string valueName;
    std::string text;
};

class RegistryStore {
public:
    virtual ~RegistryStore() = default;

    // Names of the direct subkeys of `key`, in the store's enumeration order.
    virtual std::vector<std::string> subkeys(std::string_view key) const = 0;
    // The text value `valueName` of `key`, or nothing when the key or the value is absent.
    virtual std::optional<std::string> readText(std::string_view key, std::string_view valueName) const = 0;
    // Writes the value and makes it durable.
    virtual StoreStatus writeText(std::string_view key, std::string_view valueName, std::string_view text) = 0;
    // Removes the key with its values and subkeys (nothing to remove is no failure).
    virtual StoreStatus removeKey(std::string_view key) = 0;
    // Makes the changes in order, all of them or none.
    virtual StoreStatus apply(const std::vector<StoreEdit>& edits) = 0;

    // Where the store lives, for messages.
    virtual std::string location() const { return {}; }
    // The lines of the store that could not be read when it was last read.
    virtual std::vector<StoreProblem> problems() const { return {}; }
    // Why the store itself could not be read (an errno; 0 when it was read or does not exist
    // yet). Such a store reads as empty and refuses every change, so that nothing is lost.
    virtual int readError() const { return 0; }
};

// One line per problem of the store: "FILE:LINE: reason ..." and "cannot read FILE: ...".
std::vector<std::string> describeStoreProblems(const RegistryStore& store);

// The machine-wide store that holds the instrument catalogue: one subkey per instrument under
// the root. It lives in the first of the XDG system configuration directories.
std::unique_ptr<RegistryStore> openInstrumentCatalogueStore();
std::string instrumentCatalogueStorePath();

// The user's own catalogue of instruments, in the same format, under the XDG user configuration
// directory; it is read after the machine-wide one.
std::unique_ptr<RegistryStore> openUserInstrumentCatalogueStore();
std::string userInstrumentCatalogueStorePath();

// The per-user profile of an application, under the XDG user configuration directory.
std::unique_ptr<RegistryStore> openUserProfileStore(std::string_view organisation, std::string_view application);

// A store kept in the given INI file; for tests and for the two stores above.
std::unique_ptr<RegistryStore> openIniRegistryStore(const std::string& filePath);

}  // namespace platform
