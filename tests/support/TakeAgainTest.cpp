// The retake rule with a fake measurement: each case lists which takes a late period spoils.

#include "tests/support/TakeAgain.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One scripted run: the limit on takes, which of them to spoil, and the outcome expected.
struct Case {
    const char* name;
    int most;
    std::vector<bool> lateTakes;  // whether take 1, 2, ... runs late (later ones do not)
    int expectedCount;
    bool expectedLate;
};

TEST(TakeAgain, TakesAgainOnlyAfterALatePeriodAndGivesUpAfterTheLast) {
    // In the second row take 1 is late and take 2 lies beyond the list, so it is clean: count 2,
    // not late. In the fourth the limit of 3 ends the run before the fourth entry is used.
    const Case cases[] = {
        {"the first clean take is kept", 5, {}, 1, false},
        {"a late take is taken again", 5, {true}, 2, false},
        {"late takes in a row are all taken again", 5, {true, true, true}, 4, false},
        {"the last take ends them however it went", 3, {true, true, true, true}, 3, true},
        {"one take allowed is never repeated", 1, {true}, 1, true},
        {"a clean take between late ones ends them", 5, {true, false, true}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Record what each take was told, so the arguments are checked as well as the returned
        // totals.
        std::vector<int> numbers;
        std::vector<bool> lastFlags;
        const testsupport::Takes takes = testsupport::takeAgainWhileLate(c.most, [&](testsupport::Take& take) {
            numbers.push_back(take.number);
            lastFlags.push_back(take.last);
            const auto index = static_cast<std::size_t>(take.number - 1);
            // The size check comes first, as the list may be shorter than the number of takes.
            take.late = index < c.lateTakes.size() && c.lateTakes[index];
        });
        EXPECT_EQ(takes.count, c.expectedCount);
        EXPECT_EQ(takes.late, c.expectedLate);
        ASSERT_EQ(numbers.size(), static_cast<std::size_t>(c.expectedCount));
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            EXPECT_EQ(numbers[i], static_cast<int>(i) + 1);
            // A run that ends early never sees the flag set: the first row stops at take 1 of 5.
            EXPECT_EQ(lastFlags[i], numbers[i] == c.most);
        }
    }
}

}  // namespace
