#pragma once
#include <cstdint>
#include <vector>

#include "platform/powerhistory.h"
#include "platform/tcanvas.h"

// The battery history's picture: the charge in percent as a line, the
// stretches spent charging shaded, and the power in W as a lighter area
// against an axis of its own. A stretch with no record at all (a suspend, the
// machine off) is left as a gap. Drawn only through TCanvas.
struct THistoryPicture {
    static constexpr TColor Background = 0xFFFFFF;
    static constexpr TColor Grid = 0xE4E4E4;
    static constexpr TColor Charging = 0xD4EED4;   // pale green
    static constexpr TColor Power = 0xF2DEC8;      // pale blue
    static constexpr TColor ChargeLine = 0xA05000; // dark blue
    static constexpr TColor SecondChargeLine = 0x0050C0; // a second battery: brown
    // No record for this long: the machine slept, or was off.
    static constexpr std::int64_t GapSeconds = 15 * 60;

    std::vector<TBatteryHistory> History;
    std::int64_t Now = 0;   // the right edge, wall-clock seconds
    std::uint32_t Span = 0; // seconds from the left edge to the right
    int Scale = 1;

    // Whether any battery has a point to show in the span.
    bool Empty() const;
    // The top of the power axis: the largest power in the span rounded up to
    // a step of 5 W, and at least 10 W.
    double PowerTop() const;
    void Draw(TCanvas& canvas, const TRect& area) const;
};
