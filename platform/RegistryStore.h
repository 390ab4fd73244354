#pragma once
// Stand-in for the registry: a tree of keys holding named text values. Keys are written with "/"
// between levels; "" is the store's root.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class RegistryStore {
public:
    virtual ~RegistryStore() = default;

    // Names of the direct subkeys of `key`, in the store's enumeration order.
    virtual std::vector<std::string> subkeys(std::string_view key) const = 0;
    // The text value `valueName` of `key`, or nothing when the key or the value is absent.
    virtual std::optional<std::string> readText(std::string_view key, std::string_view valueName) const = 0;
    // Writes the value and makes it durable; false when the store cannot be written.
    virtual bool writeText(std::string_view key, std::string_view valueName, std::string_view text) = 0;
    // Removes the key with its values and subkeys; false when it cannot be written.
    virtual bool removeKey(std::string_view key) = 0;
};

// The machine-wide store that holds the instrument catalogue: one subkey per instrument under
// the root. It lives in the first of the XDG system configuration directories.
std::unique_ptr<RegistryStore> openInstrumentCatalogueStore();
std::string instrumentCatalogueStorePath();

// The per-user profile of an application, under the XDG user configuration directory.
std::unique_ptr<RegistryStore> openUserProfileStore(std::string_view organisation, std::string_view application);

// A store kept in the given INI file; for tests and for the two stores above.
std::unique_ptr<RegistryStore> openIniRegistryStore(const std::string& filePath);

}  // namespace platform
