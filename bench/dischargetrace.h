#pragma once
// Discharge traces made from a seed, for the time-left benchmark and its
// tests: a laptop idling at 5 to 7 W with noise, with bursts of 1 to 3
// minutes at 25 to 35 W, a 40-minute video at 12 W and a suspend, run from a
// charger until the battery is empty; some with a 20 s burst at 4 times the
// load in the first two minutes. The same seed gives the same trace on every
// machine (the generator and the draws are our own). UPower's rate history
// of the same laptop comes from another day's trace.

#include "app/timeleftestimate.h"
#include "platform/powerdetail.h"
#include "platform/powerhistory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

struct TTraceSecond {
    double Awake;        // s of running time since the trace began (stops in suspend)
    double Energy;       // Wh left
    double Power;        // W drawn this second
    bool ResumedBefore;  // a suspend lies between this second and the one before
};

struct TTraceShape {
    std::uint64_t Seed = 1;
    double StartEnergy = 30.0;   // Wh at the unplug
    double EnergyFull = 50.0;    // Wh
    double VideoAt = 3600.0;     // s of running time when the video starts
    double SuspendAt = 1800.0;   // s of running time when the lid closes
    double SuspendFor = 3600.0;  // s asleep
    double SuspendPower = 0.4;   // W drawn asleep
    double EarlyBurstAt = -1.0;  // s of running time when the early burst starts; -1: none
};

// The early burst: this long, at this many times the load of the moment.
constexpr double EarlyBurstLength = 20.0; // s
constexpr double EarlyBurstFactor = 4.0;

// The traces the benchmark prints and the tests hold to their targets: 2.5
// to 3.6 hours from the unplug to empty.
constexpr TTraceShape DischargeTraces[] = {
    {1, 24.0, 50.0, 3000.0, 1500.0, 2700.0, 0.4},
    {2, 30.0, 50.0, 1200.0, 5400.0, 7200.0, 0.3},
    {3, 36.0, 60.0, 6000.0, 2400.0, 1800.0, 0.5},
    {4, 28.0, 45.0, 600.0, 3600.0, 28800.0, 0.3},
    // A burst in the first two minutes, from the unplug on; each covers one
    // of UPower's readings (at 2 s, then every 30 s).
    {5, 35.0, 50.0, 3000.0, 1500.0, 2700.0, 0.4, 0.0},
    {6, 30.0, 50.0, 1200.0, 5400.0, 7200.0, 0.3, 20.0},
    {7, 35.0, 60.0, 6000.0, 2400.0, 1800.0, 0.5, 58.0},
    {8, 28.0, 45.0, 600.0, 3600.0, 28800.0, 0.3, 85.0},
    {9, 40.0, 60.0, 2000.0, 4000.0, 3600.0, 0.4, 110.0},
};

// A small, fixed pseudo-random generator (SplitMix64).
class TTraceRandom {
public:
    explicit TTraceRandom(std::uint64_t seed) : FState(seed) {}
    double Uniform(double low, double high)
    {
        FState += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = FState;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return low + (high - low) * static_cast<double>(z >> 11) / 9007199254740992.0;
    }

private:
    std::uint64_t FState;
};

