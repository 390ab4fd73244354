#pragma once
// Finding a driver by the name it is listed and saved under ("driver" setting, --driver), and a
// protocol likewise ("protocol" setting, --protocol). Every driver list answers the same two
// questions (AudioManager, the Audio facade, the Application), so the lookup is written once for
// any of them.

#include <optional>
#include <string_view>

// The index of the first of `count` entries whose `nameOf(index)` is exactly `name`, or nothing.
template <typename NameOf>
std::optional<int> indexByName(int count, NameOf nameOf, std::string_view name) {
    for (int i = 0; i < count; ++i)
        if (nameOf(i) == name) return i;
    return std::nullopt;
}

// The index of the first driver of `drivers` named exactly `name`, or nothing.
template <typename DriverList>
std::optional<int> driverIndexByName(DriverList& drivers, std::string_view name) {
    return indexByName(
        drivers.getDriverCount(), [&](int i) { return drivers.getDriverName(i); }, name);
}

// The index of the first protocol of `protocols` named exactly `name`, or nothing.
template <typename ProtocolList>
std::optional<int> protocolIndexByName(ProtocolList& protocols, std::string_view name) {
    return indexByName(
        protocols.getProtocolCount(), [&](int i) { return protocols.getProtocolName(i); }, name);
}
