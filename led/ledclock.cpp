#include "led/ledclock.h"

#include <FL/Fl.H>
#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/base/exception.h"
#include "platform/base/timesource.h"

namespace {

constexpr int ColumnsWithSeconds = 8;
constexpr int ColumnsWithoutSeconds = 5;
constexpr int MillisecondsPerSecond = 1000;
// A tick aligned to the wall clock lands this long after the second turns, so
// that the clock read in the tick already shows the new second.
constexpr double AlignmentMargin = 0.005;

double MonotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<TTimeFormatSettings>& TimeFormat()
{
    static std::optional<TTimeFormatSettings> format;
    return format;
}

const TTimeFormatSettings& CurrentTimeFormat()
{
    auto& format = TimeFormat();
    if (!format)
        format = TimeFormatFromSystem();
    return *format;
}

} // namespace

std::string FormatLongTime(int hour, int minute, int second)
{
    return FormatTimeOfDay(CurrentTimeFormat(), hour, minute, second);
}

void RebuildTimeFormat()
{
    TimeFormat() = TimeFormatFromSystem();
}

bool RebuildTimeFormat(const std::string& locale)
{
    TTimeFormatSettings settings;
    if (!TimeFormatFromLocaleName(locale, settings))
        return false;
    TimeFormat() = settings;
    return true;
}

void UseTimeFormat(const TTimeFormatSettings& settings)
{
    TimeFormat() = settings;
}

TLEDClock::TLEDClock(int left, int top) : TLEDGadget(left, top)
{
    RestartTimer();
    UpdateColumns();
    TimerTick();
}

TLEDClock::~TLEDClock()
{
    Fl::remove_timeout(TimerCallback, this);
}

void TLEDClock::SetEnabled(bool value)
{
    if (value == FEnabled)
        return;
    FEnabled = value;
    // A disabled control takes no mouse events: they go to the parent window.
    if (value)
        clear_flag(INACTIVE);
    else
        set_flag(INACTIVE);
    RestartTimer();
}

void TLEDClock::SetInterval(std::uint16_t value)
{
    if (value == FInterval)
        return;
    FInterval = value;
    RestartTimer();
}

void TLEDClock::SetShowSeconds(bool value)
{
    if (value == FShowSeconds)
        return;
    FShowSeconds = value;
    UpdateColumns();
    Invalidate();
}

void TLEDClock::UpdateColumns()
{
    SetColumns(FShowSeconds ? ColumnsWithSeconds : ColumnsWithoutSeconds);
}

void TLEDClock::TimerTick()
{
    const TSystemTime now = GetLocalTime();
    const long time = (static_cast<long>(now.Hour) * 60 + now.Minute) * 60 + now.Second;
    if (time != FLastTime) {
        FLastTime = time;
        std::string text = FormatLongTime(now.Hour, now.Minute, now.Second);
        // A one-digit hour is right-aligned in the two hour cells.
        if (text.size() < 2 || text[1] < '0' || text[1] > '9')
            text.insert(0, 1, ' ');
        SetCaption(text);
    }
    if (OnTimer)
        OnTimer(*this);
}

bool TLEDClock::AimsAtSeconds() const
{
    return FInterval % MillisecondsPerSecond == 0;
}

double TLEDClock::NextDelay() const
{
    const double period = FInterval / static_cast<double>(MillisecondsPerSecond);
    if (!AimsAtSeconds())
        return period;
    // Whole seconds: aim just after a turn of the wall clock's second, so the
    // shown second turns with it. Aiming at every tick, rather than once,
    // brings the clock back into step after the loop was held up (a chime,
    // a resume from sleep) or the wall clock was set.
    const int ms = GetLocalTime().Milliseconds;
    return period - ms / static_cast<double>(MillisecondsPerSecond) + AlignmentMargin;
}

void TLEDClock::RestartTimer()
{
    Fl::remove_timeout(TimerCallback, this);
    if (FEnabled && FInterval != 0) {
        const double delay = NextDelay();
        Fl::add_timeout(delay, TimerCallback, this);
        FDue = MonotonicSeconds() + delay;
    }
}

void TLEDClock::TimerCallback(void* data)
{
    auto* clock = static_cast<TLEDClock*>(data);
    // Rearm first: the tick may change the interval or stop the timer. FLTK
    // measures a timeout armed here from when this tick was due, so a plain
    // period keeps its rhythm without drift, and a late tick is not made up.
    const double delay = clock->NextDelay();
    if (!clock->AimsAtSeconds()) {
        Fl::repeat_timeout(delay, TimerCallback, clock);
    } else {
        // The delay is measured from now: add back how late this tick came.
        const double now = MonotonicSeconds();
        Fl::repeat_timeout(delay + std::max(0.0, now - clock->FDue), TimerCallback, clock);
        clock->FDue = now + delay;
    }
    Guarded([clock] { clock->TimerTick(); });
}
