#include "platform/bus/sleepcostmeter.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// How long after a resume UPower's first new charge still counts as the charge
// the sleep left: it reads the batteries again once the machine is up.
constexpr std::int64_t ResumeSettleMs = 30000;

} // namespace

TSleepCostMeter::TSleepCostMeter(std::function<std::int64_t()> clock) : FClock(std::move(clock)) {}

// The monotonic clock stops while the machine sleeps, and the wall clock may
// be set on waking.
std::int64_t TSleepCostMeter::BootTimeMs()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void TSleepCostMeter::Sleeping(bool sleeping, bool battery, double percent)
{
    if (sleeping) {
        FAsleep = true;
        FSettleUntil = 0;
        FSleptAt = FClock();
        FSleptWithBattery = battery;
        FPercentAtSleep = percent;
        return;
    }
    if (!FAsleep)
        return; // a resume we never saw begin
    FAsleep = false;
    if (!FSleptWithBattery || !battery)
        return; // the last known cost stays
    const std::int64_t now = FClock();
    FLast.Known = true;
    FLast.Seconds = std::max<std::int64_t>(0, now - FSleptAt) / 1000;
    FLast.PercentBefore = FPercentAtSleep;
    FLast.PercentAfter = percent;
    FSettleUntil = now + ResumeSettleMs;
}

void TSleepCostMeter::Changed(bool mainsChanged, bool newCharge, double percent)
{
    if (FSettleUntil == 0)
        return;
    // Plugged in or out, the charge from here on is the charger's doing.
    if (mainsChanged || FClock() > FSettleUntil) {
        FSettleUntil = 0;
    } else if (newCharge && std::isfinite(percent)) {
        FLast.PercentAfter = percent;
        FSettleUntil = 0;
    }
}