// One sample a second of running time, from the unplug until the battery is
// empty.
inline std::vector<TTraceSecond> MakeDischargeTrace(const TTraceShape& shape)
{
    constexpr double VideoLength = 2400.0;
    constexpr double VideoPower = 12.0;
    TTraceRandom random(shape.Seed);
    std::vector<TTraceSecond> trace;
    double energy = shape.StartEnergy;
    double idle = random.Uniform(5.0, 7.0);
    double nextBurst = random.Uniform(300.0, 1200.0);
    double burstEnd = -1.0;
    double burstPower = 0.0;
    bool slept = false;
    for (double t = 0.0; energy > 0.0; t += 1.0) {
        bool resumed = false;
        if (!slept && t >= shape.SuspendAt) {
            slept = true;
            resumed = true;
            energy -= shape.SuspendPower * shape.SuspendFor / 3600.0;
            if (energy <= 0.0)
                break;
        }
        double power;
        const bool video = t >= shape.VideoAt && t < shape.VideoAt + VideoLength;
        if (t < burstEnd) {
            power = burstPower + random.Uniform(-1.0, 1.0);
        } else if (!video && t >= nextBurst) {
            burstPower = random.Uniform(25.0, 35.0);
            burstEnd = t + random.Uniform(60.0, 180.0);
            nextBurst = burstEnd + random.Uniform(300.0, 1200.0);
            power = burstPower;
        } else {
            if (std::fmod(t, 600.0) == 0.0)
                idle = random.Uniform(5.0, 7.0); // the idle load drifts
            power = (video ? VideoPower : idle) + random.Uniform(-0.6, 0.6);
        }
        if (shape.EarlyBurstAt >= 0.0 && t >= shape.EarlyBurstAt && t < shape.EarlyBurstAt + EarlyBurstLength)
            power *= EarlyBurstFactor;
        trace.push_back(TTraceSecond{t, energy, power, resumed});
        energy -= power / 3600.0;
    }
    return trace;
}

// How an estimate of the time left did on a trace, taken once a minute while
// the charge is at least 10 % (in the last minutes any estimate moves by
// large fractions of little).
struct TTraceFigures {
    double MedianError = 0.0;   // min, against the real remaining running time
    double LargestChange = 0.0; // % of the shown time, from one minute to the next
};

struct TTraceReplay {
    TTraceFigures Instant;  // the energy over the power of the moment (UPower's)
    TTraceFigures Smoothed; // TTimeLeftEstimate's
    double Hours = 0.0;     // running time from the unplug to empty
};

inline TTraceFigures MeasureTimeLeft(const std::vector<double>& shown, const std::vector<double>& real)
{
    TTraceFigures figures;
    std::vector<double> errors;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        errors.push_back(std::fabs(shown[i] - real[i]) / 60.0);
        // The first two minutes after the unplug are the estimate's to settle.
        if (i >= 3 && shown[i - 1] > 0.0)
            figures.LargestChange =
                std::max(figures.LargestChange, std::fabs(shown[i] - shown[i - 1]) / shown[i - 1] * 100.0);
    }
    std::sort(errors.begin(), errors.end());
    if (!errors.empty())
        figures.MedianError = errors.size() % 2 ? errors[errors.size() / 2]
                                                : (errors[errors.size() / 2 - 1] + errors[errors.size() / 2]) / 2.0;
    return figures;
}

// UPower's rate history of the laptop a trace runs on: another day's
// discharge of it (the next seed, no early burst), read every 30 s, after an
// hour of charging at 45 W and half an hour full on mains. The first
// reading of that discharge still carries the charger's rate, the next one
// none, as UPower records them.
inline std::vector<TBatteryHistory> MakeRateHistory(const TTraceShape& shape)
{
    TTraceShape day = shape;
    day.Seed = shape.Seed + 100;
    day.EarlyBurstAt = -1.0;
    const std::vector<TTraceSecond> trace = MakeDischargeTrace(day);
    TBatteryHistory battery;
    battery.Path = "/org/freedesktop/UPower/devices/battery_BAT0";
    std::int64_t time = 1767225600; // 2026-01-01, any day will do
    for (int i = 0; i < 120; ++i, time += 30)
        battery.Rate.push_back(THistoryPoint{time, 45.0, bsCharging});
    for (int i = 0; i < 60; ++i, time += 30)
        battery.Rate.push_back(THistoryPoint{time, 0.0, bsFullyCharged});
    battery.Rate.push_back(THistoryPoint{time, 45.0, bsDischarging});
    battery.Rate.push_back(THistoryPoint{time + 2, 0.0, bsDischarging});
    for (std::size_t i = 30; i < trace.size(); i += 30)
        battery.Rate.push_back(
            THistoryPoint{time + static_cast<std::int64_t>(trace[i].Awake), trace[i].Power, bsDischarging});
    return {battery};
}

