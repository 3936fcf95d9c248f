#include "app/timeleftestimate.h"

#include "platform/powerdetail.h"
#include "platform/powerhistory.h"

#include <algorithm>
#include <cmath>

namespace {

bool Positive(double value)
{
    return std::isfinite(value) && value > 0.0;
}

} // namespace

void TTimeLeftEstimate::Restart()
{
    FMeasured = false;
    FMeasuredFor = 0.0;
    FPower = 0.0;
    FPrior = 0.0;
    FPriorWeight = 0.0;
    FDoubtFor = 0.0;
    FDoubted = false;
    FShown = -1.0;
}

double TTimeLeftEstimate::Power() const
{
    if (FPriorWeight <= 0.0)
        return FPower;
    if (!FMeasured)
        return FPrior;
    return (FPriorWeight * FPrior + FMeasuredFor * FPower) / (FPriorWeight + FMeasuredFor);
}

void TTimeLeftEstimate::SetUsualPower(std::uint32_t discharge, double watts)
{
    if (discharge == 0 || discharge != Discharge() || !Positive(watts) || watts > MaxUsualPower)
        return;
    FPrior = watts;
    FPriorWeight = std::max(0.0, PriorFor - FMeasuredFor);
    FDoubtFor = 0.0;
    FDoubted = false;
}

double TTimeLeftEstimate::UsualPower(const std::vector<TBatteryHistory>& history)
{
    double sum = 0.0;
    std::size_t count = 0;
    for (const TBatteryHistory& battery : history) {
        bool discharging = false;
        for (const THistoryPoint& point : battery.Rate) {
            const bool first = !discharging;
            discharging = point.State == bsDischarging;
            // The first reading of a discharge may still be the charger's
            // rate, carried over.
            if (!discharging || first || !Positive(point.Value) || point.Value > MaxUsualPower)
                continue;
            sum += point.Value;
            ++count;
        }
    }
    return count >= MinUsualReadings ? sum / static_cast<double>(count) : 0.0;
}

void TTimeLeftEstimate::WeighPrior(double rate, double step)
{
    if (FPriorWeight <= 0.0 || step <= 0.0)
        return;
    FPriorWeight = std::max(0.0, FPriorWeight - step);
    // Only a discharge that is off from its start is doubted: a burst
    // later on is what the usual power holds anyway.
    if (!FDoubted && FMeasuredFor < WarmUp && Positive(rate)) {
        const bool high = rate > FPrior * PriorHigh;
        const bool low = rate * PriorLow < FPrior;
        if (!high && !low)
            FDoubtFor = std::max(0.0, FDoubtFor - step);
        else if (FDoubtFor > 0.0 && high != FDoubtHigh)
            FDoubtFor = step; // off on the other side now
        else
            FDoubtFor += step;
        FDoubtHigh = high;
        FDoubted = FDoubtFor >= PriorDoubt;
    }
    if (FDoubted)
        FPriorWeight *= std::exp(-step / PriorFade);
}

void TTimeLeftEstimate::Step(const TPowerDetail& detail, double now)
{
    const double step = FStarted ? std::clamp(now - FLast, 0.0, MaxStep) : 0.0;
    FStarted = true;
    FLast = now;
    FSeconds = -1;

    const bool discharging = detail.Reachable && detail.Present && detail.State == bsDischarging;
    if (!discharging) {
        FDischarging = false;
        Restart();
        // Whatever rate UPower gives now is not a discharge's: if it is still
        // there once the battery discharges, it was carried over.
        FHaveLeftover = detail.Reachable;
        FLeftoverRate = detail.EnergyRate;
        return;
    }
    if (!FDischarging) {
        FDischarging = true;
        if (++FDischarges == 0)
            FDischarges = 1;
        Restart();
    }

    const double rate = detail.EnergyRate;
    bool measuring = true;
    if (FHaveLeftover) {
        // Only UPower's figure can be had, and it rests on that rate too.
        // No rate at all (UPower 1.90 reports 0 for a while after an
        // unplug, then the charger's again) measures nothing either.
        if (!Positive(rate) || rate == FLeftoverRate)
            measuring = false;
        else
            FHaveLeftover = false;
    }

    if (measuring && Positive(rate)) {
        if (!FMeasured) {
            FMeasured = true;
            FPower = rate;
        } else if (step > 0.0) {
            // The mean of the rates so far, until the time constant has
            // passed; from then on an exponential average with that constant.
            const double weight = std::min(FMeasuredFor, PowerTimeConstant);
            FPower += step / (weight + step) * (rate - FPower);
        }
    }
    if (!FMeasured) {
        if (FPrior > 0.0 && Positive(detail.Energy)) {
            // Nothing measured yet: the usual power stands alone.
            FShown = detail.Energy * 3600.0 / FPrior;
            FSeconds = static_cast<std::int64_t>(FShown);
        } else if (measuring && detail.TimeToEmpty > 0) {
            // UPower knows no rate yet: its own figure stands.
            FSeconds = detail.TimeToEmpty;
        }
        return;
    }
    WeighPrior(measuring ? rate : 0.0, step);
    FMeasuredFor += step;

    if (!Positive(detail.Energy)) {
        // No energy to divide: UPower's figure, from a discharging rate.
        FShown = -1.0;
        if (detail.TimeToEmpty > 0)
            FSeconds = detail.TimeToEmpty;
        return;
    }
    const double power = Power();
    const double figure = detail.Energy * 3600.0 / power;
    if (FShown < 0.0 || FMeasuredFor <= WarmUp) {
        FShown = figure;
    } else {
        FShown = std::max(0.0, FShown - step);
        const double drift = MaxDriftPerMinute * step / 60.0 * FShown;
        FShown = std::clamp(figure, FShown - drift, FShown + drift);
    }
    FSeconds = static_cast<std::int64_t>(FShown);
}
