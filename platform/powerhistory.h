#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One point of a battery's history as UPower records it: when (seconds of the
// wall clock), the value (percent, or W), and the battery's state then (the
// TBatteryState numbers; 0 where UPower did not know, as at its start).
struct THistoryPoint {
    std::int64_t Time = 0;
    double Value = 0.0;
    std::uint32_t State = 0;
};

// What UPower keeps of one battery: its charge and its power, oldest first.
struct TBatteryHistory {
    std::string Path;
    std::vector<THistoryPoint> Charge;
    std::vector<THistoryPoint> Rate;
};

// The batteries' history, asked for when it is to be shown. Nothing is kept
// here: every request asks UPower anew.
class TPowerHistorySource {
public:
    virtual ~TPowerHistorySource() = default;
    // Asks for the last span seconds of each battery's history, without
    // waiting; done runs on the UI thread with every answer that came, at once
    // when there is nothing to ask (no battery, or no UPower: an empty list).
    // A new request replaces one still in flight.
    virtual void RequestHistory(std::uint32_t span, std::function<void(std::vector<TBatteryHistory>)> done) = 0;
    // Forgets a request in flight: its done never runs.
    virtual void CancelHistory() = 0;
};
