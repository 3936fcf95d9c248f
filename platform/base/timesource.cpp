/*
 * Reads the wall clock as local calendar fields and a steady clock as milliseconds, through one
 * replaceable global source that falls back to a system clock built on first use.
 */
#include "platform/base/timesource.h"

#include <ctime>

namespace {

class TSystemClock : public TTimeSource {
public:
    TSystemTime Now() override
    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tm local{};
        localtime_r(&now.tv_sec, &local);
        TSystemTime t;
        t.Year = local.tm_year + 1900;
        t.Month = local.tm_mon + 1;
        t.Day = local.tm_mday;
        t.Hour = local.tm_hour;
        t.Minute = local.tm_min;
        // A leap second reads as the last ordinary second of its minute.
        t.Second = local.tm_sec > 59 ? 59 : local.tm_sec;
        // Whole milliseconds, rounded down: 999999999 ns gives 999, so the field never reaches
        // 1000.
        t.Milliseconds = static_cast<int>(now.tv_nsec / 1000000);
        return t;
    }
};

TSystemClock& SystemClock()
{
    static TSystemClock clock;
    return clock;
}

TTimeSource* CurrentSource = nullptr;

} // namespace

std::int64_t TTimeSource::MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

TTimeSource& TimeSource()
{
    return CurrentSource ? *CurrentSource : SystemClock();
}

void SetTimeSource(TTimeSource* source)
{
    // Only the pointer is kept: a source must outlive its use here, or be replaced before it is
    // destroyed.
    CurrentSource = source;
}