// Replays a trace as UPower would tell it: charging at 45 W, then unplugged;
// the charger's rate kept for 2 s, then the battery read every 30 s and once
// on waking. The estimate is stepped every second, as the window's clock does.
// With a history, its usual power is handed in within the first second, as
// UPower's answer arrives. eachSecond, if given, gets the time shown each
// second while the charge is at least 10 % (-1 while undetermined).
inline TTraceReplay ReplayDischargeTrace(const TTraceShape& shape,
                                         const std::vector<TBatteryHistory>* history = nullptr,
                                         std::vector<double>* eachSecond = nullptr)
{
    constexpr double ReadEvery = 30.0;
    constexpr double LeftoverFor = 2.0;
    constexpr double ChargingRate = 45.0;
    constexpr double ChargeFloor = 0.10;

    const std::vector<TTraceSecond> trace = MakeDischargeTrace(shape);
    TTimeLeftEstimate estimate;
    TPowerDetail detail;
    detail.Reachable = true;
    detail.Present = true;
    detail.State = bsCharging;
    detail.EnergyRate = ChargingRate;
    detail.Energy = shape.StartEnergy;
    const double clock = 1000.0;
    for (int second = 5; second > 0; --second)
        estimate.Step(detail, clock - second);

    detail.OnBattery = true;
    detail.State = bsDischarging;
    detail.TimeToEmpty = static_cast<std::int64_t>(detail.Energy * 3600.0 / ChargingRate);
    double lastRead = 0.0;
    std::vector<double> instant, smoothed, real;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const TTraceSecond& now = trace[i];
        const bool firstRead = now.Awake >= LeftoverFor && detail.EnergyRate == ChargingRate;
        if (firstRead || now.ResumedBefore || now.Awake - lastRead >= ReadEvery) {
            lastRead = now.Awake;
            detail.EnergyRate = now.Power;
            detail.Energy = now.Energy;
            detail.TimeToEmpty = static_cast<std::int64_t>(now.Energy * 3600.0 / now.Power);
        }
        estimate.Step(detail, clock + now.Awake);
        if (history && i == 0)
            estimate.SetUsualPower(estimate.Discharge(), TTimeLeftEstimate::UsualPower(*history));
        const bool counted = now.Energy >= ChargeFloor * shape.EnergyFull;
        if (eachSecond && counted)
            eachSecond->push_back(static_cast<double>(estimate.Seconds()));
        if (std::fmod(now.Awake, 60.0) == 0.0 && counted) {
            instant.push_back(static_cast<double>(detail.TimeToEmpty));
            smoothed.push_back(static_cast<double>(std::max<std::int64_t>(estimate.Seconds(), 0)));
            real.push_back(static_cast<double>(trace.size() - i));
        }
    }
    TTraceReplay replay;
    replay.Instant = MeasureTimeLeft(instant, real);
    replay.Smoothed = MeasureTimeLeft(smoothed, real);
    replay.Hours = static_cast<double>(trace.size()) / 3600.0;
    return replay;
}

// How far a trace's early burst moves the time shown, at any second from
// the first one that shows a time on: the largest difference from what the
// same trace without the burst shows then, in % of the latter. The history
// may be made off by a factor, as another laptop's would be.
inline double EarlyBurstMove(const TTraceShape& shape, bool withHistory, double historyFactor = 1.0)
{
    TTraceShape calm = shape;
    calm.EarlyBurstAt = -1.0;
    std::vector<TBatteryHistory> history = MakeRateHistory(shape);
    for (THistoryPoint& point : history.front().Rate)
        point.Value *= historyFactor;
    std::vector<double> burst, steady;
    ReplayDischargeTrace(shape, withHistory ? &history : nullptr, &burst);
    ReplayDischargeTrace(calm, withHistory ? &history : nullptr, &steady);
    double largest = 0.0;
    bool shown = false;
    for (std::size_t i = 0; i < std::min(burst.size(), steady.size()); ++i) {
        shown = shown || burst[i] >= 0.0;
        if (shown && steady[i] > 0.0)
            largest = std::max(largest, std::fabs(burst[i] - steady[i]) / steady[i]);
    }
    return largest * 100.0;
}
