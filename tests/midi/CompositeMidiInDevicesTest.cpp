#include "platform/midi/CompositeMidiInDevices.h"
#include "tests/midi/FakeMidiInDevices.h"

#include <gtest/gtest.h>

namespace {

using miditest::FakeMidiInDevices;

TEST(CompositeMidiInDevices, ListsTheFirstServiceThenTheShownDevicesOfTheSecond) {
    auto jack = std::make_unique<FakeMidiInDevices>(std::vector<miditest::FakeDevice>{{"Seq:out"}, {"clock:out"}});
    auto alsa = std::make_unique<FakeMidiInDevices>(
        std::vector<miditest::FakeDevice>{{"Keyboard:bridged"}, {"Synth:Out"}, {std::nullopt}});
    const auto jackCalls = jack->callLog;
    const auto alsaCalls = alsa->callLog;
    platform::CompositeMidiInDevices all;
    all.add(std::move(jack));
    all.add(std::move(alsa), {1, 2, 7});  // 7 is no device and is left out

    ASSERT_EQ(all.count(), 4);
    EXPECT_EQ(all.productName(0), "Seq:out");
    EXPECT_EQ(all.productName(1), "clock:out");
    EXPECT_EQ(all.productName(2), "Synth:Out");
    EXPECT_EQ(all.productName(3), std::nullopt);
    EXPECT_EQ(all.productName(4), std::nullopt);

    auto opened = all.open(
        2, [](std::uint32_t, void*, std::uint32_t, platform::FrameStamp) {}, nullptr);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(jackCalls->empty());
    EXPECT_EQ(*alsaCalls, (std::vector<std::string>{"open 1"}));
    EXPECT_EQ(all.open(
                  4, [](std::uint32_t, void*, std::uint32_t, platform::FrameStamp) {}, nullptr),
              nullptr);
}

}  // namespace
