/*
 * Joins two fake device services into one composite list and checks its numbering, naming, opening
 * and growth. Each service is moved in with an optional list of the devices to show, and the
 * composite then numbers the shown devices in one sequence. Opening by that number must reach the
 * right service under the service's own number, which the fakes' call logs reveal.
 */
#include "platform/midi/CompositeMidiInDevices.h"
#include "tests/midi/FakeMidiInDevices.h"

#include <gtest/gtest.h>

namespace {

using miditest::FakeMidiInDevices;

TEST(CompositeMidiInDevices, ListsTheFirstServiceThenTheShownDevicesOfTheSecond) {
    auto jack = std::make_unique<FakeMidiInDevices>(std::vector<miditest::FakeDevice>{{"Seq:out"}, {"clock:out"}});
    auto alsa = std::make_unique<FakeMidiInDevices>(
        std::vector<miditest::FakeDevice>{{"Keyboard:bridged"}, {"Synth:Out"}, {std::nullopt}});
    // The fakes are moved into the composite below, so the shared logs are taken while the
    // pointers still hold them.
    const auto jackCalls = jack->callLog;
    const auto alsaCalls = alsa->callLog;
    platform::CompositeMidiInDevices all;
    all.add(std::move(jack));
    all.add(std::move(alsa), {1, 2, 7});  // 7 is no device and is left out

    ASSERT_EQ(all.count(), 4);
    EXPECT_EQ(all.productName(0), "Seq:out");
    EXPECT_EQ(all.productName(1), "clock:out");
    EXPECT_EQ(all.productName(2), "Synth:Out");
    // Number 3 is a listed device whose name cannot be read and number 4 is past the end. Both
    // give no name, so only count() tells them apart.
    EXPECT_EQ(all.productName(3), std::nullopt);
    EXPECT_EQ(all.productName(4), std::nullopt);

    auto opened = all.open(
        2, [](std::uint32_t, void*, std::uint32_t, platform::FrameStamp) {}, nullptr);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(jackCalls->empty());
    // Numbers 0 and 1 belong to the first service, so 2 is the first shown device of the second,
    // which that service itself numbers 1.
    EXPECT_EQ(*alsaCalls, (std::vector<std::string>{"open 1"}));
    EXPECT_EQ(all.open(
                  4, [](std::uint32_t, void*, std::uint32_t, platform::FrameStamp) {}, nullptr),
              nullptr);
}

// Numbers once given keep naming the same devices: what a service gains goes after everything,
// and a device one service gains never shifts those of the services after it.
TEST(CompositeMidiInDevices, DevicesAServiceGainsGoAtTheEndOfTheList) {
    auto jack =
        std::make_unique<FakeMidiInDevices>(std::vector<miditest::FakeDevice>{{"Seq:out"}, {"Tarvessa:midi_in"}});
    auto alsa = std::make_unique<FakeMidiInDevices>(std::vector<miditest::FakeDevice>{{"Synth:Out"}});
    // Ownership moves with the pointer but the object stays where it is, so this reference still
    // works after add() and also tells show() which service is meant.
    FakeMidiInDevices& jackDevices = *jack;
    platform::CompositeMidiInDevices all;
    all.add(std::move(jack), {0});
    all.add(std::move(alsa));
    all.show(jackDevices, 1);
    ASSERT_EQ(all.count(), 3);

    jackDevices.appendOnReconnect({"later:out"});
    EXPECT_EQ(all.count(), 3) << "only a reconnect changes the list";
    all.reconnect();
    ASSERT_EQ(all.count(), 4);
    EXPECT_EQ(all.productName(0), "Seq:out");
    EXPECT_EQ(all.productName(1), "Synth:Out");
    EXPECT_EQ(all.productName(2), "Tarvessa:midi_in");
    EXPECT_EQ(all.productName(3), "later:out");
    all.reconnect();
    EXPECT_EQ(all.count(), 4) << "listed once";
    auto opened = all.open(
        3, [](std::uint32_t, void*, std::uint32_t, platform::FrameStamp) {}, nullptr);
    ASSERT_NE(opened, nullptr);
    // The composite's 3 is the third device of its own service, numbered 2 there.
    EXPECT_EQ(jackDevices.calls.back(), "open 2");
}

}  // namespace
