#pragma once
// Finding a driver by the name it is listed and saved under ("driver" setting, --driver). Every
// driver list answers the same two questions (AudioManager, the Audio facade, the Application),
// so the lookup is written once for any of them.

#include <optional>
#include <string_view>

// The index of the first driver of `drivers` named exactly `name`, or nothing.
template <typename DriverList>
std::optional<int> driverIndexByName(DriverList& drivers, std::string_view name) {
    const int count = drivers.getDriverCount();
    for (int i = 0; i < count; ++i)
        if (drivers.getDriverName(i) == name) return i;
    return std::nullopt;
}
