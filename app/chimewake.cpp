#include "app/chimewake.h"

#include <FL/Fl.H>
#include <algorithm>
#include <chrono>

#include "platform/base/exception.h"
#include "platform/base/timesource.h"

namespace {

constexpr double SecondsPerMinute = 60;
constexpr double SecondsPerHour = 3600;
// As the clock's own tick: this long after the second turns, so that the
// time read in the tick is already the new one.
constexpr double AlignmentMargin = 0.005;

double MonotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

TChimeWake::~TChimeWake()
{
    Fl::remove_timeout(TimerCallback, this);
}

double TChimeWake::DelayFrom(const TSystemTime& now)
{
    const double intoHour = now.Minute * SecondsPerMinute + now.Second + now.Milliseconds / 1000.0;
    // In minute 0 the chime has struck (or was off): the next minute's tick
    // clears the hour's flag. Otherwise the next strike is at the hour.
    const double next = now.Minute == 0 ? SecondsPerMinute : SecondsPerHour;
    return next - intoHour + AlignmentMargin;
}

double TChimeWake::NextDelay()
{
    return DelayFrom(GetLocalTime());
}

void TChimeWake::Start()
{
    Fl::remove_timeout(TimerCallback, this);
    FRunning = true;
    const double delay = NextDelay();
    Fl::add_timeout(delay, TimerCallback, this);
    FDue = MonotonicSeconds() + delay;
}

void TChimeWake::Stop()
{
    Fl::remove_timeout(TimerCallback, this);
    FRunning = false;
}

void TChimeWake::Wake()
{
    if (FOnWake)
        FOnWake();
}

void TChimeWake::TimerCallback(void* data)
{
    auto* wake = static_cast<TChimeWake*>(data);
    // Rearm first, aimed from the wall clock now: the wake may stop it. FLTK
    // counts a timeout armed here from when this one was due; the delay is
    // from now, so how late this one came is added back.
    const double now = MonotonicSeconds();
    const double delay = NextDelay();
    Fl::repeat_timeout(delay + std::max(0.0, now - wake->FDue), TimerCallback, wake);
    wake->FDue = now + delay;
    Guarded([wake] { wake->Wake(); });
}
