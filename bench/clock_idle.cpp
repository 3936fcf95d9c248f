// How often an idle LED clock wakes the process: a clock with Interval 1000
// in a shown window, for N seconds (default 10). Prints timer callbacks,
// voluntary context switches and repaints, each per second.
//   clock_idle [seconds]
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "led/ledclock.h"

namespace {

// FLTK paints a widget through its virtual draw(), so counting here catches each repaint before
// the normal drawing runs.
class TCountingClock : public TLEDClock {
public:
    using TLEDClock::TLEDClock;
    long Draws = 0;

protected:
    void draw() override
    {
        ++Draws;
        TLEDClock::draw();
    }
};

// The kernel's total runs from the start of the process, so only the difference between two calls
// measures an interval.
long VoluntarySwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

// Hiding the window makes shown() false, which ends the measuring loop in main.
void Stop(void* window)
{
    static_cast<Fl_Window*>(window)->hide();
}

} // namespace

int main(int argc, char** argv)
{
    // atof gives 0 for text that is not a number, so the check below turns that away too.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        std::fprintf(stderr, "No DISPLAY: nothing to measure.\n");
        return 0;
    }

    Fl_Window window(0, 0, 80, 30, "clock_idle");
    // Built while the window is the current group, the clock becomes its child and is deleted with
    // it.
    auto* clock = new TCountingClock(4, 5);
    clock->SetSegmentSize(1);
    clock->SetUnlitColor(clBlack);
    clock->SetInterval(1000);
    long ticks = 0;
    clock->OnTimer = [&ticks](TLEDClock&) { ++ticks; };
    window.end();
    window.show();

    // Let the window come up before counting.
    for (int i = 0; i < 10; ++i)
        Fl::wait(0.02);
    // Ticks and repaints from start-up are dropped here, so they don't inflate the idle rates.
    ticks = 0;
    clock->Draws = 0;
    const long switchesBefore = VoluntarySwitches();
    const auto start = std::chrono::steady_clock::now();

    Fl::add_timeout(seconds, Stop, &window);
    // The long wait sleeps until an event or a timer is due; a short one would add wake-ups of its
    // own to the count.
    while (window.shown())
        Fl::wait(1e20);

    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long switches = VoluntarySwitches() - switchesBefore;
    // Rates use the measured time, as the timeout can fire late: 10 ticks in 10.0 s print as 1.00.
    const auto perSecond = [elapsed](long count) { return static_cast<double>(count) / elapsed; };
    std::printf("idle clock, Interval 1000, %.1f s\n", elapsed);
    std::printf("timer callbacks:              %6ld  (%.2f per second)\n", ticks, perSecond(ticks));
    std::printf("voluntary context switches:   %6ld  (%.2f per second)\n", switches, perSecond(switches));
    std::printf("repaints (draw calls):        %6ld  (%.2f per second)\n", clock->Draws, perSecond(clock->Draws));
    return 0;
}
