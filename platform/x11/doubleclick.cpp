/*
 * Judges each button press against the one before it, keeping that press as state between calls;
 * the desktop's limits are read once into one shared object.
 */
#include "platform/x11/doubleclick.h"

#include "platform/x11/xsettings.h"

#include <cstdlib>

namespace {

// Settings outside these bounds are taken for mistakes and ignored.
constexpr int MaxTime = 10000;
constexpr int MaxDistance = 100;

} // namespace

TDoubleClick::TDoubleClick(unsigned time, int distance) : FTime(time), FDistance(distance) {}

bool TDoubleClick::Press(int button, unsigned long time, int x, int y)
{
    // X server times are 32-bit milliseconds that wrap about every 49 days.
    const unsigned long elapsed = (time - FPressTime) & 0xFFFFFFFFul;
    // Time is exclusive and distance inclusive: by default 499 ms and 4 pixels pass, 500 ms or 5
    // pixels do not.
    const bool isDouble = FArmed && button == FButton && elapsed < FTime && std::abs(x - FX) <= FDistance &&
                          std::abs(y - FY) <= FDistance;
    // A press that fails to match is kept as a possible first press.
    FArmed = !isDouble;
    FButton = button;
    FPressTime = time;
    FX = x;
    FY = y;
    return isDouble;
}

TDoubleClick& DesktopDoubleClick()
{
    static TDoubleClick rule = [] {
        const auto settings = ReadXSettingsIntegers();
        unsigned time = TDoubleClick::DefaultTime;
        int distance = TDoubleClick::DefaultDistance;
        const auto t = settings.find("Net/DoubleClickTime");
        // Zero is refused here because no elapsed time is below it; a zero distance just demands
        // the same pixel.
        if (t != settings.end() && t->second > 0 && t->second <= MaxTime) time = static_cast<unsigned>(t->second);
        const auto d = settings.find("Net/DoubleClickDistance");
        if (d != settings.end() && d->second >= 0 && d->second <= MaxDistance) distance = d->second;
        return TDoubleClick(time, distance);
    }();
    return rule;
}
