#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "led/ledgadget.h"
#include "platform/base/timeformat.h"

class TLEDClock;
using TClockEvent = std::function<void(TLEDClock& sender)>;

// An LED control that shows the local time of day and renews it on its own timer.
class TLEDClock : public TLEDGadget {
public:
    TLEDClock(int left, int top);
    ~TLEDClock() override;

    // Raised on every tick, after the caption holds the current second.
    TClockEvent OnTimer;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    std::uint16_t Interval() const { return FInterval; }
    void SetInterval(std::uint16_t value);
    bool ShowSeconds() const { return FShowSeconds; }
    void SetShowSeconds(bool value);

    // The timer's handler; tests drive it by hand.
    void TimerTick();
    // Seconds from now to the next tick, as the timer is armed at each tick:
    // the period, or with a whole-second period the time to just after the
    // wall clock's next second (also after a tick that came late).
    double NextDelay() const;

private:
    // A whole-second period ticks just after the wall clock's second turns.
    bool AimsAtSeconds() const;
    void UpdateColumns();
    // A new period from now; no timer while disabled or at Interval 0.
    void RestartTimer();
    static void TimerCallback(void* data);

    long FLastTime = -1; // seconds since midnight of the caption's time; -1: none yet
    double FDue = 0;     // when the armed tick is due, on the monotonic clock
    bool FEnabled = true;
    std::uint16_t FInterval = 100;
    bool FShowSeconds = true;
};

// The time of day in the long time format of the LC_TIME locale.
std::string FormatLongTime(int hour, int minute, int second);
// Builds the format again from the locale, e.g. after the program changed it.
void RebuildTimeFormat();
// Builds it from the locale by that name (the system's new one). False, with
// the format as it was, when that locale is not installed.
bool RebuildTimeFormat(const std::string& locale);
// Puts a fixed format in place of the locale's until the next RebuildTimeFormat.
void UseTimeFormat(const TTimeFormatSettings& settings);
