#pragma once
#include "platform/base/timesource.h"

// A time source whose time the test sets. It stands in for the system clock
// while it lives.
class TFakeClock : public TTimeSource {
public:
    explicit TFakeClock(int hour = 0, int minute = 0, int second = 0, int milliseconds = 0)
    {
        Set(hour, minute, second, milliseconds);
        SetTimeSource(this);
    }
    ~TFakeClock() override { SetTimeSource(nullptr); }
    TFakeClock(const TFakeClock&) = delete;
    TFakeClock& operator=(const TFakeClock&) = delete;

    void Set(int hour, int minute, int second, int milliseconds = 0)
    {
        Time.Hour = hour;
        Time.Minute = minute;
        Time.Second = second;
        Time.Milliseconds = milliseconds;
    }
    TSystemTime Now() override
    {
        ++Reads;
        return Time;
    }

    // Runs with the time of day that the test sets.
    std::int64_t MonotonicMs() override
    {
        return ((((static_cast<std::int64_t>(Time.Day) * 24 + Time.Hour) * 60 + Time.Minute) * 60 + Time.Second) *
                1000) +
               Time.Milliseconds;
    }

    TSystemTime Time{2026, 12, 15, 0, 0, 0, 0};
    int Reads = 0;
};
