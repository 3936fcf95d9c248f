/*
 * Feeds tables of mouse presses to TDoubleClick and checks which ones it reports as doubles. Each
 * case builds one rule from its own limits and sends its presses through that object in order, so
 * a verdict can depend on the presses before it. The last test pins the default limits, which the
 * table borrows.
 */
#include "platform/x11/doubleclick.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int Left = 1;
constexpr int Right = 3;

struct TPress {
    int button;
    unsigned long time;
    int x, y;
    bool isDouble;
};

struct TClickCase {
    const char* what;
    unsigned time;  // the rule's limits
    int distance;
    std::vector<TPress> presses;
};

class DoubleClickTest : public ::testing::TestWithParam<TClickCase> {};

TEST_P(DoubleClickTest, CountsByTheDesktopsRule)
{
    const TClickCase& c = GetParam();
    TDoubleClick rule(c.time, c.distance);
    for (std::size_t n = 0; n < c.presses.size(); ++n) {
        const TPress& p = c.presses[n];
        // EXPECT rather than ASSERT, so the presses after a wrong one still reach the rule; the
        // printed press number counts from one.
        EXPECT_EQ(rule.Press(p.button, p.time, p.x, p.y), p.isDouble) << c.what << ", press " << n + 1;
    }
}

constexpr unsigned T = TDoubleClick::DefaultTime;
constexpr int D = TDoubleClick::DefaultDistance;

// A gap of 499 ms counts and 500 does not; 4 pixels off on both axes counts although the diagonal
// is longer, and 5 on one axis does not. A double uses up its pair, so a third quick press starts
// a new one. In the wrap row the difference modulo 32 bits is 0x150, or 336 ms, even where
// unsigned long is wider.
INSTANTIATE_TEST_SUITE_P(
    Table, DoubleClickTest,
    ::testing::Values(
        TClickCase{"300 ms apart", T, D, {{Left, 1000, 50, 50, false}, {Left, 1300, 50, 50, true}}},
        TClickCase{"800 ms apart", T, D, {{Left, 1000, 50, 50, false}, {Left, 1800, 50, 50, false}}},
        TClickCase{"just inside the time", T, D, {{Left, 1000, 50, 50, false}, {Left, 1499, 50, 50, true}}},
        TClickCase{"just past the time", T, D, {{Left, 1000, 50, 50, false}, {Left, 1500, 50, 50, false}}},
        TClickCase{"a third press is a plain click, a fourth a double again",
                   T, D,
                   {{Left, 1000, 50, 50, false}, {Left, 1100, 50, 50, true}, {Left, 1200, 50, 50, false},
                    {Left, 1300, 50, 50, true}}},
        TClickCase{"a slow first pair, then a quick one",
                   T, D,
                   {{Left, 1000, 50, 50, false}, {Left, 2000, 50, 50, false}, {Left, 2200, 50, 50, true}}},
        TClickCase{"within the distance both ways", T, D, {{Left, 1000, 50, 50, false}, {Left, 1100, 54, 46, true}}},
        TClickCase{"too far across", T, D, {{Left, 1000, 50, 50, false}, {Left, 1100, 55, 50, false}}},
        TClickCase{"too far down", T, D, {{Left, 1000, 50, 50, false}, {Left, 1100, 50, 45, false}}},
        TClickCase{"another button between", T, D,
                   {{Left, 1000, 50, 50, false}, {Right, 1100, 50, 50, false}, {Left, 1200, 50, 50, false}}},
        TClickCase{"the server clock wraps", T, D,
                   {{Left, 0xFFFFFF00ul, 50, 50, false}, {Left, 0x00000050ul, 50, 50, true}}},
        TClickCase{"a desktop's slower setting", 1000, 2,
                   {{Left, 1000, 50, 50, false}, {Left, 1800, 52, 48, true}, {Left, 1900, 50, 50, false},
                    {Left, 2000, 53, 50, false}}}));

TEST(DoubleClick, DefaultsAreHalfASecondAndAFewPixels)
{
    const TDoubleClick rule;
    EXPECT_EQ(rule.Time(), 500u);
    EXPECT_EQ(rule.Distance(), 4);
}

} // namespace
