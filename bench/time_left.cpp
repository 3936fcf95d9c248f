// The time left on generated discharge traces: Plim's estimate beside the
// instantaneous one (the energy over the power of the moment, as UPower
// gives it). For each trace: the median absolute error against the real
// remaining running time, and the largest change from one minute to the
// next, both while the charge is at least 10 % (the last minutes of any
// estimate move by large fractions of little).
//
//     build/bench/time_left

#include "app/timeleftestimate.h"
#include "bench/dischargetrace.h"
#include "platform/powerdetail.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// A steady load with one short burst: how far the burst moves the time shown.
double BurstMove(double base, double factor, double length)
{
    TTimeLeftEstimate estimate;
    TPowerDetail detail;
    detail.Reachable = true;
    detail.Present = true;
    detail.OnBattery = true;
    detail.State = bsDischarging;
    detail.EnergyRate = base;
    detail.Energy = 40.0;
    double t = 0.0;
    for (; t < 1800.0; t += 1.0) {
        detail.Energy -= base / 3600.0;
        estimate.Step(detail, t);
    }
    const double before = static_cast<double>(estimate.Seconds());
    double largest = 0.0;
    for (double end = t + 1800.0; t < end; t += 1.0) {
        const bool burst = t < 1800.0 + length;
        detail.EnergyRate = burst ? base * factor : base;
        detail.Energy -= detail.EnergyRate / 3600.0;
        estimate.Step(detail, t);
        // The clock's own countdown is no move.
        const double expected = before - (t - 1800.0 + 1.0);
        largest = std::max(largest, std::fabs(static_cast<double>(estimate.Seconds()) - expected) / before);
    }
    return largest * 100.0;
}

} // namespace

int main()
{
    std::printf("Time left on generated traces (power time constant %.0f s, warm-up %.0f s, drift %.0f %%/min)\n\n",
                TTimeLeftEstimate::PowerTimeConstant, TTimeLeftEstimate::WarmUp,
                TTimeLeftEstimate::MaxDriftPerMinute * 100.0);
    std::printf("| trace | running h | median error, min: instantaneous | smoothed | ratio "
                "| largest minute change: instantaneous | smoothed |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const TTraceShape& shape : DischargeTraces) {
        const TTraceReplay r = ReplayDischargeTrace(shape);
        std::printf("| %llu | %.2f | %.1f | %.1f | %.2f | %.0f %% | %.1f %% |\n",
                    static_cast<unsigned long long>(shape.Seed), r.Hours, r.Instant.MedianError,
                    r.Smoothed.MedianError, r.Smoothed.MedianError / r.Instant.MedianError,
                    r.Instant.LargestChange, r.Smoothed.LargestChange);
    }
    std::printf("\nA 20 s burst at 4x a steady 6 W moves the time shown by %.1f %%\n", BurstMove(6.0, 4.0, 20.0));
    return 0;
}
