/*
 * Turns recorded battery points into a picture on a canvas. Draw works on a copy of the history,
 * maps time and value to pixels with two small functions, and paints back to front: background,
 * charging shade, power, grid, charge lines. Each stretch is a pair of neighbouring points, so a
 * series must be in time order, and Gap decides which pairs stay blank. PowerTop sets the scale of
 * the power axis.
 */
#include "app/historyplot.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint32_t StateUnknown = 0;
constexpr std::uint32_t StateCharging = 1;
constexpr std::uint32_t StateDischarging = 2;

// Whether the machine was away between two points: one of them marks a
// time UPower did not know (its start), or, discharging, nothing was
// recorded for long (on battery the power changes, and is recorded, every
// few seconds; on mains a full battery may go hours without a record).
bool Gap(const TBatteryHistory& battery, const THistoryPoint& a, const THistoryPoint& b)
{
    if (a.State == StateUnknown || b.State == StateUnknown)
        return true;
    if (a.State != StateDischarging || b.Time - a.Time <= THistoryPicture::GapSeconds)
        return false;
    // True when the series bridges a to b in steps of at most GapSeconds (900 s). With a at 0 and
    // b at 2000, points at 800 and 1600 bridge it, but a lone point at 1000 does not, since its
    // first step is too long.
    auto within = [&](const std::vector<THistoryPoint>& series) {
        std::int64_t last = a.Time;
        for (const THistoryPoint& p : series) {
            if (p.Time <= a.Time || p.Time >= b.Time)
                continue;
            if (p.Time - last > THistoryPicture::GapSeconds)
                return false;
            last = p.Time;
        }
        return b.Time - last <= THistoryPicture::GapSeconds;
    };
    // One bridged series is enough to show the machine was awake, so a steady charge is no gap
    // while the power still gets records.
    return !within(battery.Charge) && !within(battery.Rate);
}

} // namespace

bool THistoryPicture::Empty() const
{
    const std::int64_t start = Now - static_cast<std::int64_t>(Span);
    for (const TBatteryHistory& battery : History) {
        for (const auto* series : {&battery.Charge, &battery.Rate})
            for (const THistoryPoint& p : *series)
                if (p.State != StateUnknown && p.Time >= start && p.Time <= Now)
                    return false;
    }
    return true;
}

double THistoryPicture::PowerTop() const
{
    double top = 0.0;
    const std::int64_t start = Now - static_cast<std::int64_t>(Span);
    for (const TBatteryHistory& battery : History)
        for (const THistoryPoint& p : battery.Rate)
            if (p.Time >= start && std::isfinite(p.Value))
                top = std::max(top, std::fabs(p.Value));
    // Rounds up to whole steps of 5: 12.3 W gives 15, and 4 W gives 5, which the floor lifts to
    // 10. The result is therefore never zero, and Draw can divide by it.
    return std::max(10.0, std::ceil(top / 5.0) * 5.0);
}

void THistoryPicture::Draw(TCanvas& canvas, const TRect& area) const
{
    // UPower records a value when it changes; the last one holds until now.
    std::vector<TBatteryHistory> history = History;
    for (TBatteryHistory& battery : history)
        for (auto* series : {&battery.Charge, &battery.Rate})
            if (!series->empty() && series->back().State != StateUnknown && series->back().Time < Now) {
                // Only the copy grows; History stays unchanged. The added point closes the last
                // pair for the loops below.
                THistoryPoint now = series->back();
                now.Time = Now;
                series->push_back(now);
            }

    const int width = area.Right - area.Left;
    const int height = area.Bottom - area.Top;
    canvas.FillRect(area, Background);
    if (width <= 1 || height <= 1 || Span == 0)
        return;
    const std::int64_t start = Now - static_cast<std::int64_t>(Span);
    auto x = [&](std::int64_t time) {
        // Times outside the span land on its edges. In an area 332 wide, start maps to Left and
        // Now to Left + 331, the last column.
        const double fraction = static_cast<double>(std::clamp(time, start, Now) - start) / Span;
        return area.Left + static_cast<int>(std::lround(fraction * (width - 1)));
    };
    auto y = [&](double value, double top) {
        // A value that is not finite counts as 0, and one above top stops at the upper edge.
        const double fraction = std::clamp(std::isfinite(value) ? value / top : 0.0, 0.0, 1.0);
        return area.Bottom - 1 - static_cast<int>(std::lround(fraction * (height - 1)));
    };
    auto visible = [&](const THistoryPoint& a, const THistoryPoint& b) { return b.Time >= start && a.Time <= Now; };

    // Charging stretches, under everything.
    for (const TBatteryHistory& battery : history)
        for (std::size_t i = 1; i < battery.Charge.size(); ++i) {
            const THistoryPoint& a = battery.Charge[i - 1];
            const THistoryPoint& b = battery.Charge[i];
            // The state of a holds for the whole stretch up to b. The + 1 turns b's column into an
            // exclusive right edge.
            if (a.State == StateCharging && visible(a, b) && !Gap(battery, a, b))
                canvas.FillRect({x(a.Time), area.Top, x(b.Time) + 1, area.Bottom}, Charging);
        }

    // The power: each value held until the next.
    const double powerTop = PowerTop();
    for (const TBatteryHistory& battery : history)
        for (std::size_t i = 1; i < battery.Rate.size(); ++i) {
            const THistoryPoint& a = battery.Rate[i - 1];
            const THistoryPoint& b = battery.Rate[i];
            if (visible(a, b) && !Gap(battery, a, b))
                canvas.FillRect({x(a.Time), y(std::fabs(a.Value), powerTop), x(b.Time) + 1, area.Bottom}, Power);
        }

    // Quarters of the charge; hours (a day for the week).
    for (int quarter = 1; quarter < 4; ++quarter) {
        const int gridY = y(quarter * 25.0, 100.0);
        canvas.Line({area.Left, gridY}, {area.Right, gridY}, Grid, 1);
    }
    const std::int64_t step = Span > 2 * 86400 ? 86400 : Span > 12 * 3600 ? 3 * 3600 : 3600;
    // Counts back from Now, not from the full hour. For 8 hours the step is 3600 and 7 lines are
    // drawn, as t must stay above start.
    for (std::int64_t t = Now - step; t > start; t -= step)
        canvas.Line({x(t), area.Top}, {x(t), area.Bottom}, Grid, 1);

    const int pen = 2 * Scale;
    int number = 0;
    for (const TBatteryHistory& battery : history) {
        const TColor color = number++ == 0 ? ChargeLine : SecondChargeLine;
        for (std::size_t i = 1; i < battery.Charge.size(); ++i) {
            const THistoryPoint& a = battery.Charge[i - 1];
            const THistoryPoint& b = battery.Charge[i];
            if (visible(a, b) && !Gap(battery, a, b))
                canvas.Line({x(a.Time), y(a.Value, 100.0)}, {x(b.Time), y(b.Value, 100.0)}, color, pen);
        }
    }
}
