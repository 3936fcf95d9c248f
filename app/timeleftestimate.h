#pragma once
#include <cstdint>

struct TPowerDetail;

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
// - Shown time: energy over that power. For the first WarmUp seconds of a
//   discharge it follows the figure freely; after that it counts down with
//   the clock and moves toward the figure by at most MaxDriftPerMinute of
//   itself a minute, so neither a burst nor noise makes it jump.
// - A charging rate is never used. A rate UPower still carries over from
//   before the discharge (it reuses its last rate at an unplug, at once or
//   after some readings of no rate) is no measurement; until a new one
//   arrives, the time shown is UPower's own if that came from a discharging
//   reading, else undetermined.
class TTimeLeftEstimate {
public:
    static constexpr double PowerTimeConstant = 2700.0; // s
    static constexpr double WarmUp = 120.0;            // s
    static constexpr double MaxDriftPerMinute = 0.05;  // of the shown time
    // A longer pause between two steps (a blocked loop) counts as this long.
    static constexpr double MaxStep = 60.0; // s

    // The detail UPower gives now, at now seconds of a clock that stops in
    // suspend.
    void Step(const TPowerDetail& detail, double now);

    // Seconds left: the estimate; before anything is measured, UPower's own
    // figure if it came from a discharging rate; -1 when undetermined (also
    // whenever the battery is not discharging).
    std::int64_t Seconds() const { return FSeconds; }
    // The smoothed power, W; 0 until a discharge has been measured.
    double Power() const { return FPower; }

private:
    void Restart();

    bool FDischarging = false;
    bool FStarted = false; // a step has been seen
    double FLast = 0.0;    // the time of the last step
    // The rate UPower gave while not discharging; the same rate while
    // discharging is a leftover, not a measurement.
    bool FHaveLeftover = false;
    double FLeftoverRate = 0.0;
    bool FMeasured = false;
    double FMeasuredFor = 0.0; // s of measured discharge
    double FPower = 0.0;
    double FShown = -1.0;
    std::int64_t FSeconds = -1;
};
