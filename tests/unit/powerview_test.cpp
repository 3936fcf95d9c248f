/*
 * Checks how a power reading, the seconds left and an icons flag map to the captions, colours,
 * charge picture and width rule of the battery view. The tests build their readings with one
 * helper, vary one or two inputs over a table and hold the others fixed, so a failing row points
 * at a single rule. The tables sit on the edges of the ranges, where a changed comparison shows
 * first.
 */
#include "app/powerview.h"

#include <gtest/gtest.h>

namespace {

TPowerData Reading(std::uint8_t line, std::uint8_t percent)
{
    TPowerData data;
    data.Status.ACLineStatus = line;
    data.Status.BatteryLifePercent = percent;
    return data;
}

TEST(PowerView, PercentGivesTheLabelItsColourAndTheChargePicture)
{
    // Red ends at 5, the low picture at 10 and the half one at 50, each bound included. The number
    // is padded to three places.
    const struct {
        std::uint8_t Percent;
        const char* Caption;
        TColor Color;
        TChargePicture Picture;
    } rows[] = {
        {0, "  0*", clRed, cpEmpty},    {5, "  5*", clRed, cpEmpty},  {6, "  6*", clLime, cpLow},
        {10, " 10*", clLime, cpLow},    {11, " 11*", clLime, cpHalf}, {50, " 50*", clLime, cpHalf},
        {51, " 51*", clLime, cpFull},   {100, "100*", clLime, cpFull},
        // Undetermined: the picture stays as it was.
        {101, "101*", clLime, cpKeep}, {255, "255*", clLime, cpKeep},
    };
    for (const auto& row : rows) {
        // Without the cast the trace would print the byte as a character.
        SCOPED_TRACE(static_cast<int>(row.Percent));
        const TPowerView view = MapPowerView(Reading(0, row.Percent), 3600, true, ".");
        EXPECT_EQ(view.PercentCaption, row.Caption);
        EXPECT_EQ(view.PercentColor, row.Color);
        EXPECT_EQ(view.Picture, row.Picture);
    }
}

TEST(PowerView, TheTimeLeftTurnsRedAtTenMinutes)
{
    const struct {
        // 600 s is already red. 630 s is ten and a half minutes, shown as 0:10,5 with the
        // separator passed in.
        std::int32_t Seconds;
        const char* Caption;
        TColor Color;
    } rows[] = {
        {7200, "2:00", clLime}, {630, "0:10,5", clLime}, {600, "0:10", clRed},
        {0, "0:00", clRed},     {-60, "0:0-1", clRed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Seconds);
        const TPowerView view = MapPowerView(Reading(0, 80), row.Seconds, true, ",");
        EXPECT_EQ(view.LifeTimeCaption, row.Caption);
        EXPECT_EQ(view.LifeTimeColor, row.Color);
        EXPECT_EQ(LifeTimeColor(row.Seconds), row.Color);
    }
}

TEST(PowerView, ThePowerLineGivesTheCaptionThePlugAndWithIconsTheWidth)
{
    const struct {
        std::uint8_t Line;
        // Without icons the width is kept, on mains and on battery alike.
        bool Icons;
        const char* Caption;
        bool Plug;
        TWidthRule Width;
    } rows[] = {
        {1, true, "Charging", true, wrIconsMains},   {1, false, "Charging", true, wrKeep},
        {0, true, "Battery", false, wrIconsBattery}, {0, false, "Battery", false, wrKeep},
        // Not known to be on mains counts as on battery.
        {255, true, "Battery", false, wrIconsBattery},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.Line) + (row.Icons ? " icons" : " no icons"));
        const TPowerView view = MapPowerView(Reading(row.Line, 80), 3600, row.Icons, ".");
        EXPECT_EQ(view.Caption, row.Caption);
        EXPECT_EQ(view.ShowPlug, row.Plug);
        EXPECT_EQ(view.Width, row.Width);
    }
}

} // namespace
