// The detail tooltip's text, case by case: each state of the battery, one and
// two batteries, after a resume, and the values UPower may leave out or get
// wrong.
#include "app/powertip.h"
#include "platform/powerdetail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// It slips past a range check that only looks for values below 0 or above 100, since each
// comparison with it is false.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// The default energies give the 87.5 % of the expected texts: 43.75 / 50 = 0.875. Capacity is left
// alone; a case that needs it sets it.
TBatteryDetail Battery(const char* path, double percentage, std::uint32_t state, double full = 43.75,
                       double design = 50.0)
{
    TBatteryDetail b;
    b.Path = path;
    b.Percentage = percentage;
    b.State = state;
    b.EnergyFull = full;
    b.EnergyFullDesign = design;
    return b;
}

// On battery, discharging at 80 %, two hours left, 10 W, health 87.5 %.
TPowerDetail Discharging()
{
    TPowerDetail d;
    d.Reachable = true;
    d.OnBattery = true;
    d.Present = true;
    d.State = bsDischarging;
    d.Percentage = 80.0;
    // Seconds: 7200 / 3600 gives the 2:00 of the expected texts.
    d.TimeToEmpty = 7200;
    d.EnergyRate = 10.0;
    d.WarningLevel = wlNone;
    d.Batteries = {Battery("/bat0", 80.0, bsDischarging)};
    return d;
}

// Known is set because the cases here expect a sleep line. Odd seconds are dropped and the change
// is a whole percent: 7 h 12 min 59 s from 80.4 to 76.2 reads 7 h 12 min and 4 down, while 80.0 to
// 79.6 reads 0 % without a sign.
TSleepCost Slept(std::int64_t seconds, double before, double after)
{
    TSleepCost s;
    s.Known = true;
    s.Seconds = seconds;
    s.PercentBefore = before;
    s.PercentAfter = after;
    return s;
}

struct TTipCase {
    const char* Name;
    TPowerDetail Detail;
    const char* Text;
};

// Takes the detail by value, so a change made for one case can't reach another. The plain function
// pointer accepts only lambdas that capture nothing; NaN and the helpers are at namespace scope
// and need no capture.
TPowerDetail With(TPowerDetail d, void (*change)(TPowerDetail&))
{
    change(d);
    return d;
}

