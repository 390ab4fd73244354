#include "app/window/RecentFileList.h"

#include "app/StoredPath.h"
#include "platform/RegistryStore.h"

#include <QString>

#include <algorithm>

namespace {

std::string valueName(int index) { return "File" + std::to_string(index + 1); }

std::u32string abbreviateCharacters(const std::u32string& path, std::size_t maximum) {
    const std::size_t lastSlash = path.rfind(U'/');
    const std::u32string fileName = lastSlash == std::u32string::npos ? path : path.substr(lastSlash + 1);
    // The root and first folder, kept so the user still sees where the file lives.
    const std::size_t firstEnd = path.find(U'/', path[0] == U'/' ? 1 : 0);
    const std::u32string head =
        firstEnd == std::u32string::npos ? std::u32string() : path.substr(0, firstEnd + 1) + U"...";
    if (head.empty() || head.size() + 1 + fileName.size() > maximum)
        return fileName.size() <= maximum ? fileName : fileName.substr(0, maximum);

    // Take trailing components for as long as they fit behind the head.
    std::u32string tail = U"/" + fileName;
    std::size_t end = lastSlash;
    while (end != std::u32string::npos && end > firstEnd) {
        const std::size_t start = path.rfind(U'/', end - 1);
        if (start == std::u32string::npos || start < firstEnd) break;
        const std::u32string longer = path.substr(start, end - start) + tail;
        if (head.size() + longer.size() > maximum) break;
        tail = longer;
        end = start;
    }
    return head + tail;
}

}  // namespace

void RecentFileList::load(const platform::RegistryStore& store) {
    paths_.clear();
    for (int i = 0; i < kCapacity; ++i) {
        const auto path = store.readText(kSection, valueName(i));
        if (path && !path->empty()) paths_.push_back(pathOfStored(*path));
    }
}

bool RecentFileList::save(platform::RegistryStore& store) const {
    std::vector<platform::StoreEdit> edits{platform::StoreEdit::remove(kSection)};
    for (int i = 0; i < size(); ++i)
        edits.push_back(platform::StoreEdit::write(kSection, valueName(i), storablePath(at(i))));
    return store.apply(edits).ok();
}

void RecentFileList::add(const std::string& path) {
    if (path.empty()) return;
    paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
    paths_.insert(paths_.begin(), path);
    if (paths_.size() > static_cast<std::size_t>(kCapacity)) paths_.resize(kCapacity);
}

void RecentFileList::remove(int index) {
    if (index < 0 || index >= size()) return;
    paths_.erase(paths_.begin() + index);
}

std::string RecentFileList::menuLabel(int index, const std::string& path) {
    std::string label;
    // Menus read "&" as the mnemonic mark: one in the path is doubled to stay a plain character.
    for (const char c : abbreviate(path, kLabelLength)) {
        label += c;
        if (c == '&') label += '&';
    }
    const std::string number = std::to_string(index + 1);
    // The mnemonic is the entry's last digit: 1 to 9, then 0 for the tenth.
    return number.substr(0, number.size() - 1) + "&" + number.back() + " " + label;
}

std::string RecentFileList::abbreviate(const std::string& path, std::size_t maximum) {
    // Lengths count characters: a cut through a multi-byte character would leave half of it.
    const std::u32string text = QString::fromStdString(path).toStdU32String();
    if (text.size() <= maximum) return path;
    return QString::fromStdU32String(abbreviateCharacters(text, maximum)).toStdString();
}
