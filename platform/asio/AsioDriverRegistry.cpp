/*
 * Keeps the process-wide list that pairs driver names with the factories that make them. It starts
 * with the JACK driver; add, remove, names and create hold the mutex while they use the list.
 * Creating a driver looks its factory up under the lock and runs it afterwards.
 */
#include "platform/asio/AsioDriverRegistry.h"

#include "platform/asio/JackAsioDriver.h"

#include <algorithm>

namespace platform {

AsioDriverRegistry& AsioDriverRegistry::instance() {
    static AsioDriverRegistry registry;
    return registry;
}

AsioDriverRegistry::AsioDriverRegistry() {
    entries_.push_back({JackAsioDriver::kDriverName, [] { return std::make_unique<JackAsioDriver>(); }});
}

bool AsioDriverRegistry::add(const std::string& name, AsioDriverFactory factory) {
    // The limit leaves room for the terminator in a field of kAsioNameBytes (32): 31 bytes pass,
    // 32 are refused.
    if (name.empty() || name.size() >= static_cast<std::size_t>(kAsioNameBytes) || !factory) return false;
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
    if (it != entries_.end()) {
        it->factory = std::move(factory);
    } else {
        entries_.push_back({name, std::move(factory)});
    }
    return true;
}

void AsioDriverRegistry::remove(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.name == name; });
}

std::vector<std::string> AsioDriverRegistry::names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    result.reserve(entries_.size());
    for (const auto& e : entries_) result.push_back(e.name);
    return result;
}

std::unique_ptr<AsioDriver> AsioDriverRegistry::create(const std::string& name) const {
    AsioDriverFactory factory;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
        if (it == entries_.end()) return nullptr;
        // Copied so that the factory can run unlocked: one that used the registry itself would
        // block on this mutex, and a remove meanwhile cannot destroy the copy.
        factory = it->factory;
    }
    return factory();
}

ScopedAsioDriver::ScopedAsioDriver(std::string name, AsioDriverFactory factory) : name_(std::move(name)) {
    AsioDriverRegistry::instance().add(name_, std::move(factory));
}

ScopedAsioDriver::~ScopedAsioDriver() { AsioDriverRegistry::instance().remove(name_); }

}  // namespace platform
