// The time left Plim estimates: what it shows right after an unplug, how it
// holds still through bursts and noise, the usual power UPower's history
// gives it, and how close it comes on generated discharges.
#include "app/timeleftestimate.h"
#include "bench/dischargetrace.h"
#include "platform/powerdetail.h"
#include "platform/powerhistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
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
        double Usual = 0.0; // W, handed in as each discharge begins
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
        {"the usual power known, the charger's rate still carried: energy over the usual power",
         {Charging(40, 45), Discharging(40, 45, chargerFigure)}, Discharging(40, 45, chargerFigure), 40 * 3600 / 10,
         10.0},
        {"the usual power known, no rate yet: energy over the usual power",
         {Charging(40, 45), Discharging(40, 0, 0)}, Discharging(40, 0, 0), 40 * 3600 / 10, 10.0},
        {"the usual power known: a first reading, no time measured yet, leaves it as it is",
         {Charging(40, 45), Discharging(40, 0, 0)}, Discharging(40, 8, measuredFigure), 40 * 3600 / 10, 10.0},
        {"the usual power known, charging: undetermined", {Charging(40, 45)}, Charging(40, 45), -1, 10.0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTimeLeftEstimate estimate;
        double now = 100.0;
        std::uint32_t discharge = 0;
        auto step = [&](const TPowerDetail& d, double t) {
            estimate.Step(d, t);
            if (c.Usual > 0.0 && estimate.Discharge() != discharge) {
                discharge = estimate.Discharge();
                estimate.SetUsualPower(discharge, c.Usual);
            }
        };
        for (const TPowerDetail& before : c.Before)
            step(before, now++);
        step(c.Now, c.Before.empty() ? now : now - 1.0);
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

// UPower's rate history: (time, W, state) points, oldest first.
TBatteryHistory Rates(std::vector<THistoryPoint> points)
{
    return TBatteryHistory{"/org/freedesktop/UPower/devices/battery_BAT0", {}, std::move(points)};
}

// count discharging readings of watts, after the first of that discharge
// (which UPower may still have from the charger).
std::vector<THistoryPoint> Discharge(std::size_t count, double watts, std::int64_t from = 1000)
{
    std::vector<THistoryPoint> points{{from, 45.0, bsDischarging}};
    for (std::size_t i = 1; i <= count; ++i)
        points.push_back(THistoryPoint{from + static_cast<std::int64_t>(i) * 30, watts, bsDischarging});
    return points;
}

std::vector<THistoryPoint> Join(std::vector<std::vector<THistoryPoint>> parts)
{
    std::vector<THistoryPoint> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(TimeLeftEstimate, TheUsualPowerIsTheMeanOfAHistorysDischargingReadings)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct TCase {
        const char* Name;
        std::vector<TBatteryHistory> History;
        double Usual;
    };
    const TCase cases[] = {
        {"no battery", {}, 0.0},
        {"no readings", {Rates({})}, 0.0},
        {"a discharge at 7 W", {Rates(Discharge(20, 7.0))}, 7.0},
        {"too few readings to tell", {Rates(Discharge(TTimeLeftEstimate::MinUsualReadings - 1, 7.0))}, 0.0},
        {"charging and full on mains count for nothing",
         {Rates(Join({{{100, 45.0, bsCharging}, {130, 44.0, bsCharging}, {160, 0.0, bsFullyCharged},
                       {190, 30.0, bsPendingCharge}, {220, 60.0, 0}},
                      Discharge(20, 7.0)}))},
         7.0},
        {"each discharge's first reading is left out",
         {Rates(Join({Discharge(10, 6.0, 1000), {{2000, 45.0, bsCharging}}, Discharge(10, 8.0, 3000)}))}, 7.0},
        {"odd values are left out",
         {Rates(Join({Discharge(20, 7.0),
                      {{9000, 0.0, bsDischarging}, {9030, -7.0, bsDischarging}, {9060, nan, bsDischarging},
                       {9090, inf, bsDischarging}, {9120, 1e9, bsDischarging},
                       {9150, TTimeLeftEstimate::MaxUsualPower + 1.0, bsDischarging}}}))},
         7.0},
        {"odd values alone are no history",
         {Rates({{9000, 45.0, bsDischarging}, {9030, 0.0, bsDischarging}, {9060, -7.0, bsDischarging},
                 {9090, nan, bsDischarging}, {9120, 1e9, bsDischarging}, {9150, 0.0, bsDischarging},
                 {9180, 0.0, bsDischarging}, {9210, 0.0, bsDischarging}, {9240, 0.0, bsDischarging},
                 {9270, 0.0, bsDischarging}, {9300, 0.0, bsDischarging}, {9330, 0.0, bsDischarging}})},
         0.0},
        {"two batteries' readings are pooled", {Rates(Discharge(10, 6.0)), Rates(Discharge(30, 10.0))}, 9.0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_NEAR(TTimeLeftEstimate::UsualPower(c.History), c.Usual, 1e-9);
    }
}

// One second of a discharge's load, W.
using TLoad = std::function<double(double)>;

TLoad Steady(double watts)
{
    return [watts](double) { return watts; };
}

TLoad Burst(double base, double at, double length, double factor)
{
    return [=](double t) { return t >= at && t < at + length ? base * factor : base; };
}

// A discharge from 35 Wh under a load, read by UPower every readEvery
// seconds and stepped each second; the usual power (none if 0) handed in
// after the first step, as UPower's answer comes. Calls seen(t, estimate)
// after each step.
void RunDischarge(double usual, const TLoad& load, double seconds, double readEvery,
                  const std::function<void(double, const TTimeLeftEstimate&)>& seen)
{
    TTimeLeftEstimate estimate;
    TPowerDetail d = Discharging(35.0, load(0.0));
    double energy = 35.0;
    for (double t = 0.0; t < seconds; t += 1.0) {
        if (std::fmod(t, readEvery) == 0.0) {
            d.EnergyRate = load(t);
            d.Energy = energy;
        }
        estimate.Step(d, t);
        if (t == 0.0 && usual != 0.0)
            estimate.SetUsualPower(estimate.Discharge(), usual);
        seen(t, estimate);
        energy -= load(t) / 3600.0;
    }
}

// The largest difference between the times shown with the first load and
// with the second, after the first reading, as a fraction of the latter.
double LargestMove(double usual, const TLoad& load, const TLoad& calm, double readEvery)
{
    std::vector<double> a, b;
    RunDischarge(usual, load, 3600.0, readEvery, [&](double, const TTimeLeftEstimate& e) {
        a.push_back(static_cast<double>(e.Seconds()));
    });
    RunDischarge(usual, calm, 3600.0, readEvery, [&](double, const TTimeLeftEstimate& e) {
        b.push_back(static_cast<double>(e.Seconds()));
    });
    double largest = 0.0;
    for (std::size_t i = 1; i < a.size(); ++i)
        largest = std::max(largest, std::fabs(a[i] - b[i]) / b[i]);
    return largest;
}

TEST(TimeLeftEstimate, TheUsualPowerHoldsTheTimeShownThroughAnEarlyBurst)
{
    // 7 W, and 20 s at 28 W in the first two minutes; UPower's history says
    // 7 W. (Without it, the burst at 58 s took 4:59 down to 2:49.)
    struct TCase {
        double At;
        double ReadEvery;
    };
    const TCase cases[] = {{0, 1}, {20, 1}, {58, 1}, {100, 1}, {0, 30}, {20, 30}, {58, 30}, {85, 30}, {110, 30}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "burst at " << c.At << " s, read every " << c.ReadEvery << " s");
        EXPECT_LE(LargestMove(7.0, Burst(7.0, c.At, 20.0, 4.0), Steady(7.0), c.ReadEvery), 0.10);
    }
    // The case by the clock: 5:00 before the burst, still above 4:30
    // through it and after.
    std::int64_t lowest = 1 << 30;
    RunDischarge(7.0, Burst(7.0, 58.0, 20.0, 4.0), 600.0, 1.0, [&](double t, const TTimeLeftEstimate& e) {
        if (t == 57.0) {
            EXPECT_NEAR(static_cast<double>(e.Seconds()), 35.0 * 3600.0 / 7.0 - 57.0, 60.0);
        }
        lowest = std::min(lowest, e.Seconds() + static_cast<std::int64_t>(t));
    });
    EXPECT_GE(lowest, 4 * 3600 + 30 * 60);
}

TEST(TimeLeftEstimate, MeasurementsOutweighAUsualPowerThisDischargeIsNot)
{
    struct TCase {
        const char* Name;
        double Usual;
        double Load;
        double Within; // s until the power is within 5 % of the load
    };
    const TCase cases[] = {
        {"history 7 W, this discharge 15 W", 7.0, 15.0, 180.0},
        {"history 20 W, this discharge 5 W", 20.0, 5.0, 180.0},
        // Near enough to pass for the usual: measured seconds take its place.
        {"history 7 W, this discharge 9 W", 7.0, 9.0, TTimeLeftEstimate::PriorFor},
        {"history 9 W, this discharge 4 W", 9.0, 4.0, TTimeLeftEstimate::PriorFor},
    };
    for (const TCase& c : cases) {
        for (const double readEvery : {1.0, 30.0}) {
            SCOPED_TRACE(testing::Message() << c.Name << ", read every " << readEvery << " s");
            double power = 0.0, shown = 0.0, truth = 0.0;
            RunDischarge(c.Usual, Steady(c.Load), c.Within + 1.0, readEvery,
                         [&](double t, const TTimeLeftEstimate& e) {
                             power = e.Power();
                             shown = static_cast<double>(e.Seconds());
                             truth = (35.0 - c.Load * t / 3600.0) * 3600.0 / c.Load;
                         });
            EXPECT_NEAR(power, c.Load, 0.05 * c.Load);
            // The time shown follows it, at most 5 % a minute after the warm-up.
            if (c.Within < TTimeLeftEstimate::PriorFor) {
                EXPECT_NEAR(shown, truth, 0.10 * truth);
            }
        }
    }
}

TEST(TimeLeftEstimate, WithoutAUsualPowerNothingChanges)
{
    // Unplugged, a burst, on mains, unplugged again: each second the same
    // time as an estimate never told of a usual power.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct TCase {
        const char* Name;
        double Watts;
        bool ForTheLastDischarge;
    };
    const TCase cases[] = {
        {"zero", 0.0, false},
        {"negative", -7.0, false},
        {"not a number", nan, false},
        {"infinite", std::numeric_limits<double>::infinity(), false},
        {"beyond any laptop", 1e6, false},
        {"for a discharge that has ended", 7.0, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTimeLeftEstimate told, plain;
        std::uint32_t first = 0;
        for (double t = 0.0; t < 1800.0; t += 1.0) {
            const bool mains = t >= 600.0 && t < 700.0;
            const double rate = mains ? 45.0 : t >= 58.0 && t < 78.0 ? 28.0 : 7.0;
            const TPowerDetail d = mains ? Charging(30.0, rate) : Discharging(30.0 - t / 3600.0 * 7.0, rate);
            told.Step(d, t);
            plain.Step(d, t);
            if (t == 0.0)
                first = told.Discharge();
            if (t == 0.0 && !c.ForTheLastDischarge)
                told.SetUsualPower(told.Discharge(), c.Watts);
            if (t == 700.0 && c.ForTheLastDischarge)
                told.SetUsualPower(first, c.Watts);
            ASSERT_EQ(told.Seconds(), plain.Seconds()) << "at " << t << " s";
            ASSERT_EQ(told.Power(), plain.Power()) << "at " << t << " s";
        }
    }
}

TEST(TimeLeftEstimate, EachDischargeHasANumberOfItsOwn)
{
    TTimeLeftEstimate estimate;
    EXPECT_EQ(estimate.Discharge(), 0u);
    estimate.Step(Charging(30, 45), 0);
    EXPECT_EQ(estimate.Discharge(), 0u);
    estimate.Step(Discharging(30, 8), 1);
    const std::uint32_t first = estimate.Discharge();
    EXPECT_NE(first, 0u);
    estimate.Step(Discharging(30, 8), 2);
    EXPECT_EQ(estimate.Discharge(), first);
    estimate.Step(Charging(30, 45), 3);
    EXPECT_EQ(estimate.Discharge(), 0u);
    estimate.Step(Discharging(30, 8), 4);
    EXPECT_NE(estimate.Discharge(), first);
    EXPECT_NE(estimate.Discharge(), 0u);
    // UPower gone and back is a discharge anew too.
    const std::uint32_t second = estimate.Discharge();
    estimate.Step(TPowerDetail{}, 5);
    estimate.Step(Discharging(30, 8), 6);
    EXPECT_NE(estimate.Discharge(), second);
}

// The benchmark's generated discharges (2.5 to 4 hours each, with bursts,
// a video and a suspend, some with a burst in the first two minutes),
// without and with their laptop's history, replayed in about a second.
TEST(TimeLeftEstimate, OnGeneratedDischargesBeatsTheInstantaneousFigure)
{
    for (const TTraceShape& shape : DischargeTraces) {
        const std::vector<TBatteryHistory> history = MakeRateHistory(shape);
        for (const bool withHistory : {false, true}) {
            SCOPED_TRACE(testing::Message() << "trace " << shape.Seed << (withHistory ? ", with history" : ""));
            const TTraceReplay replay = ReplayDischargeTrace(shape, withHistory ? &history : nullptr);
            EXPECT_LE(replay.Smoothed.MedianError, 0.6 * replay.Instant.MedianError);
            EXPECT_LE(replay.Smoothed.LargestChange, 10.0);
        }
        // A 20 s burst at 4 times the load in the first two minutes.
        if (shape.EarlyBurstAt >= 0.0) {
            EXPECT_LE(EarlyBurstMove(shape, true), 10.0) << "trace " << shape.Seed;
        }
    }
}

} // namespace
