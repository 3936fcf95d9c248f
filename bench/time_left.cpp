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
#include <vector>

namespace {

// A steady load with one short burst, read every second: how far the burst
// moves the time shown from what the same load without it shows, at any
// second after the first reading until half an hour after the burst. With a
// history, its usual power is the load itself, handed in after the first
// reading as UPower's answer would be.
double BurstMove(double base, double factor, double length, double at, bool withHistory)
{
    TTimeLeftEstimate burst, calm;
    TPowerDetail detail;
    detail.Reachable = true;
    detail.Present = true;
    detail.OnBattery = true;
    detail.State = bsDischarging;
    double burstEnergy = 40.0, calmEnergy = 40.0;
    double largest = 0.0;
    for (double t = 0.0; t < at + length + 1800.0; t += 1.0) {
        detail.EnergyRate = t >= at && t < at + length ? base * factor : base;
        detail.Energy = burstEnergy;
        burst.Step(detail, t);
        burstEnergy -= detail.EnergyRate / 3600.0;
        detail.EnergyRate = base;
        detail.Energy = calmEnergy;
        calm.Step(detail, t);
        calmEnergy -= base / 3600.0;
        if (withHistory && t == 0.0) {
            burst.SetUsualPower(burst.Discharge(), base);
            calm.SetUsualPower(calm.Discharge(), base);
        }
        const double shown = static_cast<double>(calm.Seconds());
        if (t > 0.0)
            largest = std::max(largest, std::fabs(static_cast<double>(burst.Seconds()) - shown) / shown);
    }
    return largest * 100.0;
}

} // namespace

int main()
{
    std::printf("Time left on generated traces (power time constant %.0f s, warm-up %.0f s, drift %.0f %%/min; "
                "the usual power from the history stands for %.0f s, fades in %.0f s once %.0f s of readings "
                "are %.1fx above it or %.1fx below)\n\n",
                TTimeLeftEstimate::PowerTimeConstant, TTimeLeftEstimate::WarmUp,
                TTimeLeftEstimate::MaxDriftPerMinute * 100.0, TTimeLeftEstimate::PriorFor,
                TTimeLeftEstimate::PriorFade, TTimeLeftEstimate::PriorDoubt, TTimeLeftEstimate::PriorHigh,
                TTimeLeftEstimate::PriorLow);
    std::printf("Median error in min (ratio to the instantaneous one), largest minute change, and how far the "
                "early burst (20 s at 4x, if any) moves the time shown, without and with UPower's history:\n\n");
    std::printf("| trace | early burst | running h | usual W | median error: instantaneous | smoothed | with history "
                "| largest minute change: instantaneous | smoothed | with history "
                "| burst move: smoothed | with history |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const TTraceShape& shape : DischargeTraces) {
        const std::vector<TBatteryHistory> history = MakeRateHistory(shape);
        const TTraceReplay plain = ReplayDischargeTrace(shape);
        const TTraceReplay prior = ReplayDischargeTrace(shape, &history);
        char burst[16] = "-";
        char moves[2][16] = {"-", "-"};
        if (shape.EarlyBurstAt >= 0.0) {
            std::snprintf(burst, sizeof burst, "%.0f s", shape.EarlyBurstAt);
            std::snprintf(moves[0], sizeof moves[0], "%.1f %%", EarlyBurstMove(shape, false));
            std::snprintf(moves[1], sizeof moves[1], "%.1f %%", EarlyBurstMove(shape, true));
        }
        std::printf("| %llu | %s | %.2f | %.1f | %.1f | %.1f (%.2f) | %.1f (%.2f) | %.0f %% | %.1f %% | %.1f %% "
                    "| %s | %s |\n",
                    static_cast<unsigned long long>(shape.Seed), burst, plain.Hours,
                    TTimeLeftEstimate::UsualPower(history), plain.Instant.MedianError, plain.Smoothed.MedianError,
                    plain.Smoothed.MedianError / plain.Instant.MedianError, prior.Smoothed.MedianError,
                    prior.Smoothed.MedianError / prior.Instant.MedianError, plain.Instant.LargestChange,
                    plain.Smoothed.LargestChange, prior.Smoothed.LargestChange, moves[0], moves[1]);
    }
    std::printf("\nWith another laptop's history (the usual power off by a factor), over all traces:\n\n");
    std::printf("| history | worst median error ratio | largest minute change | largest early burst move |\n"
                "|---|---|---|---|\n");
    for (const double factor : {1.0 / 3.0, 0.5, 2.0, 3.0}) {
        double ratio = 0.0, change = 0.0, move = 0.0;
        for (const TTraceShape& shape : DischargeTraces) {
            std::vector<TBatteryHistory> history = MakeRateHistory(shape);
            for (THistoryPoint& point : history.front().Rate)
                point.Value *= factor;
            const TTraceReplay r = ReplayDischargeTrace(shape, &history);
            ratio = std::max(ratio, r.Smoothed.MedianError / r.Instant.MedianError);
            change = std::max(change, r.Smoothed.LargestChange);
            if (shape.EarlyBurstAt >= 0.0)
                move = std::max(move, EarlyBurstMove(shape, true, factor));
        }
        std::printf("| x%.2f | %.2f | %.1f %% | %.1f %% |\n", factor, ratio, change, move);
    }
    std::printf("\nA 20 s burst at 4x a steady 6 W, read every second, moves the time shown by:\n\n");
    std::printf("| burst at | smoothed | with a history of 6 W |\n|---|---|---|\n");
    for (const double at : {0.0, 20.0, 58.0, 100.0, 1800.0})
        std::printf("| %.0f s | %.1f %% | %.1f %% |\n", at, BurstMove(6.0, 4.0, 20.0, at, false),
                    BurstMove(6.0, 4.0, 20.0, at, true));
    return 0;
}
