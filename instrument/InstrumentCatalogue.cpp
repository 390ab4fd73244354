#include "instrument/InstrumentCatalogue.h"

#include "platform/RegistryStore.h"

#include <algorithm>

namespace {

// Built once at start-up on the UI thread and only read afterwards.
std::vector<InstrumentEntry>& catalogue() {
    static std::vector<InstrumentEntry> entries;
    return entries;
}

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Longer than any directory the system could enter; the value is read whole, never past its end.
constexpr std::size_t kMaxInstallDirLength = 4095;

}  // namespace

bool isValidInstrumentName(std::string_view name) {
    if (name.empty() || name.find("..") != std::string_view::npos) return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

bool instrumentNamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    }
    return true;
}

std::string catalogueNameOfKey(std::string_view key) {
    if (instrumentNamesEqual(key, "QX40R")) return "QX-40R";
    return std::string(key);
}

namespace {

void appendEntries(const platform::RegistryStore& store, std::vector<InstrumentEntry>& entries) {
    const std::size_t before = entries.size();
    for (const std::string& key : store.subkeys("")) {
        const auto installDir = store.readText(key, InstrumentCatalogue::kInstallDirValue);
        // Only a value that cannot be read is skipped: an empty one is an entry whose folder
        // cannot be entered, so loading it fails as any such entry does.
        if (!installDir || installDir->size() > kMaxInstallDirLength) continue;
        const std::string name = catalogueNameOfKey(key);
        // A name an earlier store already gave is that store's.
        const auto taken = std::find_if(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(before),
                                        [&](const InstrumentEntry& e) { return instrumentNamesEqual(e.name, name); });
        if (taken == entries.begin() + static_cast<std::ptrdiff_t>(before))
            entries.push_back(InstrumentEntry{*installDir, name});
    }
}

}  // namespace

void InstrumentCatalogue::build() {
    build(*platform::openInstrumentCatalogueStore(), *platform::openUserInstrumentCatalogueStore());
}

void InstrumentCatalogue::build(const platform::RegistryStore& store) {
    catalogue().clear();
    appendEntries(store, catalogue());
}

void InstrumentCatalogue::build(const platform::RegistryStore& machine, const platform::RegistryStore& user) {
    catalogue().clear();
    appendEntries(machine, catalogue());
    appendEntries(user, catalogue());
}

int InstrumentCatalogue::count() { return static_cast<int>(catalogue().size()); }

std::optional<InstrumentEntry> InstrumentCatalogue::find(std::string_view name) {
    const auto& entries = catalogue();
    if (entries.empty()) return std::nullopt;
    for (const auto& entry : entries) {
        if (instrumentNamesEqual(entry.name, name)) return entry;
    }
    return entries.front();
}

const std::vector<InstrumentEntry>& InstrumentCatalogue::entries() { return catalogue(); }
