#pragma once
#include <cstdint>

// Local date and time, split into fields.
struct TSystemTime {
    int Year = 0, Month = 0, Day = 0;
    int Hour = 0, Minute = 0, Second = 0, Milliseconds = 0;
};

// Where the program reads the time of day. Tests put a fake clock in its place.
class TTimeSource {
public:
    virtual ~TTimeSource() = default;
    virtual TSystemTime Now() = 0;
    // Milliseconds of a clock that only goes forward and stops while the
    // machine sleeps: for measuring how long something ran.
    virtual std::int64_t MonotonicMs();
};

// The source in use: the system's local clock unless a test replaced it.
TTimeSource& TimeSource();
// nullptr puts the system clock back.
void SetTimeSource(TTimeSource* source);
inline TSystemTime GetLocalTime() { return TimeSource().Now(); }
