#include "app/chime.h"

#include <gtest/gtest.h>

#include "fakes/fakemediaplayer.h"

namespace {

// Every hour of the day in each kind of mode, which the window's tests reach
// only an hour at a time.
TEST(Chime, StrikesFollowTheModeAndATwelveHourDial)
{
    for (int hour = 0; hour < 24; ++hour) {
        SCOPED_TRACE(hour);
        const int dial = hour > 12 ? hour - 12 : hour;
        EXPECT_EQ(TChime::Strikes(0, hour), 0);
        EXPECT_EQ(TChime::Strikes(-3, hour), 0);
        EXPECT_EQ(TChime::Strikes(1, hour), 1);
        EXPECT_EQ(TChime::Strikes(2, hour), dial);
        EXPECT_EQ(TChime::Strikes(9, hour), dial);
    }
}

// A chime that can't open is marked struck all the same, so it tells of it
// once an hour; starting again rearms it.
TEST(Chime, AFailedStrikeStillMarksTheHourUntilRearmed)
{
    TFakeMediaPlayer player;
    player.FailOpen = true;
    TChime chime(player);
    chime.SetChimeMode(2);
    EXPECT_THROW(chime.Tick(10, 0, true), EMCIDeviceError);
    EXPECT_TRUE(chime.HourChimed());
    chime.Tick(10, 0, true);
    EXPECT_EQ(player.Count("Open"), 1);
    chime.Rearm();
    EXPECT_THROW(chime.Tick(10, 0, true), EMCIDeviceError);
    EXPECT_EQ(player.Count("Open"), 2);
}

} // namespace
