// Finding a driver, or a protocol, by its listed name, over lists with the shapes real lists have.

#include "audio/DriverIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shows all that the lookup needs from a list: a count and a name by index, with no base class.
// Since at() throws outside the list, a search that runs past the end fails the test.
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
        // A missing name is nullopt and not a number, so it cannot be mistaken for an index.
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
        // Adds the case's name to a failure message, as the cases share one check.
        SCOPED_TRACE(c.name);
        NamedDrivers drivers{c.drivers};
        EXPECT_EQ(driverIndexByName(drivers, c.wanted), c.expected);
    }
}

// The engine lists protocols and drivers side by side: a protocol is looked up among the
// protocols only.
TEST(DriverIndex, FindsAProtocolAmongTheProtocolsOnly) {
    // "Asio" is a protocol and also the start of the driver name "Asio JACK", so searching the
    // wrong list or matching by prefix would show.
    struct Engine {
        std::vector<std::string> protocols{"Direct X", "Asio"};
        std::vector<std::string> drivers{"Asio JACK"};
        int getProtocolCount() const { return static_cast<int>(protocols.size()); }
        std::string getProtocolName(int i) const { return protocols.at(static_cast<std::size_t>(i)); }
        int getDriverCount() const { return static_cast<int>(drivers.size()); }
        std::string getDriverName(int i) const { return drivers.at(static_cast<std::size_t>(i)); }
    } engine;
    // The lists differ in length, two protocols against one driver, so each lookup must use its
    // own count as well. Walking the drivers with the protocols' count would make at(1) throw.
    EXPECT_EQ(protocolIndexByName(engine, "Asio"), 1);
    EXPECT_EQ(protocolIndexByName(engine, "Asio JACK"), std::nullopt);
    EXPECT_EQ(driverIndexByName(engine, "Asio"), std::nullopt);
}

}  // namespace
