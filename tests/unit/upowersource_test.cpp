// What UPower's values become in the status the display reads, row by row,
// with the odd values a daemon may send: a percentage that is no number or
// out of range, a time that does not fit the display's 32 bits.
#include "platform/bus/upowerdisplaydevice.h"
#include "platform/bus/upowersource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// The numbers UPower itself uses on the bus for a device's type and state.
constexpr std::uint32_t Battery = 2, LinePower = 1;
constexpr std::uint32_t Charging = 1, Discharging = 2, FullyCharged = 4;
// Outside 0..100, so it can't be mistaken for a charge.
constexpr std::uint8_t NoPercent = 255;
// Larger than Int32Max, the longest time that is passed on, so no real estimate can equal it.
constexpr std::uint32_t NoTime = 0xFFFFFFFFu;
// Held in 64 bits so that Int32Max + 1 in the table does not overflow. Being constexpr, it may
// also fill the 32-bit LifeTime in braces without a narrowing error.
constexpr std::int64_t Int32Max = std::numeric_limits<std::int32_t>::max();
// Compares false with every number, so limiting to 0..100 by comparisons alone would not reliably
// catch it.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Infinity = std::numeric_limits<double>::infinity();

// One row of the table. Rows are filled by position, so the order of the fields here must match
// the braces there.
struct TMapCase {
    const char* Name;
    struct {
        bool OnBattery;
        std::uint32_t Type;
        std::uint32_t State;
        bool Present;
        double Percentage;
        // Signed and 64 bits wide, unlike LifeTime, so that rows can hold negative and oversized
        // estimates.
        std::int64_t TimeToEmpty;
    } In;
    struct {
        std::uint8_t ACLineStatus;
        std::uint8_t Percent;
        std::uint32_t LifeTime;
    } Out;
};

TEST(UPowerMap, NothingReadYetIsUndetermined)
{
    // Reachable is the one thing not set. The same values with it set give 0, 80 and 7200 in the
    // table's first row, so it alone makes all three undetermined here, the AC line included.
    TUPowerDisplayDevice::TReading reading;
    reading.OnBattery = true;
    reading.Type = Battery;
    reading.State = Discharging;
    reading.IsPresent = true;
    reading.Percentage = 80.0;
    reading.TimeToEmpty = 7200;
    const TSystemPowerStatus status = TUPowerDisplayDevice::Map(reading);
    EXPECT_EQ(status.ACLineStatus, 255);
    EXPECT_EQ(status.BatteryLifePercent, NoPercent);
    EXPECT_EQ(status.BatteryLifeTime, NoTime);
}

// {name, {on battery, type, state, present, percentage, time to empty}, {AC line, percent, time}}
TEST(UPowerMap, EachReadingGivesTheStatusTheDisplayShows)
{
    // The AC line follows OnBattery alone: 0 on battery, 1 on mains, even with no battery present.
    // A time survives only when OnBattery and Discharging agree. Percentage and time are judged
    // apart: a percentage that is no number keeps its 7200 seconds, and a negative time keeps its
    // 30 percent. Several rows tell a range check from a plain cast: 300 cut to a byte would be
    // 44, -60 as unsigned 32 bits 4294967236, and 1LL << 40 cut to 32 bits 0. The row with 42.5
    // expects 43, where rounding to even would give 42.
    const TMapCase cases[] = {
        {"on battery, discharging",
         {true, Battery, Discharging, true, 80.0, 7200}, {0, 80, 7200}},
        {"on mains, charging: no time",
         {false, Battery, Charging, true, 80.0, 7200}, {1, 80, NoTime}},
        {"on mains, fully charged",
         {false, Battery, FullyCharged, true, 100.0, 0}, {1, 100, NoTime}},
        {"on mains, yet discharging: no time",
         {false, Battery, Discharging, true, 80.0, 7200}, {1, 80, NoTime}},
        {"on battery, yet charging: no time",
         {true, Battery, Charging, true, 80.0, 7200}, {0, 80, NoTime}},
        {"no battery present",
         {false, Battery, 0, false, 80.0, 7200}, {1, NoPercent, NoTime}},
        {"the display device is no battery",
         {true, LinePower, Discharging, true, 80.0, 7200}, {0, NoPercent, NoTime}},
        // the percentage: rounded to the nearest whole, within 0..100, a number
        {"42.4 rounds down",
         {true, Battery, Discharging, true, 42.4, 60}, {0, 42, 60}},
        {"half a percent rounds up",
         {true, Battery, Discharging, true, 42.5, 600}, {0, 43, 600}},
        {"99.6 rounds to a full 100",
         {false, Battery, Charging, true, 99.6, 0}, {1, 100, NoTime}},
        {"empty",
         {true, Battery, Discharging, true, 0.0, 60}, {0, 0, 60}},
        {"below 0 is 0",
         {true, Battery, Discharging, true, -5.0, 60}, {0, 0, 60}},
        {"above 100 is 100",
         {false, Battery, Charging, true, 150.0, 0}, {1, 100, NoTime}},
        {"far above 100 is 100, not a wrapped byte",
         {false, Battery, Charging, true, 300.0, 0}, {1, 100, NoTime}},
        {"not a number: undetermined",
         {true, Battery, Discharging, true, NaN, 7200}, {0, NoPercent, 7200}},
        {"infinite: undetermined",
         {true, Battery, Discharging, true, Infinity, 7200}, {0, NoPercent, 7200}},
        {"minus infinite: undetermined",
         {true, Battery, Discharging, true, -Infinity, 7200}, {0, NoPercent, 7200}},
        // the time: a positive estimate within the display's signed 32 bits
        {"no estimate yet",
         {true, Battery, Discharging, true, 30.0, 0}, {0, 30, NoTime}},
        {"a negative estimate is none",
         {true, Battery, Discharging, true, 30.0, -60}, {0, 30, NoTime}},
        {"one second",
         {true, Battery, Discharging, true, 30.0, 1}, {0, 30, 1}},
        {"the largest signed 32-bit time",
         {true, Battery, Discharging, true, 30.0, Int32Max}, {0, 30, Int32Max}},
        {"one past it is none",
         {true, Battery, Discharging, true, 30.0, Int32Max + 1}, {0, 30, NoTime}},
        {"past 32 bits altogether is none",
         {true, Battery, Discharging, true, 30.0, 1LL << 40}, {0, 30, NoTime}},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, as the checks below are shared by all rows and don't
        // stop the loop.
        SCOPED_TRACE(c.Name);
        // A new reading for each row, so that no value carries over from the one before.
        TUPowerDisplayDevice::TReading reading;
        // Set for every row, since without it Map would answer undetermined whatever the row
        // holds.
        reading.Reachable = true;
        reading.OnBattery = c.In.OnBattery;
        reading.Type = c.In.Type;
        reading.State = c.In.State;
        reading.IsPresent = c.In.Present;
        reading.Percentage = c.In.Percentage;
        reading.TimeToEmpty = c.In.TimeToEmpty;
        const TSystemPowerStatus status = TUPowerDisplayDevice::Map(reading);
        EXPECT_EQ(status.ACLineStatus, c.Out.ACLineStatus);
        EXPECT_EQ(status.BatteryLifePercent, c.Out.Percent);
        EXPECT_EQ(status.BatteryLifeTime, c.Out.LifeTime);
    }
}

} // namespace
