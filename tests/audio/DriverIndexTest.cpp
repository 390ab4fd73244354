// Finding a driver by its listed name, over a list with the shapes real lists have.

#include "audio/DriverIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct NamedDrivers {
    std::vector<std::string> names;
    int getDriverCount() const { return static_cast<int>(names.size()); }
    std::string getDriverName(int i) const { return names.at(static_cast<std::size_t>(i)); }
};

TEST(DriverIndex, FindsTheFirstDriverOfExactlyThatName) {
    struct Case {
        const char* name;
        std::vector<std::string> drivers;
        std::string wanted;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"the only driver", {"Asio JACK"}, "Asio JACK", 0},
        {"a later driver", {"Asio JACK", "Asio Test Driver"}, "Asio Test Driver", 1},
        {"the first of two of one name", {"Speakers", "HDMI", "Speakers"}, "Speakers", 0},
        {"an unknown name", {"Asio JACK"}, "Asio ALSA", std::nullopt},
        {"a name that differs in case", {"Asio JACK"}, "asio jack", std::nullopt},
        {"a prefix of a name", {"Asio JACK"}, "Asio", std::nullopt},
        {"the empty name, which no driver has", {"Asio JACK"}, "", std::nullopt},
        {"an empty list", {}, "Asio JACK", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NamedDrivers drivers{c.drivers};
        EXPECT_EQ(driverIndexByName(drivers, c.wanted), c.expected);
    }
}

}  // namespace
