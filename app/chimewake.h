#pragma once
#include <functional>
#include <utility>

struct TSystemTime;

// While nobody can see the window its clock stands still, and this wakes the
// clock's tick for the hourly chime alone: just after the top of each hour,
// where the chime strikes, and just after the start of the hour's second
// minute, where the tick readies the chime for the next hour. Two wake-ups
// an hour in place of 3,600.
class TChimeWake {
public:
    explicit TChimeWake(std::function<void()> onWake) : FOnWake(std::move(onWake)) {}
    ~TChimeWake();
    TChimeWake(const TChimeWake&) = delete;
    TChimeWake& operator=(const TChimeWake&) = delete;

    // Arms the timer for the next wake from now; a second Start re-aims it.
    void Start();
    void Stop();
    bool Running() const { return FRunning; }

    // Seconds from the local time now to the next wake.
    static double DelayFrom(const TSystemTime& now);
    // The same from the time source's time now.
    static double NextDelay();

    // What each wake does: the handler given. Tests drive it by hand.
    void Wake();

private:
    static void TimerCallback(void* data);

    std::function<void()> FOnWake;
    bool FRunning = false;
    double FDue = 0; // when the armed wake is due, on the monotonic clock
};
