// The time left Plim estimates: what it shows right after an unplug, how it
// holds still through bursts and noise, and how close it comes on generated
// discharges.
#include "app/timeleftestimate.h"
#include "bench/dischargetrace.h"
#include "platform/powerdetail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TPowerDetail Discharging(double energy, double rate, std::int64_t timeToEmpty = 0)
{
    TPowerDetail d;
    d.Reachable = true;
    d.Present = true;
    d.OnBattery = true;
    d.State = bsDischarging;
    d.Energy = energy;
    d.EnergyRate = rate;
    d.TimeToEmpty = timeToEmpty;
    return d;
}

TPowerDetail Charging(double energy, double rate)
{
    TPowerDetail d = Discharging(energy, rate);
    d.OnBattery = false;
    d.State = bsCharging;
    return d;
}

TEST(TimeLeftEstimate, AfterAnUnplugNeverUsesTheChargingRate)
{
    // 40 Wh; the charger gave 45 W, the machine draws 8 W.
    const std::int64_t chargerFigure = 40 * 3600 / 45;
    const std::int64_t measuredFigure = 40 * 3600 / 8;
    struct TCase {
        const char* Name;
        std::vector<TPowerDetail> Before; // readings before the one that counts
        TPowerDetail Now;
        std::int64_t Shown;
    };
    const TCase cases[] = {
        {"unplugged, UPower still carries the charger's rate", {Charging(40, 45)},
         Discharging(40, 45, chargerFigure), -1},
        {"then a discharging rate arrives", {Charging(40, 45), Discharging(40, 45, chargerFigure)},
         Discharging(40, 8, measuredFigure), measuredFigure},
        {"UPower 1.90: no rate at first", {Charging(40, 45)}, Discharging(40, 0, 0), -1},
        {"UPower 1.90: no rate, then the charger's again", {Charging(40, 45), Discharging(40, 0, 0)},
         Discharging(40, 45, chargerFigure), -1},
        {"UPower 1.90: the charger's rate stays out of the average",
         {Charging(40, 45), Discharging(40, 0, 0), Discharging(40, 45, chargerFigure)},
         Discharging(40, 8, measuredFigure), measuredFigure},
        {"no rate once measuring: the figure holds",
         {Charging(40, 45), Discharging(40, 8, measuredFigure)}, Discharging(40, 0, 0), measuredFigure},
        {"the unplug brings its own rate at once", {Charging(40, 45)}, Discharging(40, 8, measuredFigure),
         measuredFigure},
        {"full on mains: the rate kept since charging is no measurement",
         {Charging(40, 45), [] { TPowerDetail d = Charging(40, 45); d.State = bsFullyCharged; return d; }()},
         Discharging(40, 45, chargerFigure), -1},
        {"started on battery: UPower's rate is a discharging one", {}, Discharging(40, 8, measuredFigure),
         measuredFigure},
        {"no rate yet: UPower's own figure from a discharge", {}, Discharging(40, 0, 3000), 3000},
        {"no energy known: UPower's figure from a discharging rate", {Charging(40, 45)},
         Discharging(0, 8, 5000), 5000},
        {"read twice in the same second", {Discharging(40, 8, measuredFigure)}, Discharging(40, 8, measuredFigure),
         measuredFigure},
        {"charging: undetermined", {}, Charging(40, 45), -1},
        {"no battery: undetermined", {}, [] { TPowerDetail d = Discharging(40, 8); d.Present = false; return d; }(),
         -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTimeLeftEstimate estimate;
        double now = 100.0;
        for (const TPowerDetail& before : c.Before)
            estimate.Step(before, now++);
        estimate.Step(c.Now, c.Before.empty() ? now : now - 1.0);
        EXPECT_NEAR(static_cast<double>(estimate.Seconds()), static_cast<double>(c.Shown), 1.0);
    }
}

// A steady load with one short burst, each second as the window steps it.
TEST(TimeLeftEstimate, AShortBurstMovesTheTimeShownLittle)
{
    constexpr double Base = 6.0;
    TTimeLeftEstimate estimate;
    TPowerDetail d = Discharging(40.0, Base);
    double t = 0.0;
    for (; t < 1800.0; t += 1.0) {
        d.Energy -= Base / 3600.0;
        estimate.Step(d, t);
    }
    const double before = static_cast<double>(estimate.Seconds());
    const double burstStart = t;
    double largest = 0.0;
    for (; t < burstStart + 1800.0; t += 1.0) {
        d.EnergyRate = t < burstStart + 20.0 ? 4.0 * Base : Base;
        d.Energy -= d.EnergyRate / 3600.0;
        estimate.Step(d, t);
        // Counting down with the clock is no move.
        const double counted = before - (t - burstStart + 1.0);
        largest = std::max(largest, std::fabs(static_cast<double>(estimate.Seconds()) - counted) / before);
    }
    EXPECT_LE(largest, 0.10);
}

TEST(TimeLeftEstimate, ALastingLoadIsFollowedWithoutJumps)
{
    // 6 W for half an hour, then 24 W for an hour: the time shown comes
    // down toward the new figure, at most 10 % a minute.
    TTimeLeftEstimate estimate;
    TPowerDetail d = Discharging(60.0, 6.0);
    std::vector<double> minutes;
    for (double t = 0.0; t < 5400.0; t += 1.0) {
        d.EnergyRate = t < 1800.0 ? 6.0 : 24.0;
        d.Energy -= d.EnergyRate / 3600.0;
        estimate.Step(d, t);
        if (std::fmod(t, 60.0) == 0.0)
            minutes.push_back(static_cast<double>(estimate.Seconds()));
    }
    for (std::size_t i = 3; i < minutes.size(); ++i)
        EXPECT_LE(std::fabs(minutes[i] - minutes[i - 1]) / minutes[i - 1], 0.10) << "minute " << i;
    // By the end it has come most of the way to the energy over 24 W.
    const double truth = d.Energy * 3600.0 / 24.0;
    EXPECT_LT(std::fabs(minutes.back() - truth) / truth, 0.35);
}

// The benchmark's generated discharges (2.5 to 3.6 hours each, with bursts,
// a video and a suspend), replayed in well under a second.
TEST(TimeLeftEstimate, OnGeneratedDischargesBeatsTheInstantaneousFigure)
{
    for (const TTraceShape& shape : DischargeTraces) {
        SCOPED_TRACE(shape.Seed);
        const TTraceReplay replay = ReplayDischargeTrace(shape);
        EXPECT_LE(replay.Smoothed.MedianError, 0.6 * replay.Instant.MedianError);
        EXPECT_LE(replay.Smoothed.LargestChange, 10.0);
    }
}

} // namespace
