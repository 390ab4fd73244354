#pragma once
// The list of recently opened documents, most recent first, as the profile keeps it: section
// "Recent File List" with the values "File1" to "File10".

#include <string>
#include <vector>

namespace platform {
class RegistryStore;
}

class RecentFileList {
public:
    static constexpr int kCapacity = 10;
    static constexpr int kLabelLength = 30;
    static constexpr const char* kSection = "Recent File List";

    void load(const platform::RegistryStore& store);
    // Rewrites the section from the list; false when the store cannot be written.
    bool save(platform::RegistryStore& store) const;

    // Puts `path` first; an entry already holding it moves up instead of appearing twice.
    void add(const std::string& path);
    // Indexes outside the list are refused, as they would name no entry.
    void remove(int index);

    int size() const { return static_cast<int>(paths_.size()); }
    const std::string& at(int index) const { return paths_.at(static_cast<std::size_t>(index)); }
    const std::vector<std::string>& paths() const { return paths_; }

    // The menu text of entry `index`: its number as the mnemonic, then the path shortened to
    // kLabelLength characters.
    static std::string menuLabel(int index, const std::string& path);
    // `path` when it is short enough; otherwise its first folder, "...", and as many of its last
    // components as fit; the file name alone (cut to the length) when even that is too long.
    static std::string abbreviate(const std::string& path, std::size_t maximum);

private:
    std::vector<std::string> paths_;
};
