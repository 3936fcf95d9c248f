/*
 * Checks where a window is put so that it stays in view on the screens there are. Each row of one
 * table gives a window, a list of screens and the expected corner; the test runs MoveOntoScreens
 * on it and compares the corner and the size. The rows cover windows that may stay, windows out on
 * each side, coordinates up to the ends of int, two monitors of unequal height, and lists without
 * a usable screen.
 */
#include "platform/x11/screens.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Rectangles are left, top, width, height. The second monitor starts at 1024, right where this one
// ends, but is 256 taller, so the area below the laptop belongs to no screen.
const TScreenRect Laptop{0, 0, 1024, 768};
// A second monitor to the laptop's right, taller than it.
const TScreenRect Monitor{1024, 0, 1280, 1024};

// Most rows use a window of 109 by 68. On the laptop its furthest corner is then 1024 - 109 = 915
// and 768 - 68 = 700, the numbers that keep coming back.
struct TPlacementCase {
    const char* what;
    TScreenRect window;
    std::vector<TScreenRect> screens;
    long long left, top; // where the window ends up
};

class MoveOntoScreensTest : public ::testing::TestWithParam<TPlacementCase> {};

TEST_P(MoveOntoScreensTest, KeepsTheWholeWindowInView)
{
    const TPlacementCase& c = GetParam();
    const TScreenRect placed = MoveOntoScreens(c.window, c.screens);
    EXPECT_EQ(placed.Left, c.left) << c.what;
    EXPECT_EQ(placed.Top, c.top) << c.what;
    // The size must come back unchanged even for a window wider than the screen: such a window is
    // moved, not shrunk.
    EXPECT_EQ(placed.Width, c.window.Width) << c.what;
    EXPECT_EQ(placed.Height, c.window.Height) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MoveOntoScreensTest,
    ::testing::Values(
        TPlacementCase{"the designed place stays", {396, 7, 109, 68}, {Laptop}, 396, 7},
        TPlacementCase{"touching every edge stays", {0, 0, 1024, 768}, {Laptop}, 0, 0},
        TPlacementCase{"right corner stays", {915, 700, 109, 68}, {Laptop}, 915, 700},
        TPlacementCase{"Left=5000", {5000, 7, 109, 68}, {Laptop}, 915, 7},
        TPlacementCase{"one pixel out on the right", {916, 7, 109, 68}, {Laptop}, 915, 7},
        TPlacementCase{"left of the screen", {-50, 7, 109, 68}, {Laptop}, 0, 7},
        TPlacementCase{"above the screen", {396, -30, 109, 68}, {Laptop}, 396, 0},
        TPlacementCase{"below the screen", {396, 740, 109, 68}, {Laptop}, 396, 700},
        TPlacementCase{"far off both ways", {5000, 5000, 109, 68}, {Laptop}, 915, 700},
        // X keeps 16-bit coordinates: 65932 would land at 396, 70000 at 4464.
        TPlacementCase{"past 16 bits, would wrap into view", {65932, 7, 109, 68}, {Laptop}, 915, 7},
        TPlacementCase{"past 16 bits", {70000, 70000, 109, 68}, {Laptop}, 915, 700},
        TPlacementCase{"largest integer", {INT_MAX, INT_MAX, 109, 68}, {Laptop}, 915, 700},
        TPlacementCase{"smallest integer", {INT_MIN, INT_MIN, 109, 68}, {Laptop}, 0, 0},
        TPlacementCase{"on the second monitor", {1500, 900, 109, 68}, {Laptop, Monitor}, 1500, 900},
        TPlacementCase{"across the two monitors", {1000, 7, 109, 68}, {Laptop, Monitor}, 1000, 7},
        TPlacementCase{"monitor unplugged", {1500, 100, 109, 68}, {Laptop}, 915, 100},
        TPlacementCase{"below the laptop, nearest is the laptop", {500, 900, 109, 68}, {Laptop, Monitor}, 500, 700},
        TPlacementCase{"partly where no screen is, nearest is the monitor", {1000, 740, 109, 68},
                       {Laptop, Monitor}, 1024, 740},
        TPlacementCase{"wider than the screen keeps its left edge", {100, 100, 2000, 68}, {Laptop}, 0, 100},
        TPlacementCase{"a screen of no size is no screen", {5000, 7, 109, 68}, {{0, 0, 0, 0}, Laptop}, 915, 7},
        TPlacementCase{"no screens: nothing moves", {5000, 7, 109, 68}, {}, 5000, 7}));

} // namespace