TEST(PowerTip, TextForEachState)
{
    const TTipCase cases[] = {
        {"discharging", Discharging(),
         "Discharging: 80.0 %\nTime left 2:00\nPower 10.0 W\nHealth 87.5 %"},
        {"charging: the time to full instead",
         With(Discharging(),
              [](TPowerDetail& d) {
                  d.OnBattery = false;
                  d.State = bsCharging;
                  d.Percentage = 42.46;
                  d.TimeToEmpty = 0;
                  d.TimeToFull = 4530; // 1:15:30
                  // Exactly half way between 25.2 and 25.3, and binary holds it exactly. The tip
                  // goes up to 25.3, where printf's usual rounding to even would give 25.2.
                  d.EnergyRate = 25.25;
              }),
         "Charging: 42.5 %\nTime to full 1:15\nPower 25.3 W\nHealth 87.5 %"},
        // UPower keeps the last rate where there is none: no power is shown.
        {"fully charged: no time, no power",
         With(Discharging(),
              [](TPowerDetail& d) {
                  d.OnBattery = false;
                  d.State = bsFullyCharged;
                  d.Percentage = 100.0;
                  d.TimeToEmpty = 0;
                  d.EnergyRate = 20.0;
              }),
         "Fully charged: 100.0 %\nHealth 87.5 %"},
        {"not charging (held at a threshold)",
         With(Discharging(),
              [](TPowerDetail& d) {
                  d.OnBattery = false;
                  // TimeToEmpty is still the 7200 of Discharging() and the rate below is not 0,
                  // yet neither line is expected: the state keeps them out, not the lack of a
                  // value.
                  d.State = bsPendingCharge;
                  d.Percentage = 79.96;
                  d.EnergyRate = 7.0;
              }),
         "Not charging: 80.0 %\nHealth 87.5 %"},
        {"an unknown state on mains is not charging",
         With(Discharging(), [](TPowerDetail& d) { d.OnBattery = false, d.State = bsUnknown; }),
         "Not charging: 80.0 %\nHealth 87.5 %"},
        {"an unknown state on battery is discharging, with no time or power to give",
         With(Discharging(), [](TPowerDetail& d) { d.State = bsUnknown; }),
         "Discharging: 80.0 %\nHealth 87.5 %"},
        {"a battery that reports no energies: UPower's capacity of 100 is no health",
         With(Discharging(),
              [](TPowerDetail& d) {
                  // Were this or the battery's own capacity used, the tip would claim a health of
                  // 100 % for a battery of unknown wear.
                  d.Capacity = 100.0;
                  d.Batteries[0].EnergyFull = d.Batteries[0].EnergyFullDesign = 0.0;
                  d.Batteries[0].Capacity = 100.0;
              }),
         "Discharging: 80.0 %\nTime left 2:00\nPower 10.0 W"},
        {"no battery", With(Discharging(), [](TPowerDetail& d) { d.Present = false; }), "No battery"},
        {"no UPower", TPowerDetail{}, "No battery"},
        {"two batteries: a line each, in the order given",
         With(Discharging(),
              [](TPowerDetail& d) {
                  d.Percentage = 50.25;
                  // Numbered from 1 by place in the list, so /bat0 is Battery 1. Each line has its
                  // own state: the second battery charges under a heading that says Discharging.
                  // The health covers both, 87.5 of 100.
                  d.Batteries = {Battery("/bat0", 60.0, bsDischarging), Battery("/bat1", 40.5, bsCharging)};
              }),
         "Discharging: 50.3 %\nTime left 2:00\nPower 10.0 W\nHealth 87.5 %\n"
         "Battery 1: 60.0 %, discharging\nBattery 2: 40.5 %, charging"},
        {"one battery: no line of its own",
         With(Discharging(), [](TPowerDetail& d) { d.Batteries = {Battery("/bat0", 80.0, bsDischarging)}; }),
         "Discharging: 80.0 %\nTime left 2:00\nPower 10.0 W\nHealth 87.5 %"},
        {"after a resume",
         With(Discharging(), [](TPowerDetail& d) { d.LastSleep = Slept(7 * 3600 + 12 * 60 + 59, 80.4, 76.2); }),
         "Discharging: 80.0 %\nTime left 2:00\nPower 10.0 W\nHealth 87.5 %\nAsleep 7 h 12 min: \u22124 %"},
        {"a short sleep on mains that charged",
         With(Discharging(),
              [](TPowerDetail& d) {
                  d.OnBattery = false;
                  d.State = bsFullyCharged;
                  d.EnergyRate = 0.0;
                  // 3540 s is under an hour, so no hours are shown; the 3600 s of the next case
                  // read 1 h 0 min. A gain gets a plus sign.
                  d.LastSleep = Slept(59 * 60, 97.0, 100.0);
              }),
         "Fully charged: 80.0 %\nHealth 87.5 %\nAsleep 59 min: +3 %"},
        {"a sleep that cost nothing",
         With(Discharging(), [](TPowerDetail& d) { d.Batteries.clear(), d.LastSleep = Slept(3600, 80.0, 79.6); }),
         "Discharging: 80.0 %\nTime left 2:00\nPower 10.0 W\nAsleep 1 h 0 min: 0 %"},
        {"what the last sleep cost also shows without a battery now",
         With(TPowerDetail{}, [](TPowerDetail& d) { d.LastSleep = Slept(120, 50.0, 45.0); }),
         "No battery\nAsleep 2 min: \u22125 %"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The separator is passed in, so the expected texts don't hang on the locale of the
        // machine running the tests.
        EXPECT_EQ(PowerTipText(c.Detail, "."), c.Text);
    }
}

// A bad value loses its own line or is brought into range, and the other lines stay. Where a case
// clears the batteries, that is why it expects no health line.
TEST(PowerTip, OddValuesAreLeftOutOrBounded)
{
    const TTipCase cases[] = {
        {"a percentage that is no number: the state alone",
         With(Discharging(), [](TPowerDetail& d) { d.Percentage = NaN; }),
         "Discharging\nTime left 2:00\nPower 10.0 W\nHealth 87.5 %"},
        {"a negative zero shows as zero",
         With(Discharging(), [](TPowerDetail& d) { d.Percentage = -0.0; }),
         "Discharging: 0.0 %\nTime left 2:00\nPower 10.0 W\nHealth 87.5 %"},
        {"a percentage past 100 shows 100",
         With(Discharging(), [](TPowerDetail& d) { d.Percentage = 130.0; }),
         "Discharging: 100.0 %\nTime left 2:00\nPower 10.0 W\nHealth 87.5 %"},
        {"a negative time, a negative or odd rate and health: left out",
         With(Discharging(),
              [](TPowerDetail& d) {
                  d.TimeToEmpty = -60;
                  d.EnergyRate = -3.0;
                  // NaN / 50 is still NaN, so a check for 0 or less would not catch it. With the
                  // time and rate above, all three optional lines go.
                  d.Batteries[0].EnergyFull = NaN;
              }),
         "Discharging: 80.0 %"},
        {"a rate and a health no laptop has (a broken reading): left out, never inf",
         With(Discharging(),
              [](TPowerDetail& d) {
                  // Still finite, so a test for infinity alone would pass it, but multiplied by
                  // 10, as rounding to one decimal might do, it overflows a double to inf.
                  d.EnergyRate = 1e308;
                  d.Batteries[0].EnergyFull = 1e300;
              }),
         "Discharging: 80.0 %\nTime left 2:00"},
        {"a sleep with no number for the charge: left out",
         With(Discharging(), [](TPowerDetail& d) { d.Batteries.clear(), d.LastSleep = Slept(60, NaN, 50.0); }),
         "Discharging: 80.0 %\nTime left 2:00\nPower 10.0 W"},
        {"a sleep past the ends of the range: each charge held to 0..100",
         With(Discharging(), [](TPowerDetail& d) { d.Batteries.clear(), d.LastSleep = Slept(60, 50.0, 1e30); }),
         "Discharging: 80.0 %\nTime left 2:00\nPower 10.0 W\nAsleep 1 min: +50 %"},
        {"a sleep from far below 0",
         With(Discharging(), [](TPowerDetail& d) { d.Batteries.clear(), d.LastSleep = Slept(60, -1e30, 100.0); }),
         "Discharging: 80.0 %\nTime left 2:00\nPower 10.0 W\nAsleep 1 min: +100 %"},
        {"a time of ten hours and more",
         With(Discharging(), [](TPowerDetail& d) { d.Batteries.clear(), d.TimeToEmpty = 36000 + 59; }),
         "Discharging: 80.0 %\nTime left 10:00\nPower 10.0 W"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each charge is bounded before the subtraction: 50 to 1e30 counts as 50 to 100, which is
        // +50 %, and -1e30 to 100 counts as 0 to 100, which is +100 %.
        EXPECT_EQ(PowerTipText(c.Detail, "."), c.Text);
    }
}

TEST(PowerTip, NumbersUseTheLocaleSeparator)
{
    TPowerDetail d = Discharging();
    // The comma must reach the heading, power, health and battery lines, while the time keeps its
    // colon. 60.25 is an exact half and goes up to 60,3.
    d.Batteries = {Battery("/bat0", 60.25, bsDischarging), Battery("/bat1", 40.0, bsDischarging)};
    EXPECT_EQ(PowerTipText(d, ","), "Discharging: 80,0 %\nTime left 2:00\nPower 10,0 W\nHealth 87,5 %\n"
                                    "Battery 1: 60,3 %, discharging\nBattery 2: 40,0 %, discharging");
}

TEST(PowerTip, HoursAndMinutes)
{
    // Seconds are cut, not rounded: 59 gives 0:00 and 3599 gives 0:59. Minutes have two digits,
    // hours as many as they need. A negative time gives an empty text, but 0 is a time.
    const struct {
        std::int64_t Seconds;
        const char* Text;
    } rows[] = {{0, "0:00"}, {59, "0:00"}, {60, "0:01"}, {840, "0:14"}, {3599, "0:59"},
                {3600, "1:00"}, {4530, "1:15"}, {36000, "10:00"}, {-1, ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Seconds);
        EXPECT_EQ(FormatHoursMinutes(row.Seconds), row.Text);
    }
}

// The batteries' full and design energies make the health, weighed by design;
// UPower's Capacity (100 where a battery reports no energies) counts for
// nothing.
TEST(PowerTip, HealthFromTheBatteries)
{
    auto battery = [](double full, double design, double capacity) {
        TBatteryDetail b;
        b.EnergyFull = full;
        b.EnergyFullDesign = design;
        b.Capacity = capacity;
        return b;
    };
    // The full energies are summed and divided by the summed designs: (40 + 20) / (50 + 50) = 60
    // %. One battery without a design energy leaves the pair without a health.
    const struct {
        const char* Name;
        double DisplayCapacity;
        std::vector<TBatteryDetail> Batteries;
        double Health; // below 0: none
    } rows[] = {
        {"one battery's energies", 0.0, {battery(40, 50, 100)}, 80.0},
        {"the display device's capacity alone", 90.0, {}, -1.0},
        {"one battery's capacity alone", 0.0, {battery(0, 0, 100)}, -1.0},
        {"no design energy", 0.0, {battery(40, 0, 80)}, -1.0},
        {"no full energy", 0.0, {battery(0, 50, 80)}, -1.0},
        {"two, weighed by design", 0.0, {battery(40, 50, 0), battery(20, 50, 0)}, 60.0},
        {"two, one of them unknown", 0.0, {battery(40, 50, 0), battery(20, 0, 0)}, -1.0},
        {"two with capacities but no energies", 0.0, {battery(0, 0, 80), battery(0, 0, 90)}, -1.0},
        {"none at all", 0.0, {}, -1.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        TPowerDetail d = Discharging();
        d.Capacity = row.DisplayCapacity;
        d.Batteries = row.Batteries;
        const double health = BatteryHealth(d);
        // The row's -1 only marks that no health is expected; 0 or any negative answer will do. A
        // NaN would fail the comparison.
        if (row.Health < 0)
            EXPECT_LE(health, 0.0);
        else
            EXPECT_DOUBLE_EQ(health, row.Health);
    }
}

TEST(PowerTip, ADegradedPerformanceModeInWords)
{
    // The limit is 80 bytes of reason, not counting the prefix. After 79 x the two-byte é would
    // fill bytes 80 and 81, so it is dropped whole and 79 remain.
    const std::string longest(80, 'x');
    const struct {
        const char* Name;
        std::string Reason;
        std::string Line;
    } rows[] = {
        {"not degraded", "", ""},
        {"one reason", "lap-detected", "Performance limited: lap detected"},
        {"two reasons", "lap-detected,high-operating-temperature",
         "Performance limited: lap detected, high operating temperature"},
        {"control characters", "a\nb\tc", "Performance limited: abc"},
        {"past a line", std::string(200, 'x'), "Performance limited: " + longest},
        // Cut before a character rather than inside it.
        {"a character at the cut", std::string(79, 'x') + "\u00e9", "Performance limited: " + std::string(79, 'x')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        // Hyphens become blanks and a comma gets a blank after it. An empty reason gives an empty
        // text, without the prefix.
        EXPECT_EQ(PerformanceDegradedText(row.Reason), row.Line);
    }
}

} // namespace
