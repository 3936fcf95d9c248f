// What a sleep cost, on a clock the test moves: the charge UPower reads soon
// after waking is the sleep's, one read after the settling time is not, and
// the time asleep is the clock's, however long.
#include "platform/bus/sleepcostmeter.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::int64_t Hour = 3600 * 1000;

struct TMeter {
    std::int64_t Now = 1000;
    TSleepCostMeter Meter{[this] { return Now; }};

    // Asleep for ms with the battery at before, waking with it at after.
    void Sleep(std::int64_t ms, double before, double after)
    {
        Meter.Sleeping(true, true, before);
        Now += ms;
        Meter.Sleeping(false, true, after);
    }
};

TEST(SleepCostMeter, TheTimeAsleepIsTheClocksInWholeSeconds)
{
    TMeter m;
    m.Sleep(8 * Hour + 999, 90.0, 90.0);
    EXPECT_TRUE(m.Meter.Last().Known);
    EXPECT_EQ(m.Meter.Last().Seconds, 8 * 3600);
}

// {name, ms after waking, the charge after the sleep}
TEST(SleepCostMeter, OnlyAChargeReadSoonAfterWakingIsTheSleeps)
{
    struct TCase {
        const char* Name;
        std::int64_t After;
        double PercentAfter;
    };
    const TCase cases[] = {
        {"at once", 0, 71.0},
        {"on the last ms of the settling time", 30000, 71.0},
        {"past the settling time: the machine's use since", 30001, 75.0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMeter m;
        m.Sleep(Hour, 80.0, 75.0);
        m.Now += c.After;
        m.Meter.Changed(false, true, 71.0);
        EXPECT_DOUBLE_EQ(m.Meter.Last().PercentBefore, 80.0);
        EXPECT_DOUBLE_EQ(m.Meter.Last().PercentAfter, c.PercentAfter);
    }
}

} // namespace
