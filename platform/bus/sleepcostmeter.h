#pragma once
#include "platform/powerdetail.h"

#include <cstdint>
#include <functional>

// What the last sleep cost: the time asleep and the charge before and after.
// UPower reads the battery anew after a resume, so its first new charge soon
// after waking is taken as the charge the sleep left.
class TSleepCostMeter {
public:
    // clock gives ms on a clock that goes on while the machine sleeps.
    explicit TSleepCostMeter(std::function<std::int64_t()> clock = BootTimeMs);
    static std::int64_t BootTimeMs();

    // Going to sleep (true) or waking; battery tells whether there is a
    // battery with a known charge, percent.
    void Sleeping(bool sleeping, bool battery, double percent);
    // A change of the manager or the display device after the resume.
    void Changed(bool mainsChanged, bool newCharge, double percent);
    const TSleepCost& Last() const { return FLast; }

private:
    std::function<std::int64_t()> FClock;
    bool FAsleep = false;
    std::int64_t FSleptAt = 0; // ms
    bool FSleptWithBattery = false;
    double FPercentAtSleep = 0.0;
    TSleepCost FLast;
    // The first new charge until then (ms) is the charge the sleep left. That
    // reading, or a change of the mains, ends the wait (0); later charges are
    // no cost of the sleep.
    std::int64_t FSettleUntil = 0;
};
