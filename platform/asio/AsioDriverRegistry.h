#pragma once
// The drivers installed on this machine, by name: the JACK driver is always there; tests add
// drivers of their own. Used on the host's control thread only.

#include "platform/asio/AsioDriver.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

using AsioDriverFactory = std::function<std::unique_ptr<AsioDriver>()>;

class AsioDriverRegistry {
public:
    static AsioDriverRegistry& instance();

    // Adds a driver (or replaces the one of that name). Names longer than 31 bytes are refused.
    bool add(const std::string& name, AsioDriverFactory factory);
    void remove(const std::string& name);
    std::vector<std::string> names() const;
    // A new driver object, or null when no driver has that name.
    std::unique_ptr<AsioDriver> create(const std::string& name) const;

private:
    AsioDriverRegistry();
    struct Entry {
        std::string name;
        AsioDriverFactory factory;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Adds a test driver for the life of the object.
class ScopedAsioDriver {
public:
    ScopedAsioDriver(std::string name, AsioDriverFactory factory);
    ~ScopedAsioDriver();
    ScopedAsioDriver(const ScopedAsioDriver&) = delete;
    ScopedAsioDriver& operator=(const ScopedAsioDriver&) = delete;

private:
    std::string name_;
};

}  // namespace platform
