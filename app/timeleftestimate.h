#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct TPowerDetail;
struct TBatteryHistory;

// The battery's time left as Plim shows it: the energy left over the power
// the machine has really been drawing, smoothed over minutes, in place of
// UPower's energy over the power of the moment.
//
// Stepped with each reading of the power detail and the time of a clock that
// stops while the machine sleeps; it keeps no timer. The window steps it with
// its clock's tick.
//
// - Power: the mean of the measured discharge rates since the battery began
//   to discharge, until PowerTimeConstant has passed; from then on an
//   exponential average with that time constant. A new discharge (after
//   charging, or UPower coming back) begins anew.
// - The usual power: what UPower's history says this laptop draws on
//   battery, when the window hands it in. It stands for the first PriorFor
//   seconds of the discharge, each measured second taking the place of one
//   of its own, so a burst in the first minutes weighs as little as it
//   would later on. Readings in the warm-up that are off it (above
//   PriorHigh times it, or below it over PriorLow) for PriorDoubt seconds
//   more than they are near it show that this discharge is not the usual
//   one: then it fades out with PriorFade. Without it, the power is the
//   measured one alone.
// - Shown time: energy over that power. For the first WarmUp seconds of a
//   discharge it follows the figure freely; after that it counts down with
//   the clock and moves toward the figure by at most MaxDriftPerMinute of
//   itself a minute, so neither a burst nor noise makes it jump.
// - A charging rate is never used. A rate UPower still carries over from
//   before the discharge (it reuses its last rate at an unplug, at once or
//   after some readings of no rate) is no measurement; until a new one
//   arrives, the time shown is the energy over the usual power if there is
//   one, else UPower's own if that came from a discharging reading, else
//   undetermined.
class TTimeLeftEstimate {
public:
    static constexpr double PowerTimeConstant = 2700.0; // s
    static constexpr double WarmUp = 120.0;            // s
    static constexpr double MaxDriftPerMinute = 0.05;  // of the shown time
    // A longer pause between two steps (a blocked loop) counts as this long.
    static constexpr double MaxStep = 60.0; // s
    static constexpr double PriorFor = 1200.0; // s
    // A history's mean holds its bursts and videos, so a quiet discharge
    // reads well below it as a matter of course.
    static constexpr double PriorHigh = 1.5;
    static constexpr double PriorLow = 3.0;
    // Longer than a short burst, held until UPower's next reading.
    static constexpr double PriorDoubt = 60.0; // s
    static constexpr double PriorFade = 15.0;  // s

    // The detail UPower gives now, at now seconds of a clock that stops in
    // suspend.
    void Step(const TPowerDetail& detail, double now);

    // Seconds left: the estimate; before anything is measured, the energy
    // over the usual power, else UPower's own figure if it came from a
    // discharging rate; -1 when undetermined (also whenever the battery is
    // not discharging).
    std::int64_t Seconds() const { return FSeconds; }
    // The power the time left rests on, W; 0 until a discharge has been
    // measured or the usual power is known.
    double Power() const;

    // The discharge under way, numbered from 1 in the order they began; 0
    // while the battery is not discharging. Each has a number of its own,
    // so that a usual power asked for one is never taken for the next.
    std::uint32_t Discharge() const { return FDischarging ? FDischarges : 0; }
    // The usual power, W, for the discharge numbered discharge (that it was
    // asked for); ignored once another has begun, or when it is no power.
    void SetUsualPower(std::uint32_t discharge, double watts);
    // The usual discharge power in UPower's rate history, W: the mean of the
    // discharging readings; 0 when too few are left once those that cannot
    // be a laptop's discharge are set aside.
    static double UsualPower(const std::vector<TBatteryHistory>& history);
    // A history's discharging readings beyond this are faults.
    static constexpr double MaxUsualPower = 500.0; // W
    static constexpr std::size_t MinUsualReadings = 10;

private:
    void Restart();
    void WeighPrior(double rate, double step);

    bool FDischarging = false;
    std::uint32_t FDischarges = 0;
    bool FStarted = false; // a step has been seen
    double FLast = 0.0;    // the time of the last step
    // The rate UPower gave while not discharging; the same rate while
    // discharging is a leftover, not a measurement.
    bool FHaveLeftover = false;
    double FLeftoverRate = 0.0;
    bool FMeasured = false;
    double FMeasuredFor = 0.0; // s of measured discharge
    double FPower = 0.0;       // the measured power
    double FPrior = 0.0;       // the usual power, 0 without one
    double FPriorWeight = 0.0; // s of measurement it stands for
    double FDoubtFor = 0.0;    // s the readings have been off it (on one side) more than near it
    bool FDoubtHigh = false;
    bool FDoubted = false;     // it is fading out
    double FShown = -1.0;
    std::int64_t FSeconds = -1;
};
