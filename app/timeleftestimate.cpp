#include "app/timeleftestimate.h"

#include "platform/powerdetail.h"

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
    FShown = -1.0;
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
        Restart();
    }

    const double rate = detail.EnergyRate;
    if (FHaveLeftover) {
        // Only UPower's figure can be had, and it rests on that rate too.
        // No rate at all (UPower 1.90 reports 0 for a while after an
        // unplug, then the charger's again) measures nothing either.
        if (!Positive(rate) || rate == FLeftoverRate) return;
        FHaveLeftover = false;
    }

    if (Positive(rate)) {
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
        // UPower knows no rate yet: its own figure stands.
        if (detail.TimeToEmpty > 0)
            FSeconds = detail.TimeToEmpty;
        return;
    }
    FMeasuredFor += step;

    if (!Positive(detail.Energy)) {
        // No energy to divide: UPower's figure, from a discharging rate.
        FShown = -1.0;
        if (detail.TimeToEmpty > 0)
            FSeconds = detail.TimeToEmpty;
        return;
    }
    const double figure = detail.Energy * 3600.0 / FPower;
    if (FShown < 0.0 || FMeasuredFor <= WarmUp) {
        FShown = figure;
    } else {
        FShown = std::max(0.0, FShown - step);
        const double drift = MaxDriftPerMinute * step / 60.0 * FShown;
        FShown = std::clamp(figure, FShown - drift, FShown + drift);
    }
    FSeconds = static_cast<std::int64_t>(FShown);
}
