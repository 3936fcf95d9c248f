#pragma once
#include <cstdint>
#include <string>

struct TPowerDetail;

// The detail tooltip of the status window: the state and the charge (or the
// limit the charge is held at), the time to empty (or to full, or to the
// limit, while charging), the power, the battery's health, a line for each
// battery when there are several, one for each device with a battery of its
// own, and what the last sleep cost.
// What UPower leaves out is left out. Numbers with a fraction use
// decimalSeparator.
std::string PowerTipText(const TPowerDetail& detail, const std::string& decimalSeparator);

// The tooltip's line on a performance profile held back, from the power
// profile daemon's reason ("lap-detected"); empty when it isn't.
std::string PerformanceDegradedText(const std::string& reason);

// A time as hours and two-digit minutes ("1:05"), the seconds dropped;
// empty for a time below 0.
std::string FormatHoursMinutes(std::int64_t seconds);

// The battery's health in percent: the batteries' full energy over their
// design energy. Below 0 when a battery leaves either out, or there is none.
double BatteryHealth(const TPowerDetail& detail);
