#pragma once
// The process-wide catalogue of installed instruments, read from the machine-wide store that the
// instruments' installers (here: `tarvessa --add-instrument`) write: one key per instrument, named
// after it, with the text value "installdir".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class RegistryStore;
}

struct InstrumentEntry {
    std::string installDir;
    std::string name;
};

class InstrumentCatalogue {
public:
    // Empties the catalogue and refills it from the machine-wide store, then the user's own
    // (UI thread).
    static void build();
    // The same from a given store; the store's enumeration order is kept.
    static void build(const platform::RegistryStore& store);
    // The machine-wide store's entries, then the user's whose names it does not have.
    static void build(const platform::RegistryStore& machine, const platform::RegistryStore& user);

    static int count();
    // The entry whose name matches without regard to case; the first entry when none does;
    // nothing when the catalogue is empty.
    static std::optional<InstrumentEntry> find(std::string_view name);
    static const std::vector<InstrumentEntry>& entries();

    // The value under each instrument key that names its install directory.
    static constexpr std::string_view kInstallDirValue = "installdir";
};

// A name is a name, not a path: names reach the loader from documents written elsewhere, so an
// empty name, one with a path separator, "..", or a control character is refused.
bool isValidInstrumentName(std::string_view name);

// Instrument names compare without regard to (ASCII) case; other bytes compare exactly, so a
// multi-byte UTF-8 character is never split or folded into another.
bool instrumentNamesEqual(std::string_view a, std::string_view b);

// The catalogue name of a store key: the key "QX40R" (any case) is listed as "QX-40R".
std::string catalogueNameOfKey(std::string_view key);
